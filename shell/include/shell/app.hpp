#pragma once
// The application handle that hooks, listeners and components receive.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.hpp"
#include "shell/window.hpp"

namespace shell {

struct MenuEvent {
    std::string id;  // the identifier the item was created with
};

// Events of a tracked window, delivered to the components on the main thread.
struct WindowEvent {
    enum class Kind { CloseRequested, Moved, Resized, Destroyed };
    Kind kind;
    std::string label;
    PhysicalPosition position;  // Moved: the new outer position
    PhysicalSize size;          // Resized: the new inner size
};

class AppHandle;

// A component adds behaviour to the shell: it is initialised when the application is built and
// receives the application's events, the exit notice included.
class Component {
public:
    virtual ~Component() = default;
    virtual std::string_view name() const = 0;
    virtual Result<void> initialize(AppHandle&) { return {}; }
    // Called inside a window's build, before the build returns.
    virtual void on_window_ready(AppHandle&, WebviewWindow&) {}
    virtual void on_window_event(AppHandle&, const WindowEvent&) {}
    // The application is exiting: the event loop has ended.
    virtual void on_exit(AppHandle&) {}
};

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // The web-view window with this label, or null.
    virtual std::shared_ptr<WebviewWindow> get_webview_window(std::string_view label) = 0;
    virtual std::vector<std::shared_ptr<WebviewWindow>> webview_windows() = 0;
    // The system's monitors in the system's order, in physical pixels.
    virtual Result<std::vector<Monitor>> monitors() = 0;

    // A component registered under `name`, or null.
    virtual Component* component(std::string_view name) = 0;
    template <class T>
    T* component_as(std::string_view name) {
        return dynamic_cast<T*>(component(name));
    }
};

}  // namespace shell
