// The clipboard component's part of the global script object.
(function () {
  "use strict";
  const api = window.__VANTORO__;
  if (!api) return;
  api.clipboardManager = {
    writeText(text) { return api.core.invoke("plugin:clipboard-manager|write_text", { text }); },
    readText() { return api.core.invoke("plugin:clipboard-manager|read_text"); },
  };
})();
