#pragma once
// Helpers for tests on the real GTK and WebKitGTK: waiting on the main loop, running a page script
// for its value, loading a page, typing a key.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace display {

// Runs the main loop until `done` holds or `timeout` passes; whether it held. The default bound is
// generous: it only ends a test that would hang, and a busy machine may take many times longer.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    bool expired = false;
    const guint timer = g_timeout_add(
        static_cast<guint>(timeout.count()),
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    // Looks at `done` at least every 10 ms, also when nothing else happens.
    const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    if (!expired) g_source_remove(timer);
    g_source_remove(tick);
    return done();
}

// Handles whatever the main loop has ready now, without waiting.
inline void drain() {
    for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
}

// The value of `script` in the page's main frame as JSON, or the exception's message prefixed with
// "error: "; nothing when the engine did not answer in time.
inline std::optional<std::string> run_js(WebKitWebView* view, const std::string& script) {
    struct Answer {
        bool done = false;
        std::string text;
    };
    auto answer = std::make_shared<Answer>();
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Answer>> holder(static_cast<std::shared_ptr<Answer>*>(data));
            Answer& a = **holder;
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value == nullptr) {
                a.text = std::string("error: ") + (error != nullptr ? error->message : "unknown");
                g_clear_error(&error);
            } else {
                gchar* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
                a.text = json != nullptr ? json : "undefined";
                g_free(json);
                g_object_unref(value);
            }
            a.done = true;
        },
        new std::shared_ptr<Answer>(answer));
    if (!wait_until([&] { return answer->done; })) return std::nullopt;
    return answer->text;
}

// Runs a function body in the page's main frame (it may await) and gives its result as text
// (String() of the value), or the exception's message prefixed with "error: "; nothing when the
// engine did not answer in time.
inline std::optional<std::string> run_async_js(WebKitWebView* view, const std::string& body) {
    struct Answer {
        bool done = false;
        std::string text;
    };
    auto answer = std::make_shared<Answer>();
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Answer>> holder(static_cast<std::shared_ptr<Answer>*>(data));
            Answer& a = **holder;
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value == nullptr) {
                a.text = std::string("error: ") + (error != nullptr ? error->message : "unknown");
                g_clear_error(&error);
            } else {
                gchar* text = jsc_value_to_string(value);
                a.text = text;
                g_free(text);
                g_object_unref(value);
            }
            a.done = true;
        },
        new std::shared_ptr<Answer>(answer));
    if (!wait_until([&] { return answer->done; })) return std::nullopt;
    return answer->text;
}

// Loads `html` as the page at `base_uri` and waits until it has finished loading.
inline bool load_html(WebKitWebView* view, const std::string& html, const std::string& base_uri) {
    struct Watch {
        WebKitWebView* view;
        std::string uri;
        bool finished = false;
    } watch{view, base_uri};
    const gulong handler = g_signal_connect(
        view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
            auto* w = static_cast<Watch*>(data);
            // A load that was under way before this one may still report its end.
            const gchar* uri = webkit_web_view_get_uri(v);
            if (event == WEBKIT_LOAD_FINISHED && uri != nullptr && w->uri == uri) w->finished = true;
        }),
        &watch);
    webkit_web_view_load_html(view, html.c_str(), base_uri.c_str());
    const bool ok = wait_until([&] { return watch.finished; });
    g_signal_handler_disconnect(view, handler);
    return ok;
}

// How many web processes this process has started that still run. The web engine ends a page's
// web process once the page is gone; only then has it answered, or given up, every call it still
// had under way for the page.
inline int running_web_processes() {
    int count = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return -1;
    const std::string parent = std::to_string(getpid());
    while (dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // /proc/<pid>/stat: "pid (comm) state ppid ..."; the name may hold spaces and brackets.
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        std::string state, ppid;
        std::istringstream rest(line.substr(close + 1));
        rest >> state >> ppid;
        if (ppid == parent && name.starts_with("WebKitWebProces") && state != "Z") ++count;
    }
    closedir(proc);
    return count;
}

// Delivers a press and a release of `keyval` to `window` as the X server would.
inline void send_key(GtkWindow* window, guint keyval, GdkModifierType modifiers = GdkModifierType(0)) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    GdkDisplay* gdk_display = gdk_window_get_display(gdk);
    GdkKeymapKey* keys = nullptr;
    gint n_keys = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display), keyval, &keys, &n_keys);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(gdk));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = modifiers;
        event->key.keyval = keyval;
        event->key.hardware_keycode = n_keys > 0 ? keys[0].keycode : 0;
        event->key.group = n_keys > 0 ? keys[0].group : 0;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display)));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    g_free(keys);
}

}  // namespace display
