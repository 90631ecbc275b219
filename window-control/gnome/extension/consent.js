// The shell's dialog in which the user allows window-control, or not.
// Deny holds the initial key focus and answers Escape, so a stray Return or
// space never allows anything. Libraries are handed in (see service.js).
/* exported createConsentDialog */

function createConsentDialog(lib, executable, answered) {
    const {Clutter, ModalDialog, Dialog} = lib;

    const dialog = new ModalDialog.ModalDialog({destroyOnClose: true});
    dialog.contentLayout.add_child(new Dialog.MessageDialogContent({
        title: 'Allow Kilvra to control your windows?',
        description: `${executable} asks to list your windows, take pictures of them, ` +
            'and type, click and scroll in the window you choose in Kilvra. ' +
            'Allow it until you log out?',
    }));
    let done = false;
    const finish = allowed => {
        if (done)
            return;
        done = true;
        dialog.close();
        answered(allowed);
    };
    dialog.addButton({label: 'Deny', action: () => finish(false), key: Clutter.KEY_Escape});
    dialog.addButton({label: 'Allow', action: () => finish(true)});
    dialog.connect('destroy', () => finish(false));
    dialog.open();
    return {close: () => finish(false)};
}
