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

// The page's pending promise for one message. It is settled exactly once: with the endpoint's
// answer, or with an error when the answer never comes (the endpoint went with its web view).
class Answer {
public:
    Answer(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    ~Answer() {
        send(fail("the bridge call was dropped"));
        g_object_unref(context_);
    }

    void send(const Result<nlohmann::json>& result) {
        if (reply_ == nullptr) return;
        if (!result) {
            webkit_script_message_reply_return_error_message(reply_, result.error().message.c_str());
        } else {
            const std::string text = result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            JSCValue* value = jsc_value_new_from_json(context_, text.c_str());
            webkit_script_message_reply_return_value(reply_, value);
            g_object_unref(value);
        }
        webkit_script_message_reply_unref(reply_);
        reply_ = nullptr;
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

// The message's JSON text: the page's own bridge posts it as a string; an object (which frames
// may post) is turned into its JSON form. Empty when there is none.
std::string message_text(JSCValue* message) {
    std::string text;
    gchar* json = nullptr;
    if (jsc_value_is_string(message)) {
        json = jsc_value_to_string(message);
    } else if (jsc_value_is_object(message) && !jsc_value_is_array(message)) {
        // Values that have no JSON form (cycles, big integers) leave an exception and no text.
        json = jsc_value_to_json(message, 0);
        jsc_context_clear_exception(jsc_value_get_context(message));
    }
    if (json != nullptr) {
        text = json;
        g_free(json);
    }
    return text;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    auto answer = std::make_shared<Answer>(reply, jsc_value_get_context(message));
    try {
        const std::string text = message_text(message);
        if (text.empty()) {
            answer->send(fail("the bridge message is not an object"));
            return TRUE;
        }
        const char* uri = binding->webview != nullptr ? webkit_web_view_get_uri(binding->webview) : nullptr;
        binding->endpoint.handle(text, binding->label, uri != nullptr ? uri : "",
                                 [answer](Result<nlohmann::json> result) { answer->send(result); });
    } catch (const std::exception& e) {
        log::error(kTarget, "a bridge call failed: {}", e.what());
        answer->send(fail("the bridge call failed"));
    }
    return TRUE;
}

// A page's calls end with the page. The engine reports a new document in the main frame when it
// commits it, for a navigation, a reload or a step in the history (a same-document navigation,
// such as a new hash or history.pushState, commits nothing: its page and promises live on); the
// page is gone too when its process ends, and the endpoint goes with the web view. A message
// carries no sign of its page but the token that the page's bridge script draws and sends.
// Messages and the commit of a document come from its web process in the order sent, so a page's
// messages all come before the commit of a page that replaces it in the same process. After a
// process swap they travel on different connections: a late message of the old page can follow
// the new page's commit. The endpoint knows the old page's token by then (the script sends one at
// the start of its document, ahead of any navigation the page itself starts), so such a message
// is recognised and dropped.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Binding*>(data)->endpoint.end_page();
}

void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    static_cast<Binding*>(data)->endpoint.end_page();
}

void release(gpointer data, GClosure*) {
    auto* binding = static_cast<Binding*>(data);
    if (binding->webview != nullptr) {
        g_signal_handlers_disconnect_by_data(binding->webview, binding);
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
    g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), binding);
    g_signal_connect(webview, "web-process-terminated", G_CALLBACK(on_process_ended), binding);
    const std::string signal = "script-message-with-reply-received::" + name;
    g_signal_connect_data(content, signal.c_str(), G_CALLBACK(on_message), binding, release, GConnectFlags{});
}

}  // namespace shell::detail
