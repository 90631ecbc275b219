// A scripted GNOME Shell for the window-control extension's own code: the
// libraries it is handed (Clutter, GLib, Gio, Meta, Shell, Main) and the
// shell's `global`, reduced to what the extension reads and records of what
// it sends. Time is a clock the test moves by hand: a timeout runs only
// when `advance` passes its moment.
/* exported createFakeShell */

function createFakeShell() {
    const shell = {};
    const RealGLib = imports.gi.GLib;

    // Time, in microseconds as GLib counts it, and the timeouts waiting on it.
    let now = 1000000;
    let nextSource = 1;
    const timeouts = new Map();
    const flush = async () => {
        for (let i = 0; i < 20; i++)
            await null;
    };
    shell.flush = flush;
    // Moves the clock by `milliseconds`, running each timeout when its moment
    // comes and whatever its promises started before the next.
    shell.advance = async milliseconds => {
        const end = now + milliseconds * 1000;
        for (;;) {
            let due = null;
            for (const [id, timeout] of timeouts) {
                if (timeout.at <= end && (!due || timeout.at < due[1].at))
                    due = [id, timeout];
            }
            if (!due)
                break;
            const [id, timeout] = due;
            now = Math.max(now, timeout.at);
            if (timeout.callback())
                timeout.at = now + timeout.interval * 1000;
            else
                timeouts.delete(id);
            await flush();
        }
        now = end;
        await flush();
    };

    const GLib = {
        PRIORITY_DEFAULT: 0,
        SOURCE_REMOVE: false,
        SOURCE_CONTINUE: true,
        get_monotonic_time: () => now,
        timeout_add: (priority, interval, callback) => {
            const id = nextSource++;
            timeouts.set(id, {at: now + interval * 1000, interval, callback});
            return id;
        },
        source_remove: id => timeouts.delete(id),
        dir_make_tmp: () => '/nonexistent/kilvra-window-control-test',
        rmdir: () => 0,
        unlink: () => 0,
        build_filenamev: parts => parts.join('/'),
        files: new Map(),
        links: new Map(),
        file_get_contents(path) {
            if (!this.files.has(path))
                throw new Error(`No such file: ${path}`);
            return [true, new TextEncoder().encode(this.files.get(path))];
        },
        file_read_link(path) {
            if (!this.links.has(path))
                throw new Error(`No such link: ${path}`);
            return this.links.get(path);
        },
        // Values the test reads back as it gave them; the window list's
        // packed arrays are real GLib variants, so that their bytes are
        // checked as the bus would carry them.
        Variant: class {
            constructor(type, value) {
                this.type = type;
                this.value = value;
            }

            deepUnpack() {
                return this.value;
            }

            static new_tuple(children) {
                return RealGLib.Variant.new_tuple(children);
            }

            static new_strv(strings) {
                return RealGLib.Variant.new_strv(strings);
            }

            static new_from_bytes(type, bytes, trusted) {
                return RealGLib.Variant.new_from_bytes(new RealGLib.VariantType(type.type), bytes, trusted);
            }
        },
        Bytes: RealGLib.Bytes,
        VariantType: class {
            constructor(type) {
                this.type = type;
            }
        },
    };

    // What the virtual keyboard and pointer were told, in order.
    shell.sent = [];
    const device = kind => ({
        notify_keyval: (time, keyval, state) => shell.sent.push(`${kind} key ${keyval.toString(16)} ${state}`),
        notify_absolute_motion: (time, x, y) => shell.sent.push(`${kind} move ${x},${y}`),
        notify_button: (time, button, state) => shell.sent.push(`${kind} button ${button} ${state}`),
        notify_discrete_scroll: (time, direction) => shell.sent.push(`${kind} scroll ${direction}`),
        run_dispose: () => {},
    });
    const Clutter = {
        InputDeviceType: {KEYBOARD_DEVICE: 'keyboard', POINTER_DEVICE: 'pointer'},
        KeyState: {PRESSED: 'down', RELEASED: 'up'},
        ButtonState: {PRESSED: 'down', RELEASED: 'up'},
        BUTTON_PRIMARY: 1,
        ScrollDirection: {UP: 'up', DOWN: 'down'},
        ScrollSource: {WHEEL: 'wheel'},
        PickMode: {REACTIVE: 'reactive'},
        KEY_Escape: 0xff1b,
        get_default_backend: () => ({get_default_seat: () => ({create_virtual_device: device})}),
    };

    class WindowActor {
        constructor(window) {
            this.window = window;
        }

        get_meta_window() {
            return this.window;
        }

        get_parent() {
            return null;
        }
    }
    const Meta = {
        WindowType: {NORMAL: 0, DIALOG: 1, MODAL_DIALOG: 2},
        WindowClientType: {WAYLAND: 0, X11: 1},
        WindowActor,
    };

    // The shell's windows, front-most first.
    shell.windows = [];
    shell.addWindow = (id, frame) => {
        const window = {
            id, frame, minimized: false,
            get_id: () => id,
            get_pid: () => 4000 + id,
            get_title: () => `window ${id}`,
            get_wm_class: () => 'test',
            is_override_redirect: () => false,
            get_frame_rect: () => window.frame,
            get_client_type: () => Meta.WindowClientType.WAYLAND,
            get_description: () => '',
            get_window_type: () => Meta.WindowType.NORMAL,
            is_skip_taskbar: () => false,
            located_on_workspace: () => true,
        };
        window.actor = new WindowActor(window);
        shell.windows.push(window);
        return window;
    };
    const display = {
        focus_window: null,
        list_all_windows: () => [...shell.windows],
        // Bottom first, as mutter sorts them.
        sort_windows_by_stacking: windows =>
            [...windows].sort((a, b) => shell.windows.indexOf(b) - shell.windows.indexOf(a)),
    };
    const stage = {
        keyFocus: null,
        get_key_focus() {
            return this.keyFocus;
        },
        get_actor_at_pos: (mode, x, y) => {
            const window = shell.windows.find(w =>
                x >= w.frame.x && y >= w.frame.y && x < w.frame.x + w.frame.width && y < w.frame.y + w.frame.height);
            return window?.actor ?? null;
        },
    };
    shell.global = {
        display,
        stage,
        workspace_manager: {get_active_workspace: () => ({})},
        get_current_time: () => 0,
    };

    // The shell's input method: the client's text-input focus, what was
    // committed, and its signal, which the test emits when the client
    // reports its text.
    const handlers = new Map();
    let nextHandler = 1;
    const inputMethod = {
        currentFocus: null,
        commits: [],
        commit(text) {
            this.commits.push(text);
        },
        connect(signal, callback) {
            const id = nextHandler++;
            handlers.set(id, {signal, callback});
            return id;
        },
        disconnect: id => handlers.delete(id),
    };
    shell.emit = signal => {
        for (const {signal: name, callback} of [...handlers.values()]) {
            if (name === signal)
                callback(inputMethod);
        }
    };
    shell.handlerCount = () => handlers.size;

    const Main = {
        inputMethod,
        modalCount: 0,
        sessionMode: {isLocked: false},
        screenShield: {locked: false},
        layoutManager: {_startingUp: false},
        activateWindow: window => {
            display.focus_window = window;
        },
    };

    // The session bus as the service sees it: one caller, whose credentials
    // the bus daemon reports, and the object the service exports.
    shell.caller = {sender: ':1.42', user: 1000, pid: 4242};
    shell.exported = null;
    const Gio = {
        DBusCallFlags: {NONE: 0},
        DBusSignalFlags: {NONE: 0},
        BusNameOwnerFlags: {NONE: 0},
        Credentials: class {
            get_unix_user() {
                return 1000;
            }
        },
        DBusExportedObject: {
            wrapJSObject: (xml, object) => {
                shell.exported = object;
                return {export: () => {}, unexport: () => {}};
            },
        },
        DBus: {
            session: {
                call: (name, path, iface, method, parameters, replyType, flags, timeout, cancellable, callback) => {
                    const credentials = {
                        UnixUserID: new GLib.Variant('u', shell.caller.user),
                        ProcessID: new GLib.Variant('u', shell.caller.pid),
                    };
                    const reply = new GLib.Variant('(a{sv})', [credentials]);
                    Promise.resolve().then(() => callback({call_finish: () => reply}, null));
                },
                signal_subscribe: () => 1,
                signal_unsubscribe: () => {},
            },
        },
        bus_own_name_on_connection: () => 1,
        bus_unown_name: () => {},
    };

    // Calls a method of the exported service as the caller; resolves with
    // ['value', reply] or ['error', name, message].
    shell.call = (method, parameters = []) => new Promise(resolve => {
        shell.exported[`${method}Async`](parameters, {
            get_sender: () => shell.caller.sender,
            return_value: value => resolve(['value', value.deepUnpack()]),
            return_dbus_error: (name, message) => resolve(['error', name.replace(/.*\./, ''), message]),
        });
    });

    shell.lib = {Clutter, GLib, Gio, Meta, Shell: {WindowTracker: {get_default: () => ({get_window_app: () => null})}},
        Main, Rectangle: class {}};
    return shell;
}
