// The shell's global script object: every native command a page may call, grouped by component.
// Runs at document start in the main frame only; the shell fills in the bridge key and the
// window's label. The key stays inside this closure: frames inside the page never see it.
(function () {
  "use strict";
  if (window.__VANTORO__) return;

  const KEY = "@VANTORO_BRIDGE_KEY@";
  const LABEL = "@VANTORO_WINDOW_LABEL@";
  // This document's own name in every message: the shell drops the calls of a page that has gone
  // rather than carry them out for the page that came after it.
  const PAGE = Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, "0")).join("");
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.vantoro;
  const post = channel ? channel.postMessage.bind(channel) : null;
  let mockHandler = null;

  // Taken before any script of the page runs, so that the page cannot change how calls are sent.
  const jsonText = JSON.stringify;
  const isArray = Array.isArray;
  const keysOf = Object.keys;
  const prototypeOf = Object.getPrototypeOf;
  const plainPrototype = Object.prototype;
  const isFiniteNumber = Number.isFinite;
  const copy = typeof structuredClone === "function" ? structuredClone : null;

  // The JSON text of `value` when it is plain JSON data: objects, arrays, texts, finite numbers,
  // booleans and null; a property whose value is undefined is left out, as JSON leaves it out.
  // Anything else throws a TypeError that says where it is; `open` holds the objects and arrays
  // that `value` lies in.
  function encode(value, where, open) {
    if (value === null) return "null";
    switch (typeof value) {
      case "string":
        return jsonText(value);
      case "boolean":
        return value ? "true" : "false";
      case "number":
        if (!isFiniteNumber(value)) throw new TypeError(where + " is " + value + ", not a finite number");
        return jsonText(value);
      case "object":
        break;
      default:
        throw new TypeError(where + " is " + (typeof value === "undefined" ? "undefined" : "a " + typeof value));
    }
    if (open.includes(value)) throw new TypeError(where + " makes a cycle");
    open.push(value);
    let text;
    if (isArray(value)) {
      const items = [];
      for (let i = 0; i < value.length; i++) items.push(encode(value[i], where + "[" + i + "]", open));
      text = "[" + items.join(",") + "]";
    } else {
      const prototype = prototypeOf(value);
      if (prototype !== plainPrototype && prototype !== null) throw new TypeError(where + " is not a plain object");
      const fields = [];
      for (const key of keysOf(value)) {
        const field = value[key];
        if (field !== undefined) fields.push(jsonText(key) + ":" + encode(field, where + "." + key, open));
      }
      text = "{" + fields.join(",") + "}";
    }
    open.pop();
    return text;
  }

  // The message for a call as JSON text. A Proxy passes for the data it shows, but the engine's
  // copy refuses it, as it refuses anything else that a message cannot carry.
  function message(cmd, args) {
    const text = encode(args, "args", []);
    if (copy) {
      try {
        copy(args);
      } catch (e) {
        throw new TypeError("the arguments hold an object that cannot be copied, such as a Proxy");
      }
    }
    return "{\"cmd\":" + jsonText(cmd) + ",\"args\":" + text + ",\"key\":" + jsonText(KEY) +
      ",\"page\":" + jsonText(PAGE) + "}";
  }

  function asError(e) {
    return e instanceof Error ? e : new Error(String(e));
  }

  // Calls a native command; the promise settles with its result or its error, also when the
  // arguments cannot be sent.
  function invoke(cmd, args) {
    const payload = args === undefined ? {} : args;
    if (mockHandler) {
      try {
        return Promise.resolve(mockHandler(cmd, payload));
      } catch (e) {
        return Promise.reject(e);
      }
    }
    if (!post) return Promise.reject(new Error("the shell's bridge is not available"));
    let name = "the command";
    try {
      name = String(cmd);
      return post(message(name, payload)).catch(function (e) {
        throw asError(e);
      });
    } catch (e) {
      const error = asError(e);
      return Promise.reject(new TypeError("Command " + name + " was not sent: " + error.message));
    }
  }

  // Functions that each call one command of a component with the arguments object they get.
  function commands(component, names) {
    const out = {};
    for (const js of Object.keys(names)) {
      out[js] = function (args) {
        return invoke("plugin:" + component + "|" + names[js], args);
      };
    }
    return out;
  }

  class LogicalSize {
    constructor(width, height) { this.type = "Logical"; this.width = width; this.height = height; }
    toPhysical(scale) { return new PhysicalSize(Math.round(this.width * scale), Math.round(this.height * scale)); }
  }
  class PhysicalSize {
    constructor(width, height) { this.type = "Physical"; this.width = width; this.height = height; }
    toLogical(scale) { return new LogicalSize(this.width / scale, this.height / scale); }
  }
  class LogicalPosition {
    constructor(x, y) { this.type = "Logical"; this.x = x; this.y = y; }
    toPhysical(scale) { return new PhysicalPosition(Math.round(this.x * scale), Math.round(this.y * scale)); }
  }
  class PhysicalPosition {
    constructor(x, y) { this.type = "Physical"; this.x = x; this.y = y; }
    toLogical(scale) { return new LogicalPosition(this.x / scale, this.y / scale); }
  }

  function monitor(m) {
    if (!m) return null;
    return {
      position: new PhysicalPosition(m.position.x, m.position.y),
      size: new PhysicalSize(m.size.width, m.size.height),
      scaleFactor: m.scaleFactor,
    };
  }

  class Window {
    constructor(label) { this.label = label; }
    _call(name, args) { return invoke("plugin:window|" + name, Object.assign({ label: this.label }, args)); }
    isFullscreen() { return this._call("is_fullscreen"); }
    setFullscreen(fullscreen) { return this._call("set_fullscreen", { value: fullscreen }); }
    isAlwaysOnTop() { return this._call("is_always_on_top"); }
    setAlwaysOnTop(alwaysOnTop) { return this._call("set_always_on_top", { value: alwaysOnTop }); }
    isMaximized() { return this._call("is_maximized"); }
    isMinimized() { return this._call("is_minimized"); }
    isVisible() { return this._call("is_visible"); }
    isDecorated() { return this._call("is_decorated"); }
    isFocused() { return this._call("is_focused"); }
    isEnabled() { return this._call("is_enabled"); }
    isResizable() { return this._call("is_resizable"); }
    isMaximizable() { return this._call("is_maximizable"); }
    isMinimizable() { return this._call("is_minimizable"); }
    isClosable() { return this._call("is_closable"); }
    theme() { return this._call("theme"); }
    maximize() { return this._call("maximize"); }
    minimize() { return this._call("minimize"); }
    toggleMaximize() { return this._call("internal_toggle_maximize"); }
    close() { return this._call("close"); }
    title() { return this._call("title"); }
    scaleFactor() { return this._call("scale_factor"); }
    innerSize() { return this._call("inner_size").then((s) => new PhysicalSize(s.width, s.height)); }
    innerPosition() { return this._call("inner_position").then((p) => new PhysicalPosition(p.x, p.y)); }
    outerSize() { return this._call("outer_size").then((s) => new PhysicalSize(s.width, s.height)); }
    outerPosition() { return this._call("outer_position").then((p) => new PhysicalPosition(p.x, p.y)); }
  }

  const windowModule = {
    Window,
    getCurrentWindow() { return new Window(LABEL); },
    getAllWindows() {
      return invoke("plugin:window|get_all_windows").then((labels) => labels.map((l) => new Window(l)));
    },
    currentMonitor() { return invoke("plugin:window|current_monitor", { label: LABEL }).then(monitor); },
    primaryMonitor() { return invoke("plugin:window|primary_monitor").then(monitor); },
    availableMonitors() { return invoke("plugin:window|available_monitors").then((list) => list.map(monitor)); },
    monitorFromPoint(x, y) { return invoke("plugin:window|monitor_from_point", { x, y }).then(monitor); },
    cursorPosition() {
      return invoke("plugin:window|cursor_position", { label: LABEL }).then((p) => new PhysicalPosition(p.x, p.y));
    },
    LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition,
  };

  // Each window holds one web view with the window's label.
  class Webview {
    constructor(label, windowLabel) {
      this.label = label;
      this.window = new Window(windowLabel === undefined ? label : windowLabel);
    }
    _call(name) { return invoke("plugin:webview|" + name, { label: this.label }); }
    position() { return this._call("webview_position").then((p) => new PhysicalPosition(p.x, p.y)); }
    size() { return this._call("webview_size").then((s) => new PhysicalSize(s.width, s.height)); }
  }

  window.__VANTORO__ = {
    core: { invoke },
    app: {
      getName() { return invoke("plugin:app|name"); },
      getVersion() { return invoke("plugin:app|version"); },
      getIdentifier() { return invoke("plugin:app|identifier"); },
      getBundleType() { return invoke("plugin:app|bundle_type"); },
      getShellVersion() { return invoke("plugin:app|shell_version"); },
    },
    dpi: { LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition },
    event: commands("event", { listen: "listen", unlisten: "unlisten", emit: "emit", emitTo: "emit_to" }),
    image: commands("image", { fromBytes: "from_bytes", fromPath: "from_path" }),
    menu: commands("menu", { create: "new", createDefault: "create_default" }),
    path: commands("path", { join: "join", normalize: "normalize", dirname: "dirname", basename: "basename" }),
    tray: commands("tray", { create: "new", getById: "get_by_id" }),
    webview: {
      Webview,
      getCurrentWebview() { return new Webview(LABEL); },
      getAllWebviews() {
        return invoke("plugin:webview|get_all_webviews").then((list) => list.map((w) => new Webview(w.label, w.windowLabel)));
      },
    },
    webviewWindow: { getCurrentWebviewWindow() { return new Window(LABEL); } },
    window: windowModule,
    // For testing page code without the native side: every call goes to the handler instead.
    mocks: {
      mockIPC(handler) { mockHandler = handler; },
      clearMocks() { mockHandler = null; },
    },
  };

  // The page is known to the shell before any script of the page can make a call or leave the
  // page ("page_start" is the shell's kPageStart).
  if (post) post(message("page_start", {})).catch(function () {});
})();
