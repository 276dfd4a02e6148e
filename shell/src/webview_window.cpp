// Web-view windows on GTK and WebKitGTK: a GtkWindow holding the application menu bar and one
// WebKitWebView, its operations in physical pixels, and the window events the components track.
#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime.hpp"
#include "shell/assets.hpp"
#include "shell/log.hpp"
#include "shell/webview_window.hpp"
#include "webview_window_gtk.hpp"
#include "x11_state.hpp"

namespace shell {

namespace detail {
namespace {

constexpr std::string_view kTarget = "shell::window";

// How long a setter of the window's state (fullscreen, keep-above, maximized, minimized) waits for
// the window manager to report the change before it returns anyway.
constexpr guint kStateWaitMs = 500;
// How often a change under way looks whether the window manager has applied it.
constexpr guint kStatePollMs = 10;

// The state setters' waits that run now, one inside another, and the most that ever did.
int g_state_waits = 0;
int g_deepest_state_waits = 0;

// How long a closed window waits at most for the web engine to finish a page's fullscreen change
// before its web view is destroyed all the same. It only ends a wait that would never end (a page
// that stopped drawing); a busy machine finishes well within it.
constexpr guint kEngineSettleBoundMs = 10'000;
// How often a closed window that waits for the engine draws its web view, which the engine needs
// to go on producing frames once the window is off the screen.
constexpr guint kWithdrawnDrawMs = 16;

// The isolated script world of the shell's own page scripts, which the page cannot reach.
constexpr const char* kShellWorld = "shell-focus";

// X11 carries window sizes and positions in 16 bits; larger values would wrap around.
constexpr double kMaxLogicalSize = 32767;
constexpr double kMinLogicalCoordinate = -32768, kMaxLogicalCoordinate = 32767;

bool on_wayland(GtkWidget* widget) { return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(widget)); }

class GtkWebviewWindow final : public WebviewWindow, public std::enable_shared_from_this<GtkWebviewWindow> {
public:
    GtkWebviewWindow(Runtime& runtime, std::string label) : runtime_(runtime), label_(std::move(label)) {}

    ~GtkWebviewWindow() override {
        // Only a window that never made it into the registry dies before its widgets.
        if (window_ != nullptr) {
            if (webview_ != nullptr) g_signal_handlers_disconnect_by_data(webview_, this);
            g_signal_handlers_disconnect_by_data(window_, this);
            gtk_widget_destroy(GTK_WIDGET(window_));
        }
    }

    GtkWindow* window() const { return window_; }
    WebKitWebView* webview() const { return webview_; }

    // Creates the web view with its page scripts and begins loading `address` first, so that the
    // web process starts while the window and the menu bar are made; nothing is shown yet.
    void create(int width, int height, std::optional<std::pair<int, int>> min_size, const std::string& title,
                const std::vector<std::string>& scripts, const std::string& address) {
        content_ = webkit_user_content_manager_new();
        webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", runtime_.web_context(),
                                                "user-content-manager", content_, nullptr));
        g_object_unref(content_);  // the web view holds it
        g_signal_connect(webview_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
        // A page's fullscreen request (the Fullscreen API) is left to the web view, which
        // switches this window's fullscreen state, and leaves the page's fullscreen when the
        // window leaves its own.
        g_signal_connect(webview_, "enter-fullscreen", G_CALLBACK(on_page_fullscreen_start), this);
        watch_page_focus();
        watch_page_fullscreen();
        // The bridge and the scripts run at the start of every document, the first one included.
        attach_bridge(runtime_, webview_, content_, label_);
        for (const auto& source : scripts) {
            WebKitUserScript* script =
                webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(content_, script);
            webkit_user_script_unref(script);
        }
        webkit_web_view_load_uri(webview_, address.c_str());

        window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_window_set_title(window_, title.c_str());
        // First of the window's key handlers, so that it sees every key before the menu's
        // shortcuts can.
        g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
        g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
        g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
        g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_container_add(GTK_CONTAINER(window_), box);
        menubar_ = attach_app_menu(runtime_, window_);
        if (menubar_ != nullptr) gtk_box_pack_start(GTK_BOX(box), menubar_, FALSE, FALSE, 0);

        gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(webview_), TRUE, TRUE, 0);
        // The minimum is the web view's: the window adds the menu bar to it.
        if (min_size) gtk_widget_set_size_request(GTK_WIDGET(webview_), min_size->first, min_size->second);
        gtk_widget_show_all(box);

        // The inner size is the web view's area: the menu bar counts with the frame.
        gtk_window_set_default_size(window_, width, height + menubar_height());
        gtk_widget_realize(GTK_WIDGET(window_));
    }

    void set_registered() { registered_ = true; }

    // WebviewWindow

    const std::string& label() const override { return label_; }

    bool is_closed() const override { return window_ == nullptr; }

    Result<void> eval(std::string_view script) override {
        if (webview_ == nullptr) return closed();
        webkit_web_view_evaluate_javascript(webview_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        return {};
    }

    Result<void> set_zoom(double factor) override {
        if (webview_ == nullptr) return closed();
        if (!std::isfinite(factor) || factor <= 0) {
            log::warn(kTarget, "the web view refused the zoom factor {}", factor);
            return {};
        }
        webkit_web_view_set_zoom_level(webview_, factor);
        return {};
    }

    Result<Url> url() override {
        if (webview_ == nullptr) return closed();
        const gchar* uri = webkit_web_view_get_uri(webview_);
        if (uri == nullptr || *uri == '\0') return fail("the web view shows no page");
        // The engine has read the address by the same rules already; one that the reader cannot
        // take apart (a host that needs IDNA processing) stays as the engine wrote it.
        auto read = Url::parse(uri);
        if (read) return read;
        log::debug(kTarget, "the page address is kept as the engine wrote it: {}", read.error());
        return Url::verbatim(uri);
    }

    Result<bool> is_fullscreen() override { return state(GDK_WINDOW_STATE_FULLSCREEN); }
    Result<void> set_fullscreen(bool on) override { return set_state(WindowState::Fullscreen, on); }

    Result<bool> is_always_on_top() override {
        if (window_ == nullptr) return closed();
        if (auto above = x11_kept_above(GTK_WIDGET(window_))) return *above;
        return state(GDK_WINDOW_STATE_ABOVE);
    }
    Result<void> set_always_on_top(bool on) override { return set_state(WindowState::AlwaysOnTop, on); }

    Result<bool> is_maximized() override { return state(GDK_WINDOW_STATE_MAXIMIZED); }
    Result<bool> is_minimized() override { return state(GDK_WINDOW_STATE_ICONIFIED); }

    Result<bool> is_visible() override {
        if (window_ == nullptr) return closed();
        return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_)));
    }

    Result<bool> is_decorated() override {
        if (window_ == nullptr) return closed();
        return static_cast<bool>(gtk_window_get_decorated(window_));
    }

    Result<bool> is_focused() override {
        if (window_ == nullptr) return closed();
        return static_cast<bool>(gtk_window_is_active(window_));
    }

    Result<bool> is_enabled() override {
        if (window_ == nullptr) return closed();
        return static_cast<bool>(gtk_widget_is_sensitive(GTK_WIDGET(window_)));
    }

    Result<bool> is_resizable() override {
        if (window_ == nullptr) return closed();
        return static_cast<bool>(gtk_window_get_resizable(window_));
    }

    // GTK has no switch of its own for maximizing: the window manager maximizes a window exactly
    // when it may be resized.
    Result<bool> is_maximizable() override { return is_resizable(); }

    // Only the window manager's functions hint could take minimizing away, and the shell never
    // sets it (GDK cannot read it back either).
    Result<bool> is_minimizable() override {
        if (window_ == nullptr) return closed();
        return true;
    }

    Result<bool> is_closable() override {
        if (window_ == nullptr) return closed();
        return static_cast<bool>(gtk_window_get_deletable(window_));
    }

    Result<Theme> theme() override {
        if (window_ == nullptr) return closed();
        GtkSettings* settings = gtk_settings_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(window_)));
        gboolean prefer_dark = FALSE;
        gchar* name = nullptr;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
        // GTK_THEME ("Name" or "Name:variant") replaces the configured theme.
        const gchar* forced = g_getenv("GTK_THEME");
        const std::string theme = forced != nullptr ? forced : (name != nullptr ? name : "");
        g_free(name);
        const bool dark = prefer_dark || theme.ends_with("-dark") || theme.ends_with(":dark");
        return dark ? Theme::Dark : Theme::Light;
    }

    Result<PhysicalSize> inner_size() override {
        if (window_ == nullptr) return closed();
        const auto logical = inner_logical();
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        return PhysicalSize{static_cast<std::uint32_t>(logical.first * scale),
                            static_cast<std::uint32_t>(logical.second * scale)};
    }

    Result<PhysicalPosition> outer_position() override {
        if (window_ == nullptr) return closed();
        if (on_wayland(GTK_WIDGET(window_))) return fail("a window's position is not known on Wayland");
        int x = 0, y = 0;
        gtk_window_get_position(window_, &x, &y);
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        return PhysicalPosition{x * scale, y * scale};
    }

    Result<double> scale_factor() override {
        if (window_ == nullptr) return closed();
        return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
    }

    Result<PhysicalPosition> inner_position() override {
        auto origin = content_origin();
        if (!origin) return std::unexpected(origin.error());
        auto offset = webview_offset();
        if (!offset) return std::unexpected(offset.error());
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        return PhysicalPosition{(origin->first + offset->first) * scale, (origin->second + offset->second) * scale};
    }

    Result<PhysicalSize> outer_size() override {
        if (window_ == nullptr) return closed();
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
        if (gdk == nullptr) return fail("the window \"{}\" has no native window", label_);
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk, &frame);
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        return PhysicalSize{static_cast<std::uint32_t>(std::max(frame.width, 0) * scale),
                            static_cast<std::uint32_t>(std::max(frame.height, 0) * scale)};
    }

    Result<PhysicalPosition> cursor_position() override {
        if (window_ == nullptr) return closed();
        if (on_wayland(GTK_WIDGET(window_))) return fail("the cursor's position on the screen is not known on Wayland");
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
        GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
        if (pointer == nullptr) return fail("the display has no pointer");
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        return PhysicalPosition{x * scale, y * scale};
    }

    Result<PhysicalPosition> webview_position() override {
        auto offset = webview_offset();
        if (!offset) return std::unexpected(offset.error());
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        return PhysicalPosition{offset->first * scale, offset->second * scale};
    }

    Result<void> toggle_devtools() override {
        if (webview_ == nullptr) return closed();
        if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(webview_))) {
            return fail("the web view of window \"{}\" has no inspector: the developer extras are off", label_);
        }
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(webview_);
        // The inspector has a web view of its own while it is open.
        if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
            webkit_web_inspector_close(inspector);
        } else {
            webkit_web_inspector_show(inspector);
        }
        return {};
    }

    Result<void> set_decorations(bool on) override {
        if (window_ == nullptr) return closed();
        gtk_window_set_decorated(window_, on);
        return {};
    }

    Result<void> set_outer_position(PhysicalPosition position) override {
        if (window_ == nullptr) return closed();
        if (on_wayland(GTK_WIDGET(window_))) return fail("a window cannot be placed on Wayland");
        const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        const double x = std::round(position.x / scale), y = std::round(position.y / scale);
        if (x < kMinLogicalCoordinate || x > kMaxLogicalCoordinate || y < kMinLogicalCoordinate ||
            y > kMaxLogicalCoordinate) {
            return fail("the position {},{} is outside the screen's coordinate range", position.x, position.y);
        }
        gtk_window_move(window_, static_cast<int>(x), static_cast<int>(y));
        return {};
    }

    Result<void> set_inner_size(PhysicalSize size) override {
        if (window_ == nullptr) return closed();
        const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        const double width = std::round(size.width / scale), height = std::round(size.height / scale);
        if (width < 1 || height < 1 || width > kMaxLogicalSize || height + menubar_height() > kMaxLogicalSize) {
            return fail("the inner size {}x{} is out of range", size.width, size.height);
        }
        gtk_window_resize(window_, static_cast<int>(width), static_cast<int>(height) + menubar_height());
        return {};
    }

    Result<void> maximize() override { return set_state(WindowState::Maximized, true); }
    Result<void> unmaximize() override { return set_state(WindowState::Maximized, false); }
    Result<void> minimize() override { return set_state(WindowState::Minimized, true); }

    void request_state(WindowState state, bool on, std::function<void(Result<void>)> done) override {
        if (window_ == nullptr) return done(closed());
        requests_.push_back(StateRequest{state, on, std::move(done)});
        start_requests();
    }

    Result<void> show() override {
        if (window_ == nullptr) return closed();
        // Showing a window that has no focus widget focuses the first widget that takes the
        // focus, the web view. The window keeps the keyboard focus on itself instead, so that the
        // menu's shortcuts act until the page takes it.
        const bool unfocused = gtk_window_get_focus(window_) == nullptr;
        gtk_widget_show(GTK_WIDGET(window_));
        if (unfocused) gtk_window_set_focus(window_, nullptr);
        return {};
    }

    Result<void> set_focus() override {
        if (auto shown = show(); !shown) return shown;
        gtk_window_present_with_time(window_, gtk_get_current_event_time());
        return {};
    }

    Result<void> close() override {
        if (window_ == nullptr) return closed();
        // As if the user had closed it: the close request, then the window goes.
        gtk_window_close(window_);
        return {};
    }

    Result<std::string> title() override {
        if (window_ == nullptr) return closed();
        const gchar* text = gtk_window_get_title(window_);
        return std::string(text != nullptr ? text : "");
    }

private:
    std::unexpected<Error> closed() const { return fail("the window \"{}\" is closed", label_); }

    int menubar_height() const {
        if (menubar_ == nullptr || !gtk_widget_get_visible(menubar_)) return 0;
        if (gtk_widget_get_mapped(menubar_)) return gtk_widget_get_allocated_height(menubar_);
        int natural = 0;
        gtk_widget_get_preferred_height(menubar_, nullptr, &natural);
        return natural;
    }

    // The top left corner of the window's content area on the screen, in logical pixels.
    Result<std::pair<int, int>> content_origin() const {
        if (window_ == nullptr) return closed();
        if (on_wayland(GTK_WIDGET(window_))) return fail("a window's position is not known on Wayland");
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
        if (gdk == nullptr) return fail("the window \"{}\" has no native window", label_);
        int x = 0, y = 0;
        gdk_window_get_origin(gdk, &x, &y);
        return std::pair{x, y};
    }

    // The web view's top left corner in the window's content area, in logical pixels.
    Result<std::pair<int, int>> webview_offset() const {
        if (window_ == nullptr || webview_ == nullptr) return closed();
        int x = 0, y = 0;
        if (!gtk_widget_translate_coordinates(GTK_WIDGET(webview_), GTK_WIDGET(window_), 0, 0, &x, &y)) {
            return fail("the web view of window \"{}\" has no place yet", label_);
        }
        return std::pair{x, y};
    }

    // The web view's area in logical pixels: the window's content less the menu bar.
    std::pair<int, int> inner_logical() const {
        int width = 0, height = 0;
        gtk_window_get_size(window_, &width, &height);
        return {std::max(width, 0), std::max(height - menubar_height(), 0)};
    }

    Result<bool> state(GdkWindowState flag) const {
        if (window_ == nullptr) return closed();
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
        if (gdk == nullptr) return fail("the window \"{}\" has no native window", label_);
        return (gdk_window_get_state(gdk) & flag) != 0;
    }

    struct StateRequest {
        WindowState state;
        bool on;
        std::function<void(Result<void>)> done;
    };

    bool reached(WindowState state, bool on) {
        Result<bool> now = false;
        switch (state) {
            case WindowState::Fullscreen: now = is_fullscreen(); break;
            case WindowState::AlwaysOnTop: now = is_always_on_top(); break;
            case WindowState::Maximized: now = is_maximized(); break;
            case WindowState::Minimized: now = is_minimized(); break;
        }
        return now && *now == on;
    }

    // Whether the window manager will not carry out the request for the window as it is now, so
    // that waiting for it would only run out the bound: maximizing or unmaximizing a window that
    // it does not let be maximized at present (openbox, while the window is fullscreen: it keeps
    // reporting it as not maximized, and the window leaves fullscreen as it entered it). The
    // request has been made all the same.
    bool refused(WindowState state) const {
        return state == WindowState::Maximized && x11_allows_maximize(GTK_WIDGET(window_)) == false;
    }

    // The window manager applies a state change asynchronously. While the window is mapped, the
    // request at the front stays there (looked at every few milliseconds, for a bounded time)
    // until the window reports the new state, so that a getter called after `done` reads it back.
    // An unmapped window takes the state when it is mapped; GDK reports it at once. A request that
    // the window manager refuses for the window as it is now is answered at once too.
    void start_requests() {
        if (starting_ || poll_ != 0) return;  // the loop below, or a request under way, goes on
        starting_ = true;
        while (!requests_.empty() && poll_ == 0 && window_ != nullptr) {
            const WindowState state = requests_.front().state;
            const bool on = requests_.front().on;
            switch (state) {
                case WindowState::Fullscreen:
                    on ? gtk_window_fullscreen(window_) : gtk_window_unfullscreen(window_);
                    break;
                case WindowState::AlwaysOnTop: gtk_window_set_keep_above(window_, on); break;
                case WindowState::Maximized: on ? gtk_window_maximize(window_) : gtk_window_unmaximize(window_); break;
                case WindowState::Minimized: on ? gtk_window_iconify(window_) : gtk_window_deiconify(window_); break;
            }
            if (window_ == nullptr) break;
            if (!gtk_widget_get_mapped(GTK_WIDGET(window_)) || reached(state, on)) {
                finish_request();
                continue;
            }
            if (refused(state)) {
                log::debug(kTarget, "the window manager does not {} the window \"{}\" as it is now",
                           on ? "maximize" : "unmaximize", label_);
                finish_request();
                continue;
            }
            deadline_ = g_get_monotonic_time() + gint64{kStateWaitMs} * 1000;
            poll_ = g_timeout_add_full(G_PRIORITY_DEFAULT, kStatePollMs, on_state_poll,
                                       new std::weak_ptr<GtkWebviewWindow>(weak_from_this()),
                                       [](gpointer weak) { delete static_cast<std::weak_ptr<GtkWebviewWindow>*>(weak); });
        }
        starting_ = false;
    }

    void finish_request(Result<void> result = {}) {
        auto done = std::move(requests_.front().done);
        requests_.pop_front();
        done(std::move(result));
    }

    static gboolean on_state_poll(gpointer data) {
        auto self = static_cast<std::weak_ptr<GtkWebviewWindow>*>(data)->lock();
        if (!self || self->requests_.empty()) return G_SOURCE_REMOVE;
        const StateRequest& front = self->requests_.front();
        const bool applied = self->reached(front.state, front.on);
        if (!applied && g_get_monotonic_time() < self->deadline_) return G_SOURCE_CONTINUE;
        if (!applied) log::debug(kTarget, "the window manager did not apply the state change in time");
        self->poll_ = 0;
        self->finish_request();
        self->start_requests();
        return G_SOURCE_REMOVE;
    }

    // A closed window answers what it was still asked.
    void drop_requests() {
        if (poll_ != 0) g_source_remove(poll_);
        poll_ = 0;
        auto pending = std::move(requests_);
        requests_.clear();
        for (auto& request : pending) request.done(closed());
    }

    // A request and a wait for it on the main loop. Only one such wait runs at a time: a setter
    // called from a handler that the wait runs asks for its change and returns without waiting.
    Result<void> set_state(WindowState state, bool on) {
        if (window_ == nullptr) return closed();
        auto keep = shared_from_this();  // the wait may close the window
        auto result = std::make_shared<std::optional<Result<void>>>();
        request_state(state, on, [result](Result<void> r) { *result = std::move(r); });
        if (!*result && g_state_waits == 0) {
            g_deepest_state_waits = std::max(g_deepest_state_waits, ++g_state_waits);
            while (!*result) g_main_context_iteration(nullptr, TRUE);
            --g_state_waits;
        }
        return result->value_or(Result<void>{});
    }

    void report_geometry(int width, int height) {
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        const PhysicalSize size{static_cast<std::uint32_t>(std::max(width, 0) * scale),
                                static_cast<std::uint32_t>(std::max(height - menubar_height(), 0) * scale)};
        const std::optional<PhysicalPosition> position =
            on_wayland(GTK_WIDGET(window_)) ? std::nullopt : std::optional(*outer_position());
        if (position && position != last_position_) {
            last_position_ = position;
            runtime_.window_event(WindowEvent{WindowEvent::Kind::Moved, label_, *position, {}});
        }
        if (size != last_size_) {
            last_size_ = size;
            runtime_.window_event(WindowEvent{WindowEvent::Kind::Resized, label_, {}, size});
        }
    }

    static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
        auto* self = static_cast<GtkWebviewWindow*>(data);
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget));
        GtkWidget* view = GTK_WIDGET(self->webview_);
        if (focus == nullptr || view == nullptr || (focus != view && !gtk_widget_is_ancestor(focus, view))) {
            return FALSE;  // the native window has the focus: the accelerators apply
        }
        // Keys typed into the page belong to the page, shortcuts without a modifier included.
        // WebKit hands a key that the page left unused (no default action, nothing typed, no
        // preventDefault) back to the window once, and the web view lets that second delivery
        // pass. Only then may a shortcut with Ctrl still reach the menu; a bare key never does.
        if (gtk_window_propagate_key_event(GTK_WINDOW(widget), event)) return TRUE;
        if ((event->state & GDK_CONTROL_MASK) != 0) gtk_window_activate_key(GTK_WINDOW(widget), event);
        return TRUE;
    }

    // A page that focuses one of its elements (a script's focus(), a field focused on load, the
    // search command's script) takes the keyboard focus from the window, as a click into it
    // does; the engine itself moves it only on a click or window.focus(). A script of the
    // shell's own, in a world the page cannot reach, tells the window while the page does not
    // have the focus yet.
    void watch_page_focus() {
        static constexpr std::string_view kHandler = "pageFocused";
        const std::string script = fmt::format(
            "addEventListener('focusin', () => {{ if (!document.hasFocus()) "
            "webkit.messageHandlers.{}.postMessage(0); }}, true);",
            kHandler);
        // The web view is the handler's data: the connection ends with it.
        const std::string signal = fmt::format("script-message-received::{}", kHandler);
        g_signal_connect_object(content_, signal.c_str(), G_CALLBACK(on_page_focused), webview_, GConnectFlags{});
        add_shell_script(kHandler, script);
    }

    // Runs `script` at the start of every document in the shell's own world, where it may post to
    // the message handler `handler`.
    void add_shell_script(std::string_view handler, const std::string& script) {
        webkit_user_content_manager_register_script_message_handler_in_world(content_, std::string(handler).c_str(),
                                                                             kShellWorld);
        WebKitUserScript* user_script =
            webkit_user_script_new_for_world(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kShellWorld, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, user_script);
        webkit_user_script_unref(user_script);
    }

    static void on_page_focused(WebKitUserContentManager*, gpointer, gpointer view) {
        if (!gtk_widget_is_focus(GTK_WIDGET(view))) gtk_widget_grab_focus(GTK_WIDGET(view));
    }

    // Entering a page's fullscreen, the engine waits for the page's next frame (WebKitGTK's
    // "next presentation update") and then calls back into the web view; destroyed before that
    // answer comes, the web view leaves the engine a null view to call, which crashes the process.
    // The wait starts when the web process reports that the page took the fullscreen, before the
    // page sees its fullscreenchange event. So once the page has seen that event (or the change
    // failed, or it ended at once) and then drawn two more frames, the answer, which the engine
    // sends while finishing the first of those frames, has arrived.
    void watch_page_fullscreen() {
        static constexpr std::string_view kHandler = "pageFullscreenChanged";
        const std::string script = fmt::format(
            "for (const type of ['fullscreenchange', 'fullscreenerror']) document.addEventListener(type, () => "
            "webkit.messageHandlers.{}.postMessage(0), true);",
            kHandler);
        const std::string signal = fmt::format("script-message-received::{}", kHandler);
        g_signal_connect_data(content_, signal.c_str(), G_CALLBACK(on_page_fullscreen_changed),
                              new std::weak_ptr<GtkWebviewWindow>(weak_from_this()), delete_weak, GConnectFlags{});
        add_shell_script(kHandler, script);
    }

    static void delete_weak(gpointer weak, GClosure*) { delete static_cast<std::weak_ptr<GtkWebviewWindow>*>(weak); }

    static gboolean on_page_fullscreen_start(WebKitWebView*, gpointer data) {
        ++static_cast<GtkWebviewWindow*>(data)->fullscreen_entries_;
        return FALSE;
    }

    static void on_page_fullscreen_changed(WebKitUserContentManager*, gpointer, gpointer data) {
        auto self = static_cast<std::weak_ptr<GtkWebviewWindow>*>(data)->lock();
        if (!self || self->webview_ == nullptr || !self->engine_busy()) return;
        struct Fence {
            std::weak_ptr<GtkWebviewWindow> window;
            unsigned entries;  // the entries that had begun when the page saw the event
        };
        webkit_web_view_call_async_javascript_function(
            self->webview_,
            "await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)));", -1, nullptr,
            kShellWorld, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Fence> fence(static_cast<Fence*>(data));
                GError* error = nullptr;
                JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (value != nullptr) g_object_unref(value);
                const bool drawn = error == nullptr;
                g_clear_error(&error);
                auto window = fence->window.lock();
                if (!window || !drawn) return;
                window->settled_entries_ = std::max(window->settled_entries_, fence->entries);
            },
            new Fence{self, self->fullscreen_entries_});
    }

    bool engine_busy() const { return settled_entries_ < fullscreen_entries_; }

    // A closed window leaves the screen at once. While the engine is still busy with a page's
    // fullscreen change its web view stays alive, and is drawn off the screen so that the page
    // goes on producing frames, until the engine is done. The window is destroyed from the
    // drawing's timer, outside any of the engine's own callbacks.
    void withdraw() {
        closing_ = true;
        withdrawn_at_ = g_get_monotonic_time();
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) gdk_window_hide(gdk);
        const auto draw = [](gpointer weak) -> gboolean {
            auto self = static_cast<std::weak_ptr<GtkWebviewWindow>*>(weak)->lock();
            if (!self || self->webview_ == nullptr) return G_SOURCE_REMOVE;
            if (!self->engine_busy()) {
                self->draw_ = 0;
                self->finish_close();
                return G_SOURCE_REMOVE;
            }
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
            cairo_t* cr = cairo_create(surface);
            gtk_widget_draw(GTK_WIDGET(self->webview_), cr);
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
            return G_SOURCE_CONTINUE;
        };
        const auto bound = [](gpointer weak) -> gboolean {
            auto self = static_cast<std::weak_ptr<GtkWebviewWindow>*>(weak)->lock();
            if (!self || self->window_ == nullptr) return G_SOURCE_REMOVE;
            self->bound_ = 0;
            log::warn(kTarget, "the web engine did not finish the page's fullscreen change of window \"{}\" in time; "
                               "the window is destroyed all the same", self->label_);
            self->finish_close();
            return G_SOURCE_REMOVE;
        };
        const auto weak = [this] { return new std::weak_ptr<GtkWebviewWindow>(weak_from_this()); };
        const auto release = [](gpointer weak) { delete static_cast<std::weak_ptr<GtkWebviewWindow>*>(weak); };
        draw_ = g_timeout_add_full(G_PRIORITY_DEFAULT, kWithdrawnDrawMs, draw, weak(), release);
        bound_ = g_timeout_add_full(G_PRIORITY_DEFAULT, kEngineSettleBoundMs, bound, weak(), release);
    }

    void finish_close() {
        if (window_ == nullptr) return;
        log::debug(kTarget, "the window \"{}\" waited {} ms off the screen for the web engine", label_,
                   (g_get_monotonic_time() - withdrawn_at_) / 1000);
        gtk_widget_destroy(GTK_WIDGET(window_));
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* self = static_cast<GtkWebviewWindow*>(data);
        auto keep = self->shared_from_this();
        if (self->closing_) return TRUE;  // already on its way
        if (self->registered_) {
            self->runtime_.window_event(WindowEvent{WindowEvent::Kind::CloseRequested, self->label_, {}, {}});
        }
        if (!self->engine_busy()) return FALSE;  // the window goes now
        self->withdraw();
        return TRUE;
    }

    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
        auto* self = static_cast<GtkWebviewWindow*>(data);
        if (self->registered_) self->report_geometry(event->width, event->height);
        return FALSE;
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        auto* self = static_cast<GtkWebviewWindow*>(data);
        auto keep = self->shared_from_this();  // the registry may hold the last reference
        for (guint* source : {&self->draw_, &self->bound_}) {
            if (*source != 0) g_source_remove(*source);
            *source = 0;
        }
        self->window_ = nullptr;
        self->webview_ = nullptr;
        self->menubar_ = nullptr;
        self->content_ = nullptr;
        self->drop_requests();
        if (!self->registered_) return;
        self->registered_ = false;
        self->runtime_.window_event(WindowEvent{WindowEvent::Kind::Destroyed, self->label_, {}, {}});
        self->runtime_.remove_window(self->label_);
    }

    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* self = static_cast<GtkWebviewWindow*>(data);
        log::warn(kTarget, "the web process of window \"{}\" ended ({})", self->label_,
                  reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory or terminated");
        // The engine has given up what it still waited for from that process.
        self->settled_entries_ = self->fullscreen_entries_;
    }

    Runtime& runtime_;
    std::string label_;
    GtkWindow* window_ = nullptr;
    GtkWidget* menubar_ = nullptr;
    WebKitWebView* webview_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    bool registered_ = false;
    unsigned fullscreen_entries_ = 0;  // the page fullscreen entries the engine began
    unsigned settled_entries_ = 0;     // of those, the ones it is known to be done with
    bool closing_ = false;
    guint draw_ = 0;   // draws the web view of a closed window that waits for the engine
    guint bound_ = 0;  // ends that wait
    gint64 withdrawn_at_ = 0;  // monotonic, microseconds
    std::optional<PhysicalPosition> last_position_;
    std::optional<PhysicalSize> last_size_;
    std::deque<StateRequest> requests_;  // the front one is under way
    guint poll_ = 0;                     // looks at the request under way
    gint64 deadline_ = 0;                // monotonic, microseconds
    bool starting_ = false;
};

// A logical size given to the builder as a whole number of pixels, or nothing when it is unusable.
std::optional<int> logical_pixels(double value) {
    if (!std::isfinite(value) || value < 1 || value > kMaxLogicalSize) return std::nullopt;
    return static_cast<int>(std::lround(value));
}

}  // namespace

GtkWindow* native_window(WebviewWindow& window) {
    auto* gtk = dynamic_cast<GtkWebviewWindow*>(&window);
    return gtk != nullptr ? gtk->window() : nullptr;
}

WebKitWebView* native_webview(WebviewWindow& window) {
    auto* gtk = dynamic_cast<GtkWebviewWindow*>(&window);
    return gtk != nullptr ? gtk->webview() : nullptr;
}

namespace testing {
int deepest_state_wait() { return g_deepest_state_waits; }
void reset_deepest_state_wait() { g_deepest_state_waits = g_state_waits; }
}  // namespace testing

}  // namespace detail

WebviewWindowBuilder::WebviewWindowBuilder(AppHandle& app, std::string label, WebviewUrl url)
    : app_(app), label_(std::move(label)), url_(std::move(url)) {}

WebviewWindowBuilder& WebviewWindowBuilder::title(std::string title) {
    title_ = std::move(title);
    return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::inner_size(double width, double height) {
    width_ = width;
    height_ = height;
    return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::min_inner_size(double width, double height) {
    min_size_ = {width, height};
    return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::theme(Theme theme) {
    theme_ = theme;
    return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::initialization_script(std::string script) {
    scripts_.push_back(std::move(script));
    return *this;
}

Result<std::shared_ptr<WebviewWindow>> WebviewWindowBuilder::build() {
    auto& runtime = detail::Runtime::from(app_);
    if (runtime.get_webview_window(label_)) return fail("a window with the label \"{}\" already exists", label_);
    const auto width = detail::logical_pixels(width_), height = detail::logical_pixels(height_);
    if (!width || !height) return fail("window \"{}\": invalid inner size {}x{}", label_, width_, height_);
    std::optional<std::pair<int, int>> min_size;
    if (min_size_) {
        const auto min_width = detail::logical_pixels(min_size_->first);
        const auto min_height = detail::logical_pixels(min_size_->second);
        if (!min_width || !min_height) {
            return fail("window \"{}\": invalid minimum inner size {}x{}", label_, min_size_->first,
                        min_size_->second);
        }
        min_size = {*min_width, *min_height};
    }

    if (theme_) {
        // The web engine reports the same scheme to every page: prefers-color-scheme follows it.
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     *theme_ == Theme::Dark ? TRUE : FALSE, nullptr);
    }

    std::string address = url_.url.str();
    if (url_.kind == WebviewUrl::Kind::App) {
        const std::string_view path = url_.path.starts_with('/') ? std::string_view(url_.path).substr(1) : url_.path;
        address = fmt::format("{}://{}/{}", kAppScheme, kAppHost, path);
    }
    auto window = std::make_shared<detail::GtkWebviewWindow>(runtime, label_);
    window->create(*width, *height, min_size, title_, scripts_, address);

    if (const auto& icon = runtime.context().default_window_icon) {
        const std::uint64_t bytes = std::uint64_t{icon->width} * icon->height * 4;
        if (icon->width > 0 && icon->height > 0 && icon->width <= INT_MAX / 4 && icon->height <= INT_MAX &&
            icon->rgba.size() >= bytes) {
            // The pixels are constant data that outlive the pixbuf.
            GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(const_cast<guchar*>(icon->rgba.data()), GDK_COLORSPACE_RGB,
                                                         TRUE, 8, static_cast<int>(icon->width),
                                                         static_cast<int>(icon->height),
                                                         static_cast<int>(icon->width * 4), nullptr, nullptr);
            gtk_window_set_icon(window->window(), pixbuf);
            g_object_unref(pixbuf);
        } else {
            log::warn(detail::kTarget, "the default window icon is malformed and was not set");
        }
    }

    if (auto added = runtime.add_window(window); !added) return std::unexpected(added.error());
    window->set_registered();
    // The components restore the window here; the window-state component also shows it.
    runtime.window_ready(*window);
    if (window->window() != nullptr && !gtk_widget_get_visible(GTK_WIDGET(window->window()))) {
        (void)window->show();
    }
    return std::shared_ptr<WebviewWindow>(window);
}

}  // namespace shell
