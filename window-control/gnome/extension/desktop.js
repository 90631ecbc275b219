// What the window-control extension does inside the shell: the window list,
// bringing a window forward, text through the input method, keys and the
// pointer through the shell's own virtual devices, and window pictures.
//
// Every check that a window may get input happens in the same turn of the
// shell's main loop as the sending, so nothing can take the focus or cover
// the point in between. Libraries are handed in (see service.js).
/* exported createDesktop */

function createDesktop(lib) {
    const {Clutter, GLib, Meta, Shell, Main, Rectangle} = lib;

    const seat = Clutter.get_default_backend().get_default_seat();
    const keyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
    const pointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
    const imageFolder = GLib.dir_make_tmp('kilvra-window-control-XXXXXX');
    // What waits on the main loop: each entry ends its wait.
    const pending = new Set();

    // What the client with the text-input focus has told about its text:
    // whether it reports it at all, and whether it has taken the last commit.
    let textState = {focus: null, reports: false, taken: true};
    const textReported = Main.inputMethod.connect('surrounding-text-set', () => {
        if (Main.inputMethod.currentFocus !== textState.focus)
            return;
        textState.reports = true;
        textState.taken = true;
    });

    const ordinaryTypes = [Meta.WindowType.NORMAL, Meta.WindowType.DIALOG, Meta.WindowType.MODAL_DIALOG];
    const shiftKey = 0xffe1;
    // The bits of a listed window's flags.
    const windowFlags = {x11: 1, normal: 2, skipTaskbar: 4, focused: 8, minimized: 16, onActiveWorkspace: 32};

    function managedWindows() {
        const all = global.display.list_all_windows().filter(w => !w.is_override_redirect());
        return global.display.sort_windows_by_stacking(all).reverse();
    }

    function windowById(id) {
        return managedWindows().find(w => w.get_id() === id) ?? null;
    }

    // The X window id of an XWayland window; mutter names X11 windows by it.
    function xWindowId(window) {
        const match = /^0x([0-9a-f]+)/i.exec(window.get_description() ?? '');
        return match ? parseInt(match[1], 16) : 0;
    }

    // Every window as two flat lists, front-most first: four strings a
    // window (title, wm class, desktop file, application name) and eight
    // numbers (id, pid, frame x, y, width, height, X window id, flags; see
    // windowFlags). Windows of one application share its desktop file and
    // name, asked of it once.
    function listWindows() {
        const tracker = Shell.WindowTracker.get_default();
        const workspace = global.workspace_manager.get_active_workspace();
        const focus = global.display.focus_window;
        const applications = new Map();
        const strings = [];
        const numbers = [];
        for (const w of managedWindows()) {
            const frame = w.get_frame_rect();
            const app = tracker.get_window_app(w);
            let named = applications.get(app);
            if (!named) {
                named = [app?.get_app_info()?.get_filename() ?? '', app?.get_name() ?? ''];
                applications.set(app, named);
            }
            const x11 = w.get_client_type() === Meta.WindowClientType.X11;
            strings.push(w.get_title() ?? '', w.get_wm_class() ?? '', named[0], named[1]);
            numbers.push(w.get_id(), w.get_pid(), frame.x, frame.y, frame.width, frame.height,
                x11 ? xWindowId(w) : 0,
                (x11 ? windowFlags.x11 : 0) |
                (ordinaryTypes.includes(w.get_window_type()) ? windowFlags.normal : 0) |
                (w.is_skip_taskbar() ? windowFlags.skipTaskbar : 0) |
                (w === focus ? windowFlags.focused : 0) |
                (w.minimized ? windowFlags.minimized : 0) |
                (w.located_on_workspace(workspace) ? windowFlags.onActiveWorkspace : 0));
        }
        return {strings, numbers};
    }

    function focusedWindow() {
        return global.display.focus_window?.get_id() ?? 0;
    }

    // Resolves true once `condition` holds, false when `milliseconds` pass first.
    function waitFor(condition, milliseconds) {
        if (condition())
            return Promise.resolve(true);
        return new Promise(resolve => {
            const started = GLib.get_monotonic_time();
            let source = 0;
            const finish = held => {
                if (!pending.delete(finish))
                    return;
                if (source)
                    GLib.source_remove(source);
                resolve(held);
            };
            source = GLib.timeout_add(GLib.PRIORITY_DEFAULT, 10, () => {
                const held = condition();
                if (held || GLib.get_monotonic_time() - started >= milliseconds * 1000) {
                    source = 0;
                    finish(held);
                    return GLib.SOURCE_REMOVE;
                }
                return GLib.SOURCE_CONTINUE;
            });
            pending.add(finish);
        });
    }

    async function activate(id) {
        const window = windowById(id);
        if (!window)
            return false;
        if (global.display.focus_window !== window)
            Main.activateWindow(window, global.get_current_time());
        return waitFor(() => global.display.focus_window === window, 1000);
    }

    // Whether keyboard input now reaches `window`: it has the focus, no shell
    // dialog holds the input and no shell control has the key focus.
    function takesKeys(window) {
        if (!window || Main.modalCount > 0 || global.display.focus_window !== window)
            return false;
        const keyFocus = global.stage.get_key_focus();
        return keyFocus === null || keyFocus === global.stage;
    }

    function tap(keyval) {
        const time = GLib.get_monotonic_time();
        keyboard.notify_keyval(time, keyval, Clutter.KeyState.PRESSED);
        keyboard.notify_keyval(time, keyval, Clutter.KeyState.RELEASED);
    }

    async function commitText(id, text) {
        let window = windowById(id);
        if (!takesKeys(window))
            return 'heldBack';
        // A client enables text input only once its window has seen a key
        // event; a lone Shift changes nothing in it.
        if (!Main.inputMethod.currentFocus) {
            tap(shiftKey);
            await waitFor(() => Main.inputMethod.currentFocus !== null, 1000);
            window = windowById(id);
            if (!takesKeys(window))
                return 'heldBack';
            if (!Main.inputMethod.currentFocus)
                return 'noTextInput';
        }
        // A client that reports its text must have taken the last piece
        // before the next one goes, or that one would be dropped unseen.
        const focus = Main.inputMethod.currentFocus;
        if (focus !== textState.focus)
            textState = {focus, reports: false, taken: true};
        if (textState.reports && !textState.taken) {
            await waitFor(() => textState.taken, 2000);
            if (!textState.taken)
                return 'unconfirmed';
            if (!takesKeys(windowById(id)) || Main.inputMethod.currentFocus !== focus)
                return 'heldBack';
        }
        textState.taken = false;
        const settled = clientCaughtUp(250);
        Main.inputMethod.commit(text);
        await settled;
        return 'delivered';
    }

    // Resolves once the client has told the shell its new text (it commits
    // its text-input state after taking our text or a key), or after
    // `milliseconds` for a client that does not. A client drops a commit
    // whose serial predates its own last state commit, so the next piece of
    // text must wait for this.
    function clientCaughtUp(milliseconds) {
        return new Promise(resolve => {
            let source = 0;
            const finish = () => {
                if (!pending.delete(finish))
                    return;
                Main.inputMethod.disconnect(handler);
                if (source)
                    GLib.source_remove(source);
                resolve();
            };
            const handler = Main.inputMethod.connect('surrounding-text-set', finish);
            source = GLib.timeout_add(GLib.PRIORITY_DEFAULT, milliseconds, () => {
                source = 0;
                finish();
                return GLib.SOURCE_REMOVE;
            });
            pending.add(finish);
        });
    }

    async function pressKey(id, modifiers, keyval) {
        if (!takesKeys(windowById(id)))
            return 'heldBack';
        // A key that edits text makes the client commit its text-input
        // state; text that follows waits for that (see clientCaughtUp).
        const settled = Main.inputMethod.currentFocus ? clientCaughtUp(100) : null;
        const time = GLib.get_monotonic_time();
        for (const modifier of modifiers)
            keyboard.notify_keyval(time, modifier, Clutter.KeyState.PRESSED);
        keyboard.notify_keyval(time, keyval, Clutter.KeyState.PRESSED);
        keyboard.notify_keyval(time, keyval, Clutter.KeyState.RELEASED);
        for (const modifier of [...modifiers].reverse())
            keyboard.notify_keyval(time, modifier, Clutter.KeyState.RELEASED);
        await settled;
        return 'delivered';
    }

    // The stage point at fractions (x, y) of the window's frame when it shows
    // that window and the window has the focus; null otherwise.
    function pointOf(window, x, y) {
        if (!takesKeys(window) || !(x >= 0 && x <= 1 && y >= 0 && y <= 1))
            return null;
        const frame = window.get_frame_rect();
        const point = [
            frame.x + Math.min(Math.floor(x * frame.width), frame.width - 1),
            frame.y + Math.min(Math.floor(y * frame.height), frame.height - 1),
        ];
        let actor = global.stage.get_actor_at_pos(Clutter.PickMode.REACTIVE, point[0], point[1]);
        while (actor && !(actor instanceof Meta.WindowActor))
            actor = actor.get_parent();
        return actor?.get_meta_window() === window ? point : null;
    }

    function click(id, x, y) {
        const point = pointOf(windowById(id), x, y);
        if (!point)
            return 'heldBack';
        const time = GLib.get_monotonic_time();
        pointer.notify_absolute_motion(time, point[0], point[1]);
        pointer.notify_button(time, Clutter.BUTTON_PRIMARY, Clutter.ButtonState.PRESSED);
        pointer.notify_button(time, Clutter.BUTTON_PRIMARY, Clutter.ButtonState.RELEASED);
        return 'delivered';
    }

    function scroll(id, x, y, steps) {
        const point = pointOf(windowById(id), x, y);
        if (!point)
            return 'heldBack';
        const time = GLib.get_monotonic_time();
        const direction = steps > 0 ? Clutter.ScrollDirection.UP : Clutter.ScrollDirection.DOWN;
        pointer.notify_absolute_motion(time, point[0], point[1]);
        for (let i = 0; i < Math.min(Math.abs(steps), 1200); i++)
            pointer.notify_discrete_scroll(time, direction, Clutter.ScrollSource.WHEEL);
        return 'delivered';
    }

    // The window's frame as drawn, without the shadow around it, as PNG.
    // Cairo in GJS writes only to a file name: the file lives in this
    // shell's own private folder and is removed at once.
    function capture(id) {
        const window = windowById(id);
        const actor = window?.get_compositor_private();
        if (!actor)
            throw new Error('The window has no picture.');
        const frame = window.get_frame_rect();
        const buffer = window.get_buffer_rect();
        const clip = new Rectangle({
            x: frame.x - buffer.x, y: frame.y - buffer.y, width: frame.width, height: frame.height,
        });
        const surface = actor.get_image(clip);
        if (!surface)
            throw new Error('The window could not be drawn.');
        const file = GLib.build_filenamev([imageFolder, 'window.png']);
        try {
            surface.writeToPNG(file);
            const [, png] = GLib.file_get_contents(file);
            return new GLib.Variant('(iiay)', [surface.getWidth(), surface.getHeight(), png]);
        } finally {
            GLib.unlink(file);
        }
    }

    function destroy() {
        Main.inputMethod.disconnect(textReported);
        // Whatever still waits ends now, as if its time had run out.
        for (const finish of [...pending])
            finish(false);
        keyboard.run_dispose();
        pointer.run_dispose();
        GLib.rmdir(imageFolder);
    }

    return {listWindows, focusedWindow, activate, commitText, pressKey, click, scroll, capture, destroy};
}
