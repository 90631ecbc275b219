// The window-control extension's checks on a scripted shell (fake_shell.js),
// run by gjs, the shell's own JavaScript engine:
//   gjs extension_test.js EXTENSION_FOLDER
// Each case prints "ok" or "FAIL" with what it saw; the exit status is 1 when
// any case failed.
const [extensionFolder] = ARGV;
imports.searchPath.unshift(extensionFolder);
imports.searchPath.unshift(imports.gi.GLib.path_get_dirname(imports.system.programPath));
const {createDesktop} = imports.desktop;
const {createService} = imports.service;
const {createFakeShell} = imports.fake_shell;

const cases = [];
const test = (name, body) => cases.push([name, body]);

function expectEqual(actual, expected, what) {
    const a = JSON.stringify(actual);
    const e = JSON.stringify(expected);
    if (a !== e)
        throw new Error(`${what}: expected ${e}, got ${a}`);
}

// A shell with two windows side by side; the first has the focus and its
// client a text-input focus.
function shellWithFocus() {
    const shell = createFakeShell();
    globalThis.global = shell.global;
    const target = shell.addWindow(1, {x: 0, y: 0, width: 400, height: 300});
    shell.addWindow(2, {x: 400, y: 0, width: 400, height: 300});
    shell.global.display.focus_window = target;
    shell.lib.Main.inputMethod.currentFocus = {client: 'target'};
    return shell;
}

// Runs a promise-returning call to its end, moving the clock as far as
// `milliseconds` when it waits on time.
async function finish(shell, promise, milliseconds = 5000) {
    let outcome;
    promise.then(value => {
        outcome = {value};
    });
    await shell.flush();
    for (let waited = 0; !outcome && waited < milliseconds; waited += 10)
        await shell.advance(10);
    if (!outcome)
        throw new Error('the call never ended');
    return outcome.value;
}

test('a shell modal (the Overview, a dialog) or a shell control with the key focus holds the keys and the pointer', async () => {
    const shell = shellWithFocus();
    const desktop = createDesktop(shell.lib);
    const calls = {
        commitText: () => desktop.commitText(1, 'abc'),
        pressKey: () => desktop.pressKey(1, [0xffe3], 0x61),
        click: () => Promise.resolve(desktop.click(1, 0.5, 0.5)),
        scroll: () => Promise.resolve(desktop.scroll(1, 0.5, 0.5, 2)),
    };
    const {Main} = shell.lib;
    const {stage} = shell.global;
    // Each holder takes the keys, then gives them back to the windows.
    const holders = {
        'a modal': [() => {
            Main.modalCount = 1;
        }, () => {
            Main.modalCount = 0;
        }],
        'a shell entry with the key focus': [() => {
            stage.keyFocus = {shellEntry: 'search'};
        }, () => {
            stage.keyFocus = stage;
        }],
    };
    for (const [holder, [take, giveBack]] of Object.entries(holders)) {
        for (const [name, call] of Object.entries(calls)) {
            take();
            expectEqual(await finish(shell, call()), 'heldBack', `${name} under ${holder}`);
            expectEqual(shell.sent, [], `what ${name} sent under ${holder}`);
            expectEqual(Main.inputMethod.commits, [], `what ${name} committed under ${holder}`);
            giveBack();
            expectEqual(await finish(shell, call()), 'delivered', `${name} once ${holder} let go`);
            shell.sent = [];
            Main.inputMethod.commits = [];
        }
    }
    desktop.destroy();
});

test('a modal that opens while the client is waited for holds the text back', async () => {
    const shell = shellWithFocus();
    shell.lib.Main.inputMethod.currentFocus = null;
    const desktop = createDesktop(shell.lib);
    const typed = desktop.commitText(1, 'abc');
    await shell.flush();
    // The client turns its text input on after the Shift tap, as the Overview opens.
    shell.lib.Main.inputMethod.currentFocus = {client: 'target'};
    shell.lib.Main.modalCount = 1;
    expectEqual(await finish(shell, typed), 'heldBack', 'the outcome');
    expectEqual(shell.lib.Main.inputMethod.commits, [], 'what was committed');
    desktop.destroy();
});

test('each piece of text waits for a slow client to take the one before', async () => {
    const shell = shellWithFocus();
    const desktop = createDesktop(shell.lib);
    const {inputMethod} = shell.lib.Main;
    // The client reports its text: it took the first piece at once.
    const first = desktop.commitText(1, 'one ');
    await shell.flush();
    shell.emit('surrounding-text-set');
    expectEqual(await finish(shell, first), 'delivered', 'the first piece');
    // The second piece it is slow to take: the call ends after its wait.
    const second = desktop.commitText(1, 'two ');
    await shell.advance(200);
    let secondEnded = false;
    second.then(() => {
        secondEnded = true;
    });
    await shell.flush();
    expectEqual(secondEnded, false, 'the second piece ended before the client or its wait');
    expectEqual(await finish(shell, second), 'delivered', 'the second piece');
    // The third waits until the client has taken the second.
    let thirdOutcome = null;
    desktop.commitText(1, 'three').then(outcome => {
        thirdOutcome = outcome;
    });
    await shell.advance(1500);
    expectEqual(inputMethod.commits, ['one ', 'two '], 'committed while the client was still busy');
    shell.emit('surrounding-text-set');
    await shell.advance(10);
    expectEqual(inputMethod.commits, ['one ', 'two ', 'three'], 'committed once the client took the second');
    shell.emit('surrounding-text-set');
    await shell.flush();
    expectEqual(thirdOutcome, 'delivered', 'the third piece');
    desktop.destroy();
});

// The first piece the client takes at once, the second it is slow to take:
// the third waits for it.
async function slowClientAfterTwoPieces(shell, desktop) {
    const first = desktop.commitText(1, 'one');
    await shell.flush();
    shell.emit('surrounding-text-set');
    expectEqual(await finish(shell, first), 'delivered', 'the first piece');
    expectEqual(await finish(shell, desktop.commitText(1, 'two')), 'delivered', 'the second piece');
}

test('text waited on for a slow client is held back when the keys move meanwhile', async () => {
    // Each moves the keys away while the client is still taking the
    // second piece, and the client then reports that it took it.
    const moves = {
        'the focus to the other window': shell => {
            shell.global.display.focus_window = shell.windows[1];
            shell.emit('surrounding-text-set');
        },
        'a modal opening': shell => {
            shell.lib.Main.modalCount = 1;
            shell.emit('surrounding-text-set');
        },
        'the text-input focus to another field': shell => {
            shell.emit('surrounding-text-set');
            shell.lib.Main.inputMethod.currentFocus = {client: 'another field'};
        },
    };
    for (const [what, move] of Object.entries(moves)) {
        const shell = shellWithFocus();
        const desktop = createDesktop(shell.lib);
        await slowClientAfterTwoPieces(shell, desktop);
        const third = desktop.commitText(1, 'three');
        await shell.advance(100);
        move(shell);
        expectEqual(await finish(shell, third), 'heldBack', `the third piece after ${what}`);
        expectEqual(shell.lib.Main.inputMethod.commits, ['one', 'two'], `what was committed after ${what}`);
        desktop.destroy();
    }
});

test('only the client with the text-input focus reports that it took the text', async () => {
    const shell = shellWithFocus();
    const desktop = createDesktop(shell.lib);
    const {inputMethod} = shell.lib.Main;
    const target = inputMethod.currentFocus;
    await slowClientAfterTwoPieces(shell, desktop);
    let thirdOutcome = null;
    desktop.commitText(1, 'three').then(outcome => {
        thirdOutcome = outcome;
    });
    await shell.advance(100);
    // A popup's field has the text-input focus for a moment and reports its own text.
    inputMethod.currentFocus = {client: 'popup'};
    shell.emit('surrounding-text-set');
    inputMethod.currentFocus = target;
    await shell.advance(500);
    expectEqual(inputMethod.commits, ['one', 'two'], 'committed on the popup\'s report');
    shell.emit('surrounding-text-set');
    await shell.advance(10);
    expectEqual(inputMethod.commits, ['one', 'two', 'three'], 'committed once the client took the second');
    shell.emit('surrounding-text-set');
    await shell.flush();
    expectEqual(thirdOutcome, 'delivered', 'the third piece');
    desktop.destroy();
});

test('a client that never takes the last piece gets no more text', async () => {
    const shell = shellWithFocus();
    const desktop = createDesktop(shell.lib);
    const {inputMethod} = shell.lib.Main;
    const first = desktop.commitText(1, 'one');
    await shell.flush();
    shell.emit('surrounding-text-set');
    await finish(shell, first);
    expectEqual(await finish(shell, desktop.commitText(1, 'two')), 'delivered', 'the second piece');
    expectEqual(await finish(shell, desktop.commitText(1, 'three')), 'unconfirmed', 'the third piece');
    expectEqual(inputMethod.commits, ['one', 'two'], 'what was committed');
    desktop.destroy();
});

// The service with its caller allowed, and the user's consent given.
async function consentedService(shell, makeDesktop = null) {
    shell.lib.GLib.files.set('/ext/allowed-executables', '/opt/kilvra/window-control\n');
    shell.lib.GLib.files.set('/ext/org.kilvra.WindowControl1.xml', '<node/>');
    shell.lib.GLib.links.set(`/proc/${shell.caller.pid}/exe`, '/opt/kilvra/window-control');
    const asked = [];
    const desktop = {
        listWindows: () => (asked.push('listWindows'), {strings: [], numbers: []}),
        activate: async () => (asked.push('activate'), true),
        focusedWindow: () => (asked.push('focusedWindow'), 1),
        commitText: async () => (asked.push('commitText'), 'delivered'),
        pressKey: async () => (asked.push('pressKey'), 'delivered'),
        click: () => (asked.push('click'), 'delivered'),
        scroll: () => (asked.push('scroll'), 'delivered'),
        capture: () => (asked.push('capture'), new shell.lib.GLib.Variant('(iiay)', [1, 1, []])),
        destroy: () => {},
    };
    const service = createService({
        ...shell.lib,
        extensionPath: '/ext',
        createDesktop: () => makeDesktop?.() ?? desktop,
        createConsentDialog: (executable, answered) => {
            Promise.resolve().then(() => answered(true));
            return {close: () => {}};
        },
    });
    service.start();
    await shell.call('RequestPermission');
    await shell.flush();
    expectEqual(await shell.call('Status'), ['value', [true, false, true]], 'the status once allowed');
    return {service, asked};
}

test('the window list reaches the caller with every field of every window, front-most first', async () => {
    const shell = createFakeShell();
    globalThis.global = shell.global;
    const {Meta} = shell.lib;
    // Two windows of one application, one of none.
    const appInfoAsked = [];
    const editor = {
        get_app_info: () => (appInfoAsked.push('editor'), {get_filename: () => '/usr/share/applications/editor.desktop'}),
        get_name: () => 'Editor',
    };
    const apps = new Map();
    shell.lib.Shell = {WindowTracker: {get_default: () => ({get_window_app: w => apps.get(w) ?? null})}};
    const front = shell.addWindow(7, {x: -20, y: 5, width: 400, height: 300});
    const dialog = shell.addWindow(2 ** 40, {x: 30, y: 40, width: 200, height: 100});
    const bare = shell.addWindow(3, {x: 0, y: 0, width: 0, height: 0});
    apps.set(front, editor);
    apps.set(dialog, editor);
    Object.assign(dialog, {
        minimized: true,
        get_client_type: () => Meta.WindowClientType.X11,
        get_description: () => '0x1a00003 (Editor dialog)',
        get_window_type: () => Meta.WindowType.DIALOG,
        is_skip_taskbar: () => true,
        located_on_workspace: () => false,
        get_title: () => 'Ünïcode – 標題 😀',
    });
    Object.assign(bare, {get_title: () => null, get_wm_class: () => null, get_window_type: () => 99});
    shell.global.display.focus_window = front;
    const {service} = await consentedService(shell, () => createDesktop(shell.lib));
    const answer = await shell.call('ListWindowsPacked');
    expectEqual(answer, ['value', [
        ['window 7', 'test', '/usr/share/applications/editor.desktop', 'Editor',
            'Ünïcode – 標題 😀', 'test', '/usr/share/applications/editor.desktop', 'Editor',
            '', '', '', ''],
        [7, 4007, -20, 5, 400, 300, 0, 2 | 8 | 32,
            2 ** 40, 4000 + 2 ** 40, 30, 40, 200, 100, 0x1a00003, 1 | 2 | 4 | 16,
            3, 4003, 0, 0, 0, 0, 0, 32],
    ]], 'the list');
    expectEqual(appInfoAsked, ['editor'], 'the application asked for its desktop file');
    service.stop();
});

const guarded = [
    ['ListWindowsPacked', []], ['Activate', [1]], ['FocusedWindow', []], ['CommitText', [1, 'x']],
    ['PressKey', [1, [], 0x61]], ['Click', [1, 0.5, 0.5]], ['Scroll', [1, 0.5, 0.5, 1]], ['Capture', [1]],
];

test('a lock that starts between two calls stops the second in the extension', async () => {
    for (const lock of [main => {
        main.sessionMode.isLocked = true;
    }, main => {
        main.screenShield.locked = true;
    }]) {
        const shell = createFakeShell();
        const {service, asked} = await consentedService(shell);
        expectEqual(await shell.call('CommitText', [1, 'x']), ['value', ['delivered']], 'text before the lock');
        asked.length = 0;
        lock(shell.lib.Main);
        for (const [method, parameters] of guarded) {
            const answer = await shell.call(method, parameters);
            expectEqual(answer.slice(0, 2), ['error', 'Locked'], `${method} while locked`);
        }
        expectEqual(asked, [], 'what the desktop was asked while locked');
        expectEqual((await shell.call('Status'))[1][1], true, 'the status says locked');
        service.stop();
    }
});

async function main() {
    let failed = 0;
    for (const [name, body] of cases) {
        try {
            await body();
            print(`ok - ${name}`);
        } catch (e) {
            failed++;
            print(`FAIL - ${name}: ${e.message}`);
        }
    }
    print(`${cases.length - failed} of ${cases.length} passed`);
    return failed;
}

main().then(failed => imports.system.exit(failed ? 1 : 0), e => {
    print(`FAIL - ${e}`);
    imports.system.exit(1);
});
