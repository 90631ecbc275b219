// The GNOME 43-44 entry of the tests' helper extension (see helper.js).
/* exported init */

const {Clutter, Gio, GLib, St} = imports.gi;
const Main = imports.ui.main;
const Me = imports.misc.extensionUtils.getCurrentExtension();

function init() {
    return Me.imports.helper.createTestHelper({Clutter, Gio, GLib, St, Main});
}
