// A GTK 4 window for the GNOME tests: gjs gtk4-entry.js TITLE
// An entry on top (Return prints "text:" and what it holds), a button below
// it ("clicked" when pressed) and scroll steps anywhere ("scroll:" and the
// vertical steps). Each report is one line on standard output.
imports.gi.versions.Gtk = '4.0';
const {Gio, Gtk} = imports.gi;

const title = ARGV[0] ?? 'GTK 4 entry';
const app = new Gtk.Application({application_id: 'org.kilvra.TestEntry', flags: Gio.ApplicationFlags.NON_UNIQUE});
// Unbuffered, so each line reaches the test as it is said.
const output = new Gio.UnixOutputStream({fd: 1, close_fd: false});
const say = line => output.write_all(new TextEncoder().encode(`${line}\n`), null);
app.connect('activate', () => {
    const window = new Gtk.ApplicationWindow({application: app, title, default_width: 480, default_height: 320});
    const box = new Gtk.Box({orientation: Gtk.Orientation.VERTICAL});
    const entry = new Gtk.Entry({hexpand: true});
    entry.connect('activate', () => say(`text:${entry.get_text()}`));
    const button = new Gtk.Button({label: 'Press', vexpand: true});
    button.connect('clicked', () => say('clicked'));
    box.append(entry);
    box.append(button);
    const scroll = new Gtk.EventControllerScroll({flags: Gtk.EventControllerScrollFlags.VERTICAL | Gtk.EventControllerScrollFlags.DISCRETE});
    scroll.connect('scroll', (_, dx, dy) => {
        say(`scroll:${dy}`);
        return true;
    });
    window.add_controller(scroll);
    window.set_child(box);
    window.present();
    entry.grab_focus();
});
app.run([]);
