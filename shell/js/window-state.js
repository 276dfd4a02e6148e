// The window-state component's part of the global script object.
(function () {
  "use strict";
  const api = window.__VANTORO__;
  if (!api) return;
  const StateFlags = { SIZE: 1, POSITION: 2, MAXIMIZED: 4, VISIBLE: 8, DECORATIONS: 16, FULLSCREEN: 32, ALL: 63 };
  const call = (cmd, args) => api.core.invoke("plugin:window-state|" + cmd, args);
  api.windowState = {
    StateFlags,
    filename() { return call("filename"); },
    saveWindowState(flags) { return call("save_window_state", { flags: flags === undefined ? StateFlags.ALL : flags }); },
    restoreStateCurrent(flags) {
      return call("restore_state", { label: api.window.getCurrentWindow().label, flags: flags === undefined ? StateFlags.ALL : flags });
    },
  };
})();
