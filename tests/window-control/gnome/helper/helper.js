// Test-only: loaded by the tests' own headless shell (never installed), so
// the tests can wait for a ready desktop and answer the consent dialog the
// way a user does, by a click that goes through the shell's input. The
// shell's libraries come in `lib`, from the entry of the running shell:
// extension.js (GNOME 43 and 44) or esm/extension.js (GNOME 45 and later).

function createTestHelper(lib) {
    const {Clutter, Gio, GLib, St, Main} = lib;

    const xml = `<node><interface name="org.kilvra.TestShell">
  <method name="Ready"><arg type="b" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/></method>
  <method name="ClickButton"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
  <method name="Lock"/>
  <method name="Unlock"/>
  <method name="WindowShown"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
  <method name="WindowReachable"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
  <method name="WindowCount"><arg type="u" direction="out"/></method>
  <method name="ShowOverview"><arg type="b" direction="in"/></method>
  <method name="OverviewShown"><arg type="b" direction="out"/></method>
  <method name="OverviewHidden"><arg type="b" direction="out"/></method>
</interface></node>`;

    function findButton(actor, label) {
        if (actor instanceof St.Button && actor.label === label && actor.mapped)
            return actor;
        for (const child of actor.get_children()) {
            const found = findButton(child, label);
            if (found)
                return found;
        }
        return null;
    }

    class TestHelper {
        enable() {
            this._pointer = Clutter.get_default_backend().get_default_seat()
                .create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
            if (Main.layoutManager._startingUp)
                this._startup = Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
            else
                Main.overview.hide();
            this._object = Gio.DBusExportedObject.wrapJSObject(xml, this);
            this._object.export(Gio.DBus.session, '/org/kilvra/TestShell');
            this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, 'org.kilvra.TestShell',
                Gio.BusNameOwnerFlags.NONE, null, null);
        }

        disable() {
            Gio.bus_unown_name(this._name);
            this._object.unexport();
            if (this._startup)
                Main.layoutManager.disconnect(this._startup);
            this._pointer.run_dispose();
        }

        Ready() {
            const ready = !Main.layoutManager._startingUp && !Main.overview.visible &&
                !Main.overview.animationInProgress;
            // XWayland's display and its authority file, as the shell set them.
            return [ready, GLib.getenv('DISPLAY') ?? '', GLib.getenv('XAUTHORITY') ?? ''];
        }

        // Clicks the button labelled `label` once a click at its centre
        // reaches it: a dialog just shown is mapped before it has been laid
        // out at its place, and a click then goes elsewhere.
        ClickButton(label) {
            const button = findButton(global.stage, label);
            if (!button || !button.has_allocation())
                return false;
            const [x, y] = button.get_transformed_position();
            const [width, height] = button.get_transformed_size();
            if (width <= 0 || height <= 0)
                return false;
            const hit = global.stage.get_actor_at_pos(Clutter.PickMode.REACTIVE, x + width / 2, y + height / 2);
            if (!hit || !button.contains(hit))
                return false;
            const time = GLib.get_monotonic_time();
            this._pointer.notify_absolute_motion(time, x + width / 2, y + height / 2);
            this._pointer.notify_button(time, Clutter.BUTTON_PRIMARY, Clutter.ButtonState.PRESSED);
            this._pointer.notify_button(time, Clutter.BUTTON_PRIMARY, Clutter.ButtonState.RELEASED);
            return true;
        }

        Unlock() {
            if (Main.sessionMode.isLocked)
                Main.sessionMode.popMode('unlock-dialog');
        }

        // Whether a window titled `title` is mapped with a size.
        WindowShown(title) {
            return global.display.list_all_windows().some(w =>
                w.get_title() === title && w.get_frame_rect().width > 0 && w.get_compositor_private()?.visible);
        }

        // Whether a window titled `title` is what a pointer at the centre of
        // its frame reaches: drawn there, on top. A window just mapped is
        // listed (and shown, above) a while before it is.
        WindowReachable(title) {
            return global.display.list_all_windows().some(w => {
                const actor = w.get_compositor_private();
                const frame = w.get_frame_rect();
                if (w.get_title() !== title || !actor?.visible || frame.width <= 0 || frame.height <= 0)
                    return false;
                let hit = global.stage.get_actor_at_pos(Clutter.PickMode.REACTIVE,
                    frame.x + Math.floor(frame.width / 2), frame.y + Math.floor(frame.height / 2));
                while (hit && hit !== actor)
                    hit = hit.get_parent();
                return hit === actor;
            });
        }

        // How many client windows the shell still manages, shown or not
        // (not counting its own override-redirect window on XWayland).
        WindowCount() {
            return global.display.list_all_windows().filter(w => !w.is_override_redirect()).length;
        }

        // Opens or closes the Overview, as the Super key does.
        ShowOverview(shown) {
            if (shown)
                Main.overview.show();
            else
                Main.overview.hide();
        }

        // Whether the Overview is open and done opening.
        OverviewShown() {
            return Main.overview.visible && !Main.overview.animationInProgress;
        }

        // Whether the Overview is closed and done closing: only then has it
        // given the keys back (it keeps its grab while it animates).
        OverviewHidden() {
            return !Main.overview.visible && !Main.overview.animationInProgress;
        }

        // Without a display manager the shell refuses to lock the screen; the
        // session mode it locks into is what extensions see either way.
        Lock() {
            if (!Main.sessionMode.isLocked)
                Main.sessionMode.pushMode('unlock-dialog');
        }
    }

    return new TestHelper();
}
