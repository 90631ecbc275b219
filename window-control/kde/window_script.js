// window-control's KWin script. window-control loads one copy of it and
// keeps it loaded while it runs, with `kilvra` defined ahead of this text:
// where to ask (a D-Bus name, path and interface) and the token every call
// must carry. KWin scripts cannot serve D-Bus methods, so the script asks:
// it calls Await(token, answer) and window-control replies, when it has a
// question, with the task as JSON text; the script runs it and asks again
// carrying the answer (with the task's serial). A reply of "idle" only
// keeps the call from expiring; "quit" ends the asking.
//
// KWin 5 and KWin 6 name the window list and the active window
// differently: `kilvra.names` lists both pairs, newest first (the table in
// kwin_names.cpp), and the first whose window list this KWin has is used.
(function () {
  "use strict";
  var names = kilvra.names[kilvra.names.length - 1];
  for (var n = 0; n < kilvra.names.length; ++n) {
    if (typeof workspace[kilvra.names[n].list] === "function") {
      names = kilvra.names[n];
      break;
    }
  }

  function id(window) { return String(window.internalId); }

  function onCurrentDesktop(window) {
    if (window.onAllDesktops) return true;
    if (typeof window.isOnCurrentDesktop === "boolean") return window.isOnCurrentDesktop;
    if (window.desktops !== undefined && window.desktops !== null && window.desktops.length !== undefined) {
      for (var i = 0; i < window.desktops.length; ++i) {
        if (window.desktops[i] === workspace.currentDesktop) return true;
      }
      return window.desktops.length === 0;
    }
    return window.desktop === workspace.currentDesktop || window.desktop === -1;
  }

  function describe(window) {
    var frame = window.frameGeometry;
    return {
      id: id(window),
      pid: window.pid,
      title: String(window.caption),
      x: frame.x, y: frame.y, width: frame.width, height: frame.height,
      resourceClass: String(window.resourceClass),
      desktopFile: String(window.desktopFileName || ""),
      normal: !!window.normalWindow,
      dialog: !!window.dialog,
      special: !!window.specialWindow,
      skipTaskbar: !!window.skipTaskbar,
      minimized: !!window.minimized,
      hidden: !!window.hidden,
      onDesktop: onCurrentDesktop(window),
      stacking: window.stackingOrder,
      x11: window.windowId || 0,
    };
  }

  function all() { return workspace[names.list](); }

  function activeId() {
    var active = workspace[names.active];
    return active ? id(active) : "";
  }

  function run(task) {
    if (task.task === "list") {
      var windows = [];
      var list = all();
      for (var i = 0; i < list.length; ++i) windows.push(describe(list[i]));
      return { windows: windows, active: activeId() };
    }
    if (task.task === "activate") {
      var list = all();
      for (var i = 0; i < list.length; ++i) {
        if (id(list[i]) !== task.window) continue;
        if (list[i].minimized) list[i].minimized = false;
        workspace[names.active] = list[i];
        return { found: true, active: activeId() };
      }
      return { found: false, active: activeId() };
    }
    return { error: "unknown task" };
  }

  function ask(answer) {
    callDBus(kilvra.service, kilvra.path, kilvra.interface, "Await", kilvra.token, answer, function (text) {
      var task;
      try {
        task = JSON.parse(String(text));
      } catch (error) {
        return;
      }
      if (!task || task.task === "quit") return;
      if (task.task === "idle") {
        ask("");
        return;
      }
      var answer;
      try {
        answer = run(task);
      } catch (error) {
        answer = { error: String(error) };
      }
      answer.serial = task.serial;
      ask(JSON.stringify(answer));
    });
  }

  ask("");
})();
