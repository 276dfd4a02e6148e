/*
 * Starts and runs the shell on GTK. The Builder collects components, menu listeners, a set-up hook
 * and a host to resolve early. Its run applies the rendering choice, starts GTK, creates the
 * single Runtime, creates the web context, initialises the components, runs the main loop with the
 * hook at its first turn, and then ends the process. The Runtime keeps windows by label and quits
 * the loop when the last one goes. Menu activations are queued and delivered to the listeners from
 * idle callbacks.
 */
#include "runtime.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <gtk/gtk.h>

#include "rendering.hpp"
#include "shell/log.hpp"

namespace shell {

namespace {
constexpr std::string_view kTarget = "shell::runtime";
// Set by the Runtime constructor and read by current; cleared only if the same runtime is
// destroyed.
detail::Runtime* g_runtime = nullptr;
}  // namespace

Builder& Builder::add_component(std::unique_ptr<Component> component) {
    components_.push_back(std::move(component));
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Builder& Builder::on_menu_event(MenuListener listener) {
    menu_listeners_.push_back(std::move(listener));
    return *this;
}

Builder& Builder::prefetch_dns(std::string host) {
    prefetch_host_ = std::move(host);
    return *this;
}

// Returns only on failure; once the loop has run, the process ends here, and the builder's members
// are moved out along the way.
Error Builder::run(AppContext context) && {
    // The engine reads its rendering switch when it first starts.
    detail::apply_rendering_choice("/dev/dri");
    if (!gtk_init_check(nullptr, nullptr)) {
        return Error{"failed to initialise GTK: cannot open display"};
    }
    // The runtime lives until the process ends; it is never destroyed.
    auto* runtime = new detail::Runtime(std::move(context), std::move(components_),
                                        std::move(menu_listeners_));
    // The engine first: its network process starts and resolves the home host while the
    // components and the set-up hook do their work.
    WebKitWebContext* web_context = runtime->web_context();
    if (!prefetch_host_.empty()) webkit_web_context_prefetch_dns(web_context, prefetch_host_.c_str());
    // The first failing component stops initialisation, and the components after it are never
    // initialised.
    if (auto ok = runtime->initialize_components(); !ok) {
        return ok.error();
    }
    runtime->run_loop(std::move(setup_));
    // The loop has ended and every component has had the exit notice.
    std::fflush(nullptr);
    // _Exit skips static destructors and atexit handlers, so output buffers are flushed
    // beforehand.
    std::_Exit(0);
}

namespace detail {

Runtime::Runtime(AppContext context, std::vector<std::unique_ptr<Component>> components,
                 std::vector<MenuListener> menu_listeners)
    : context_(std::move(context)),
      components_(std::move(components)),
      menu_listeners_(std::move(menu_listeners)) {
    g_runtime = this;
}

Runtime::~Runtime() {
    if (g_runtime == this) g_runtime = nullptr;
}

Runtime* Runtime::current() { return g_runtime; }

Runtime& Runtime::from(AppHandle& app) {
    auto* runtime = dynamic_cast<Runtime*>(&app);
    if (runtime == nullptr) fail_fast("the application handle does not belong to a running shell");
    return *runtime;
}

std::shared_ptr<WebviewWindow> Runtime::get_webview_window(std::string_view label) {
    for (auto& window : windows_) {
        if (window->label() == label) return window;
    }
    return nullptr;
}

std::vector<std::shared_ptr<WebviewWindow>> Runtime::webview_windows() { return windows_; }

// GDK reports geometry in logical pixels; multiplying by the integer scale gives device pixels,
// e.g. 1920×1080 at scale 2 becomes 3840×2160, with the position scaled in the same way.
Result<std::vector<Monitor>> Runtime::monitors() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return fail("no display");
    std::vector<Monitor> out;
    const int count = gdk_display_get_n_monitors(display);
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        const int scale = gdk_monitor_get_scale_factor(monitor);
        out.push_back(Monitor{
            .position = {geometry.x * scale, geometry.y * scale},
            .size = {static_cast<std::uint32_t>(geometry.width * scale),
                     static_cast<std::uint32_t>(geometry.height * scale)},
            .scale_factor = static_cast<double>(scale),
            .primary = monitor == primary,
        });
    }
    return out;
}

Component* Runtime::component(std::string_view name) {
    for (auto& component : components_) {
        if (component->name() == name) return component.get();
    }
    return nullptr;
}

Result<void> Runtime::initialize_components() {
    for (auto& component : components_) {
        if (auto ok = component->initialize(*this); !ok) {
            return fail("failed to initialise component {}: {}", component->name(), ok.error());
        }
    }
    return {};
}

// Created on first call and cached; data and cache go under the user's data and cache folders in a
// folder named by the app identifier, and the manager reference is dropped once the context keeps
// it.
WebKitWebContext* Runtime::web_context() {
    if (web_context_ != nullptr) return web_context_;
    const std::string& id = context_.config.identifier;
    gchar* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(manager);
    // Cookies (the site's sign-in and preferences) survive restarts.
    gchar* cookie_file = g_build_filename(data_dir, "cookies.sqlite", nullptr);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                 cookie_file, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_free(cookie_file);
    g_object_unref(manager);
    g_free(data_dir);
    g_free(cache_dir);
    register_app_scheme(*this, web_context_);
    return web_context_;
}

// Labels are unique: a second window with the same label fails and is not added.
Result<void> Runtime::add_window(std::shared_ptr<WebviewWindow> window) {
    if (get_webview_window(window->label())) {
        return fail("a window with the label {} already exists", window->label());
    }
    windows_.push_back(std::move(window));
    return {};
}

void Runtime::remove_window(std::string_view label) {
    std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
    // The flag ensures gtk_main_quit runs only once, even if the set-up hook already asked to
    // quit.
    if (windows_.empty() && !quitting_) {
        quitting_ = true;
        gtk_main_quit();
    }
}

void Runtime::window_ready(WebviewWindow& window) {
    for (auto& component : components_) component->on_window_ready(*this, window);
}

void Runtime::window_event(const WindowEvent& event) {
    for (auto& component : components_) component->on_window_event(*this, event);
}

// Each event adds one idle callback, but the first one to run drains the whole queue; e.g. two
// quick activations give two callbacks, and the second finds nothing left.
void Runtime::deliver_menu_event(std::string id) {
    pending_menu_events_.push_back(MenuEvent{std::move(id)});
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* runtime = static_cast<Runtime*>(data);
            // A listener that waits on the window manager runs the loop; an event that arrives
            // meanwhile waits for it to return, so listeners never run inside one another.
            if (runtime->dispatching_menu_event_) return G_SOURCE_REMOVE;
            runtime->dispatching_menu_event_ = true;
            while (!runtime->pending_menu_events_.empty()) {
                // Each event is taken out before the listeners run, so a listener that delivers a
                // new event only appends to the queue.
                const MenuEvent event = std::move(runtime->pending_menu_events_.front());
                runtime->pending_menu_events_.pop_front();
                for (auto& listener : runtime->menu_listeners_) listener(*runtime, event);
            }
            runtime->dispatching_menu_event_ = false;
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void Runtime::run_loop(SetupHook setup) {
    struct Start {
        Runtime* runtime;
        SetupHook setup;
    };
    // The set-up hook runs at the loop's first turn.
    auto* start = new Start{this, std::move(setup)};
    // High priority, so the set-up hook runs before ordinary pending work on the loop's first
    // turn.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<Start*>(data);
            if (s->setup) {
                // A failing hook ends the process through fail_fast, with the hook's error in the
                // message.
                if (auto ok = s->setup(*s->runtime); !ok) {
                    fail_fast(fmt::format("Failed to setup app: error encountered during setup hook: {}",
                                          ok.error()));
                }
            }
            if (s->runtime->windows_.empty() && !s->runtime->quitting_) {
                // Nothing to show: end as if the last window had been closed.
                log::debug(kTarget, "the set-up hook created no window");
                s->runtime->quitting_ = true;
                gtk_main_quit();
            }
            return G_SOURCE_REMOVE;
        },
        start, [](gpointer data) { delete static_cast<Start*>(data); });
    gtk_main();
    // Runs after gtk_main returns, so each component gets the exit notice once, after the last
    // window is gone.
    for (auto& component : components_) component->on_exit(*this);
}

}  // namespace detail


}  // namespace shell
