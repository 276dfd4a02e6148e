#pragma once
// A web-view window as the program and the components see it. Operations run on the main thread
// and have completed when they return; each one that can fail returns a Result.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "shell/error.hpp"
#include "shell/url.hpp"

namespace shell {

struct PhysicalSize {
    std::uint32_t width = 0, height = 0;
    bool operator==(const PhysicalSize&) const = default;
};
struct PhysicalPosition {
    std::int32_t x = 0, y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};
enum class Theme { Light, Dark };

// The states of a window that the window manager changes in its own time.
enum class WindowState { Fullscreen, AlwaysOnTop, Maximized, Minimized };

struct Monitor {
    PhysicalPosition position;  // physical pixels, screen coordinates
    PhysicalSize size;
    double scale_factor = 1.0;
    bool primary = false;  // the one the system names its primary monitor
    bool operator==(const Monitor&) const = default;
};

class WebviewWindow {
public:
    virtual ~WebviewWindow() = default;

    virtual const std::string& label() const = 0;

    // Whether the window has closed: every operation then fails. A command that fails for this is
    // one that a close came together with, which is no fault.
    virtual bool is_closed() const = 0;

    // The web view. Scripts are handed to the engine and not awaited; an error only when the
    // request cannot be delivered.
    virtual Result<void> eval(std::string_view script) = 0;
    virtual Result<void> set_zoom(double factor) = 0;
    // The address the web view shows, read as the engine reads it; one that the reader cannot
    // read is kept verbatim. An error when the web view shows no page.
    virtual Result<Url> url() = 0;

    // Window state, read from the window itself.
    virtual Result<bool> is_fullscreen() = 0;
    virtual Result<void> set_fullscreen(bool on) = 0;
    virtual Result<bool> is_always_on_top() = 0;
    virtual Result<void> set_always_on_top(bool on) = 0;
    virtual Result<bool> is_maximized() = 0;
    virtual Result<bool> is_minimized() = 0;
    virtual Result<bool> is_visible() = 0;
    virtual Result<bool> is_decorated() = 0;
    virtual Result<bool> is_focused() = 0;
    // Whether the window takes input.
    virtual Result<bool> is_enabled() = 0;
    virtual Result<bool> is_resizable() = 0;
    virtual Result<bool> is_maximizable() = 0;
    virtual Result<bool> is_minimizable() = 0;
    virtual Result<bool> is_closable() = 0;
    // The theme the window is drawn in.
    virtual Result<Theme> theme() = 0;

    // Geometry in physical pixels, positions on the screen. The inner area is the web view's;
    // the outer one is the frame's, the window manager's decorations included.
    virtual Result<PhysicalSize> inner_size() = 0;
    virtual Result<PhysicalPosition> inner_position() = 0;
    virtual Result<PhysicalSize> outer_size() = 0;
    virtual Result<PhysicalPosition> outer_position() = 0;
    virtual Result<double> scale_factor() = 0;
    // The pointer on the screen of the window.
    virtual Result<PhysicalPosition> cursor_position() = 0;
    // The web view's place in the window's content area (below the menu bar).
    virtual Result<PhysicalPosition> webview_position() = 0;
    // Opens the web view's inspector, or closes it when it is open; an error when the web view
    // has no inspector.
    virtual Result<void> toggle_devtools() = 0;

    // Asks for `state` on or off without waiting: `done` runs once the window reports the change
    // (before this returns when there is nothing to wait for), or once the setters' wait would have
    // given up (the change may still come), or with an error. Nothing is waited for either where
    // the window manager says it will not carry the request out for the window as it is: openbox
    // neither maximizes nor unmaximizes a fullscreen window, which reads as not maximized until it
    // leaves fullscreen in the state it entered it. A window carries out its requests one at a
    // time in the order made; each state setter is such a request and a wait for it.
    virtual void request_state(WindowState state, bool on, std::function<void(Result<void>)> done) = 0;

    virtual Result<void> set_decorations(bool on) = 0;
    virtual Result<void> set_outer_position(PhysicalPosition position) = 0;
    virtual Result<void> set_inner_size(PhysicalSize size) = 0;
    virtual Result<void> maximize() = 0;
    virtual Result<void> unmaximize() = 0;
    virtual Result<void> minimize() = 0;
    // A window shown without a focused widget keeps the keyboard focus on itself, not on the
    // page, until a click into the page or the page's focus() takes it.
    virtual Result<void> show() = 0;
    // Shows the window and gives it the keyboard focus.
    virtual Result<void> set_focus() = 0;
    virtual Result<void> close() = 0;
    virtual Result<std::string> title() = 0;
};

}  // namespace shell
