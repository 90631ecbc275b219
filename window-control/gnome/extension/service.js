// The D-Bus service of the window-control extension: who may call it, the
// user's consent, and the dispatch of each method to the desktop.
//
// Written free of how GNOME loads extensions: every library is handed in, so
// the GNOME 43-44 entry (extension.js, legacy imports) and a GNOME 45+
// ES-module entry (esm/extension.js) stay thin wrappers around createService.
/* exported createService */

function createService(lib) {
    const {Gio, GLib, Main, extensionPath, createDesktop, createConsentDialog} = lib;

    const busName = 'org.kilvra.WindowControl';
    const objectPath = '/org/kilvra/WindowControl';
    const errorPrefix = 'org.kilvra.WindowControl1.Error.';

    // Any other process of the user can reach the session bus, so a caller is
    // identified by what the bus daemon knows about its connection (user and
    // process id, which the caller cannot choose) and that process's
    // executable. Bus unique names are never reused, so the answer for one is
    // kept until the name leaves the bus.
    const callers = new Map();
    // Executables the user allowed in the dialog. Kept in the shell's memory
    // only: a file the user's processes can write would let any of them give
    // the consent itself.
    const consented = new Set();
    let consentDialog = null;
    let desktop = null;
    let ownerId = 0;
    let exported = null;
    let nameWatch = 0;

    const ownUser = new Gio.Credentials().get_unix_user();

    // The executables allowed to ask: the window-control installed beside
    // this extension, named in a file of the extension's own folder (written
    // by the build or the package, never by the extension).
    function allowedExecutables() {
        const path = GLib.build_filenamev([extensionPath, 'allowed-executables']);
        let contents;
        try {
            [, contents] = GLib.file_get_contents(path);
        } catch (e) {
            return [];
        }
        return new TextDecoder().decode(contents).split('\n')
            .map(line => line.trim()).filter(line => line.startsWith('/'));
    }

    function callDBus(method, parameters, replyType) {
        return new Promise((resolve, reject) => {
            Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus',
                'org.freedesktop.DBus', method, parameters, new GLib.VariantType(replyType),
                Gio.DBusCallFlags.NONE, 5000, null, (connection, result) => {
                    try {
                        resolve(connection.call_finish(result));
                    } catch (e) {
                        reject(e);
                    }
                });
        });
    }

    async function identify(sender) {
        const reply = await callDBus('GetConnectionCredentials',
            new GLib.Variant('(s)', [sender]), '(a{sv})');
        const [credentials] = reply.deepUnpack();
        const user = credentials.UnixUserID?.deepUnpack();
        const pid = credentials.ProcessID?.deepUnpack();
        if (user !== ownUser || typeof pid !== 'number' || pid <= 0)
            return null;
        let executable;
        try {
            executable = GLib.file_read_link(`/proc/${pid}/exe`);
        } catch (e) {
            return null;
        }
        // A replaced or removed executable reads as "path (deleted)" and matches nothing.
        return allowedExecutables().includes(executable) ? {executable} : null;
    }

    function caller(sender) {
        if (!callers.has(sender))
            callers.set(sender, identify(sender).catch(() => null));
        return callers.get(sender);
    }

    function locked() {
        return Boolean(Main.sessionMode.isLocked || Main.screenShield?.locked);
    }

    function ready() {
        return !Main.layoutManager._startingUp;
    }

    function requestConsent(executable) {
        if (consented.has(executable) || consentDialog || locked())
            return;
        consentDialog = createConsentDialog(executable, allowed => {
            consentDialog = null;
            if (allowed)
                consented.add(executable);
        });
    }

    // The window list as one array of strings and one of numbers, each made
    // in one step from the whole list: a GLib.Variant built value by value
    // (a struct a window) takes the shell's main loop about 20 times as long.
    // The numbers are doubles in this machine's byte order, as GVariant and
    // the bus take them.
    function packedWindows({strings, numbers}) {
        const doubles = new Uint8Array(Float64Array.from(numbers).buffer);
        return GLib.Variant.new_tuple([
            GLib.Variant.new_strv(strings),
            GLib.Variant.new_from_bytes(new GLib.VariantType('ad'), new GLib.Bytes(doubles), true),
        ]);
    }

    // Each method: [needs consent, handler(parameters, caller, invocation) → reply variant or a promise of one].
    const methods = {
        Status: [false, (_, who) => new GLib.Variant('(bbb)', [consented.has(who.executable), locked(), ready()])],
        RequestPermission: [false, (_, who) => {
            requestConsent(who.executable);
            return new GLib.Variant('(b)', [consented.has(who.executable)]);
        }],
        ListWindowsPacked: [true, () => packedWindows(desktop.listWindows())],
        Activate: [true, async ([id]) => new GLib.Variant('(b)', [await desktop.activate(id)])],
        FocusedWindow: [true, () => new GLib.Variant('(t)', [desktop.focusedWindow()])],
        CommitText: [true, async ([id, text]) => new GLib.Variant('(s)', [await desktop.commitText(id, text)])],
        PressKey: [true, async ([id, modifiers, keyval]) => new GLib.Variant('(s)', [await desktop.pressKey(id, modifiers, keyval)])],
        Click: [true, ([id, x, y]) => new GLib.Variant('(s)', [desktop.click(id, x, y)])],
        Scroll: [true, ([id, x, y, steps]) => new GLib.Variant('(s)', [desktop.scroll(id, x, y, steps)])],
        Capture: [true, ([id]) => desktop.capture(id)],
    };

    async function answer(name, parameters, invocation) {
        const [needsConsent, handler] = methods[name];
        const who = await caller(invocation.get_sender());
        if (!who) {
            invocation.return_dbus_error(`${errorPrefix}NotAllowed`,
                'Only the installed window-control may use this interface.');
            return;
        }
        if (!exported)
            throw new Error('The window-control extension was turned off.');
        if (needsConsent && !consented.has(who.executable)) {
            invocation.return_dbus_error(`${errorPrefix}NoConsent`,
                'The user has not allowed window control.');
            return;
        }
        if (needsConsent && locked()) {
            invocation.return_dbus_error(`${errorPrefix}Locked`, 'The screen is locked.');
            return;
        }
        invocation.return_value(await handler(parameters, who, invocation));
    }

    function dispatcher() {
        const object = {};
        for (const name of Object.keys(methods)) {
            // GJS hands a method named ...Async its arguments already unpacked.
            object[`${name}Async`] = (parameters, invocation) => {
                answer(name, parameters, invocation).catch(e => {
                    invocation.return_dbus_error(`${errorPrefix}Failed`, String(e?.message ?? e));
                });
            };
        }
        return object;
    }

    function start() {
        desktop = createDesktop();
        const path = GLib.build_filenamev([extensionPath, 'org.kilvra.WindowControl1.xml']);
        const [, xml] = GLib.file_get_contents(path);
        exported = Gio.DBusExportedObject.wrapJSObject(new TextDecoder().decode(xml), dispatcher());
        exported.export(Gio.DBus.session, objectPath);
        nameWatch = Gio.DBus.session.signal_subscribe('org.freedesktop.DBus', 'org.freedesktop.DBus',
            'NameOwnerChanged', '/org/freedesktop/DBus', null, Gio.DBusSignalFlags.NONE,
            (connection, sender, path_, iface, signal, parameters) => {
                const [name, , newOwner] = parameters.deepUnpack();
                if (newOwner === '')
                    callers.delete(name);
            });
        ownerId = Gio.bus_own_name_on_connection(Gio.DBus.session, busName,
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    function stop() {
        if (ownerId)
            Gio.bus_unown_name(ownerId);
        ownerId = 0;
        if (nameWatch)
            Gio.DBus.session.signal_unsubscribe(nameWatch);
        nameWatch = 0;
        exported?.unexport();
        exported = null;
        consentDialog?.close();
        consentDialog = null;
        desktop?.destroy();
        desktop = null;
        callers.clear();
        consented.clear();
    }

    return {start, stop};
}
