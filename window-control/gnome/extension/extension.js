// The GNOME 43-44 entry of the window-control extension: gathers the
// shell's libraries and hands them to the service (see service.js).
/* exported init */

const {Clutter, Gio, GLib, Meta, Shell, cairo: CairoTypes} = imports.gi;
const Main = imports.ui.main;
const ModalDialog = imports.ui.modalDialog;
const Dialog = imports.ui.dialog;
const Me = imports.misc.extensionUtils.getCurrentExtension();

class WindowControlExtension {
    enable() {
        const lib = {Clutter, Gio, GLib, Meta, Shell, Main, ModalDialog, Dialog, Rectangle: CairoTypes.RectangleInt};
        this._service = Me.imports.service.createService({
            ...lib,
            extensionPath: Me.path,
            createDesktop: () => Me.imports.desktop.createDesktop(lib),
            createConsentDialog: (executable, answered) =>
                Me.imports.consent.createConsentDialog(lib, executable, answered),
        });
        this._service.start();
    }

    disable() {
        this._service?.stop();
        this._service = null;
    }
}

function init() {
    return new WindowControlExtension();
}
