// The GNOME 45+ entry of the window-control extension (ES modules). GNOME 45
// and later load only ES modules, so the build makes ES-module copies of
// service.js, desktop.js and consent.js by adding one export line to each
// (esm_file.cmake); this file is the whole difference. Mutter 45 takes an Mtk
// rectangle where 43-44 took a cairo one, hence Rectangle below.

import Clutter from 'gi://Clutter';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import Mtk from 'gi://Mtk';
import Shell from 'gi://Shell';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import * as ModalDialog from 'resource:///org/gnome/shell/ui/modalDialog.js';
import * as Dialog from 'resource:///org/gnome/shell/ui/dialog.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {createService} from './service.js';
import {createDesktop} from './desktop.js';
import {createConsentDialog} from './consent.js';

export default class WindowControlExtension extends Extension {
    enable() {
        const lib = {Clutter, Gio, GLib, Meta, Shell, Main, ModalDialog, Dialog, Rectangle: Mtk.Rectangle};
        this._service = createService({
            ...lib,
            extensionPath: this.path,
            createDesktop: () => createDesktop(lib),
            createConsentDialog: (executable, answered) => createConsentDialog(lib, executable, answered),
        });
        this._service.start();
    }

    disable() {
        this._service?.stop();
        this._service = null;
    }
}
