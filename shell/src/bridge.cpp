// The page-script bridge on WebKit: the global script bundles as top-frame scripts, and a script
// message handler with reply that hands each message to the endpoint. The calling window is the
// one the web view was attached for, and the page's address is the one the engine reports.
#include <string>

#include "runtime.hpp"
#include "shell/bridge.hpp"
#include "shell/log.hpp"

namespace shell::detail {

namespace {

constexpr std::string_view kTarget = "shell::bridge";

// One key for the whole process, drawn when the first web view is attached.
const std::string* process_key() {
    static const std::optional<std::string> key = [] -> std::optional<std::string> {
        auto fresh = bridge::new_key();
        if (!fresh) {
            log::error(kTarget, "the page-script bridge is off: {}", fresh.error());
            return std::nullopt;
        }
        return std::move(*fresh);
    }();
    return key ? &*key : nullptr;
}

struct Binding {
    bridge::Endpoint endpoint;
    WebKitWebView* webview;  // weak: cleared when the web view goes
    std::string label;
};

void reply_with(WebKitScriptMessageReply* reply, JSCValue* message, const Result<nlohmann::json>& result) {
    if (!result) {
        webkit_script_message_reply_return_error_message(reply, result.error().message.c_str());
        return;
    }
    const std::string text = result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    JSCValue* value = jsc_value_new_from_json(jsc_value_get_context(message), text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    try {
        std::string text;
        if (jsc_value_is_object(message) && !jsc_value_is_array(message)) {
            // Values that have no JSON form (cycles, big integers) leave an exception and no text.
            gchar* json = jsc_value_to_json(message, 0);
            if (json != nullptr) {
                text = json;
                g_free(json);
            }
            jsc_context_clear_exception(jsc_value_get_context(message));
        }
        if (text.empty()) {
            reply_with(reply, message, fail("the bridge message is not an object"));
            return TRUE;
        }
        const char* uri = binding->webview != nullptr ? webkit_web_view_get_uri(binding->webview) : nullptr;
        reply_with(reply, message, binding->endpoint.handle(text, binding->label, uri != nullptr ? uri : ""));
    } catch (const std::exception& e) {
        log::error(kTarget, "a bridge call failed: {}", e.what());
        webkit_script_message_reply_return_error_message(reply, "the bridge call failed");
    }
    return TRUE;
}

void release(gpointer data, GClosure*) {
    auto* binding = static_cast<Binding*>(data);
    if (binding->webview != nullptr) {
        g_object_remove_weak_pointer(G_OBJECT(binding->webview), reinterpret_cast<gpointer*>(&binding->webview));
    }
    delete binding;
}

void add_script(WebKitUserContentManager* content, const std::string& source) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace

void attach_bridge(Runtime& runtime, WebKitWebView* webview, WebKitUserContentManager* content,
                   const std::string& window_label) {
    const auto& bundles = runtime.context().global_scripts;
    if (!bundles || bundles->empty()) return;  // the global script API is off
    const std::string* key = process_key();
    if (key == nullptr) return;

    const std::string name(bridge::kHandlerName);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, name.c_str(), nullptr)) {
        log::warn(kTarget, "the bridge is already attached to the web view of window {}", window_label);
        return;
    }
    // The core bundle carries the key and the label; the components' bundles build on it.
    add_script(content, bridge::personalize((*bundles)[0], *key, window_label));
    for (std::size_t i = 1; i < bundles->size(); ++i) add_script(content, std::string((*bundles)[i]));

    auto* binding = new Binding{bridge::Endpoint(runtime, runtime.context(), *key), webview, window_label};
    g_object_add_weak_pointer(G_OBJECT(webview), reinterpret_cast<gpointer*>(&binding->webview));
    const std::string signal = "script-message-with-reply-received::" + name;
    g_signal_connect_data(content, signal.c_str(), G_CALLBACK(on_message), binding, release, GConnectFlags{});
}

}  // namespace shell::detail
