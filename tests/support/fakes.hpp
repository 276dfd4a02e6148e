#pragma once
// Stand-ins for the shell's windows and application handle, whose operations succeed or fail on
// demand and log every call.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/window.hpp"

namespace fakes {

class FakeWindow : public shell::WebviewWindow {
public:
    explicit FakeWindow(std::string label = "main") : label_(std::move(label)) {}

    // The operations that fail, by name ("eval", "set_zoom", "is_fullscreen", ...), and the text of
    // their error.
    std::set<std::string> failing;
    std::string error_text = "fake failure";
    // A closed window fails every operation, as the real one does; the window closes when the
    // operation `closes_on` runs, as a close that comes while it waits.
    bool closed = false;
    std::string closes_on;
    // Every call, in order, as "name" or "name:argument".
    std::vector<std::string> calls;

    // State the getters report and the setters change.
    bool fullscreen = false, always_on_top = false, maximized = false, minimized = false, visible = true,
         decorated = true, focused = false, enabled = true, resizable = true, maximizable = true,
         minimizable = true, closable = true, devtools_open = false;
    shell::Theme colours = shell::Theme::Dark;
    shell::PhysicalSize size{1280, 720}, frame{1280, 750};
    shell::PhysicalPosition position{0, 0}, inner{0, 30}, cursor{10, 20}, webview_place{0, 25};
    double scale = 1.0;
    std::string address = "https://www.daviruz.com/watch?v=abc";
    std::vector<std::string> scripts;
    std::vector<double> zooms;

    const std::string& label() const override { return label_; }
    bool is_closed() const override { return closed; }

    shell::Result<void> eval(std::string_view script) override {
        return act("eval", std::string(script), [&] { scripts.emplace_back(script); });
    }
    shell::Result<void> set_zoom(double factor) override {
        return act("set_zoom", std::to_string(factor), [&] { zooms.push_back(factor); });
    }
    shell::Result<shell::Url> url() override {
        if (auto f = check("url"); !f) return std::unexpected(f.error());
        // As the real window: what the reader cannot read is kept verbatim.
        auto read = shell::Url::parse(address);
        return read ? *read : shell::Url::verbatim(address);
    }
    shell::Result<bool> is_fullscreen() override { return get("is_fullscreen", fullscreen); }
    shell::Result<void> set_fullscreen(bool on) override { return set("set_fullscreen", fullscreen, on); }
    shell::Result<bool> is_always_on_top() override { return get("is_always_on_top", always_on_top); }
    shell::Result<void> set_always_on_top(bool on) override { return set("set_always_on_top", always_on_top, on); }
    shell::Result<bool> is_maximized() override { return get("is_maximized", maximized); }
    shell::Result<bool> is_minimized() override { return get("is_minimized", minimized); }
    shell::Result<bool> is_visible() override { return get("is_visible", visible); }
    shell::Result<bool> is_decorated() override { return get("is_decorated", decorated); }
    shell::Result<bool> is_focused() override { return get("is_focused", focused); }
    shell::Result<bool> is_enabled() override { return get("is_enabled", enabled); }
    shell::Result<bool> is_resizable() override { return get("is_resizable", resizable); }
    shell::Result<bool> is_maximizable() override { return get("is_maximizable", maximizable); }
    shell::Result<bool> is_minimizable() override { return get("is_minimizable", minimizable); }
    shell::Result<bool> is_closable() override { return get("is_closable", closable); }
    shell::Result<shell::Theme> theme() override { return read("theme", colours); }
    shell::Result<shell::PhysicalPosition> inner_position() override { return read("inner_position", inner); }
    shell::Result<shell::PhysicalSize> outer_size() override { return read("outer_size", frame); }
    shell::Result<shell::PhysicalPosition> cursor_position() override { return read("cursor_position", cursor); }
    shell::Result<shell::PhysicalPosition> webview_position() override { return read("webview_position", webview_place); }
    shell::Result<void> toggle_devtools() override {
        return act("toggle_devtools", "", [&] { devtools_open = !devtools_open; });
    }
    shell::Result<shell::PhysicalSize> inner_size() override {
        if (auto f = check("inner_size"); !f) return std::unexpected(f.error());
        return size;
    }
    shell::Result<shell::PhysicalPosition> outer_position() override {
        if (auto f = check("outer_position"); !f) return std::unexpected(f.error());
        return position;
    }
    shell::Result<double> scale_factor() override {
        if (auto f = check("scale_factor"); !f) return std::unexpected(f.error());
        return scale;
    }
    // A request goes through the matching setter at once; while `defer_requests` is set it waits
    // in `deferred` until finish_deferred(), as if the window manager took its time.
    bool defer_requests = false;
    std::vector<std::function<void()>> deferred;

    void request_state(shell::WindowState state, bool on, std::function<void(shell::Result<void>)> done) override {
        auto apply = [this, state, on, done = std::move(done)] { done(change(state, on)); };
        if (defer_requests) {
            deferred.push_back(std::move(apply));
        } else {
            apply();
        }
    }
    // Carries out the deferred requests in order, also those made meanwhile.
    void finish_deferred() {
        while (!deferred.empty()) {
            auto next = std::move(deferred.front());
            deferred.erase(deferred.begin());
            next();
        }
    }

    shell::Result<void> set_decorations(bool on) override { return set("set_decorations", decorated, on); }
    shell::Result<void> set_outer_position(shell::PhysicalPosition p) override {
        return act("set_outer_position", std::to_string(p.x) + "," + std::to_string(p.y), [&] { position = p; });
    }
    shell::Result<void> set_inner_size(shell::PhysicalSize s) override {
        return act("set_inner_size", std::to_string(s.width) + "x" + std::to_string(s.height), [&] { size = s; });
    }
    shell::Result<void> maximize() override { return act("maximize", "", [&] { maximized = true; }); }
    shell::Result<void> unmaximize() override { return act("unmaximize", "", [&] { maximized = false; }); }
    shell::Result<void> minimize() override { return act("minimize", "", [&] { minimized = true; }); }
    shell::Result<void> show() override { return act("show", "", [&] { visible = true; }); }
    shell::Result<void> set_focus() override { return act("set_focus", "", [&] { focused = true; }); }
    shell::Result<void> close() override { return act("close", "", [] {}); }
    shell::Result<std::string> title() override {
        if (auto f = check("title"); !f) return std::unexpected(f.error());
        return std::string("DavIruz");
    }

private:
    shell::Result<void> change(shell::WindowState state, bool on) {
        switch (state) {
            case shell::WindowState::Fullscreen:
                return set_fullscreen(on);
            case shell::WindowState::AlwaysOnTop:
                return set_always_on_top(on);
            case shell::WindowState::Maximized:
                return on ? maximize() : unmaximize();
            case shell::WindowState::Minimized:
                return on ? minimize() : act("unminimize", "", [&] { minimized = false; });
        }
        return shell::fail("unknown window state");
    }
    shell::Result<void> check(const std::string& name) {
        if (name == closes_on) closed = true;
        if (closed) return shell::fail("the window \"{}\" is closed", label_);
        if (failing.contains(name)) return shell::fail(error_text);
        return {};
    }
    template <class F>
    shell::Result<void> act(const std::string& name, const std::string& arg, F&& effect) {
        calls.push_back(arg.empty() ? name : name + ":" + arg);
        if (auto f = check(name); !f) return f;
        effect();
        return {};
    }
    template <class T>
    shell::Result<T> read(const std::string& name, T value) {
        calls.push_back(name);
        if (auto f = check(name); !f) return std::unexpected(f.error());
        return value;
    }
    shell::Result<bool> get(const std::string& name, bool value) {
        calls.push_back(name);
        if (auto f = check(name); !f) return std::unexpected(f.error());
        return value;
    }
    shell::Result<void> set(const std::string& name, bool& field, bool on) {
        return act(name, on ? "true" : "false", [&] { field = on; });
    }

    std::string label_;
};

class FakeApp : public shell::AppHandle {
public:
    std::vector<std::shared_ptr<FakeWindow>> windows;
    std::vector<shell::Monitor> monitor_list{{{0, 0}, {1920, 1080}, 1.0}};
    bool monitors_fail = false;
    std::map<std::string, shell::Component*, std::less<>> components;

    std::shared_ptr<FakeWindow> add_window(std::string label = "main") {
        windows.push_back(std::make_shared<FakeWindow>(std::move(label)));
        return windows.back();
    }

    std::shared_ptr<shell::WebviewWindow> get_webview_window(std::string_view label) override {
        for (auto& w : windows) {
            if (w->label() == label) return w;
        }
        return nullptr;
    }
    std::vector<std::shared_ptr<shell::WebviewWindow>> webview_windows() override {
        return {windows.begin(), windows.end()};
    }
    shell::Result<std::vector<shell::Monitor>> monitors() override {
        if (monitors_fail) return shell::fail("no monitors");
        return monitor_list;
    }
    shell::Component* component(std::string_view name) override {
        auto it = components.find(name);
        return it == components.end() ? nullptr : it->second;
    }
};

}  // namespace fakes
