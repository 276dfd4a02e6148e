#pragma once
// The running application: GTK's main loop, the window registry, the components and the web
// engine's shared context. Main thread only.
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <webkit2/webkit2.h>

#include "shell/app.hpp"
#include "shell/builder.hpp"
#include "shell/context.hpp"

namespace shell::detail {

struct AppMenuState;

class Runtime final : public AppHandle {
public:
    Runtime(AppContext context, std::vector<std::unique_ptr<Component>> components,
            std::vector<MenuListener> menu_listeners);
    ~Runtime() override;

    // The running instance, or null before the run routine has built it.
    static Runtime* current();
    // The runtime behind an application handle; fails fast when the handle is of another kind.
    static Runtime& from(AppHandle& app);

    // AppHandle
    std::shared_ptr<WebviewWindow> get_webview_window(std::string_view label) override;
    std::vector<std::shared_ptr<WebviewWindow>> webview_windows() override;
    Result<std::vector<Monitor>> monitors() override;
    Component* component(std::string_view name) override;

    const AppContext& context() const { return context_; }

    // True on the thread that built the runtime and runs its loop.
    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

    // Initialises every component in registration order; the first failure is returned.
    Result<void> initialize_components();

    // The web engine's context shared by every web view: the profile lives in the XDG data and
    // cache folders under the application identifier.
    WebKitWebContext* web_context();

    // Window registry. When the last window is removed, the event loop ends.
    Result<void> add_window(std::shared_ptr<WebviewWindow> window);
    void remove_window(std::string_view label);
    // Runs the components' window-ready hooks; called inside a window's build.
    void window_ready(WebviewWindow& window);
    void window_event(const WindowEvent& event);

    // Queues a menu event; the listeners get it on a later turn of the main loop.
    void deliver_menu_event(std::string id);

    // Runs the loop until the last window is gone, then sends the exit notice.
    void run_loop(SetupHook setup);

    // The menu component's state: the application-wide menu and the windows that show it.
    std::shared_ptr<AppMenuState>& app_menu_state() { return app_menu_state_; }

private:
    AppContext context_;
    std::vector<std::unique_ptr<Component>> components_;
    std::vector<MenuListener> menu_listeners_;
    std::vector<std::shared_ptr<WebviewWindow>> windows_;
    WebKitWebContext* web_context_ = nullptr;
    bool quitting_ = false;
    std::thread::id main_thread_ = std::this_thread::get_id();
    std::shared_ptr<AppMenuState> app_menu_state_;
    std::deque<MenuEvent> pending_menu_events_;
    bool dispatching_menu_event_ = false;
};

// Extension points of the web engine binding, each implemented by its own component file.
// Registers the application's own scheme on the shared web context.
void register_app_scheme(Runtime& runtime, WebKitWebContext* context);
// Adds the global script bundles and the page-script bridge to a new web view.
void attach_bridge(Runtime& runtime, WebKitWebView* webview, WebKitUserContentManager* content,
                   const std::string& window_label);

}  // namespace shell::detail

namespace shell::detail {
// The application-wide menu as a menu bar for a new window, with its shortcuts registered in an
// accelerator group of the window; null when no application-wide menu is set. Implemented by the
// menu component. Call it once per window. The window is remembered either way: a menu set later,
// or a new one, goes into it by itself as the first child of the window's content, which must be
// a vertical GtkBox (the caller packs the widget returned here at the same place). The window also
// gets a key-press-event handler for the shortcuts that GTK's accelerator groups refuse (the bare
// arrow keys); it acts only while no widget outside the menu bar has the keyboard focus, so a
// focused web view keeps those keys whatever the order of the window's handlers.
GtkWidget* attach_app_menu(Runtime& runtime, GtkWindow* window);
}  // namespace shell::detail
