// The GNOME 45+ entry of the tests' helper extension (see helper.js); the
// headless shell's script adds the export line to its copy of helper.js.

import Clutter from 'gi://Clutter';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import St from 'gi://St';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {createTestHelper} from './helper.js';

export default class TestHelperExtension extends Extension {
    enable() {
        this._helper = createTestHelper({Clutter, Gio, GLib, St, Main});
        this._helper.enable();
    }

    disable() {
        this._helper?.disable();
        this._helper = null;
    }
}
