// The application's own scheme, served from the embedded assets: vantoro://localhost/<path>.
#include <libsoup/soup.h>

#include <string>
#include <vector>

#include "runtime.hpp"
#include "shell/assets.hpp"
#include "shell/log.hpp"

namespace shell::detail {

namespace {

// Log target for this file's debug and error messages.
constexpr std::string_view kTarget = "shell::app_scheme";

// Answers the request with a plain-text body holding the reason phrase itself; the -1 length reads
// `reason` up to its terminating NUL. No free function is given, so `reason` must outlive the
// stream; each call here passes a string literal.
void finish_status(WebKitURISchemeRequest* request, guint status, const char* reason) {
    GInputStream* stream = g_memory_input_stream_new_from_data(reason, -1, nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, -1);
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// The asset key a request names; nothing for another host or an address that does not parse.
std::optional<std::string> asset_key(const char* address) {
    // An unparsable address gives null, and so no key and a 404.
    GUri* uri = g_uri_parse(address, G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) return std::nullopt;
    const char* host = g_uri_get_host(uri);
    std::optional<std::string> key;
    // Only the application's own host names an asset; any other host falls through with no key.
    if (host != nullptr && std::string_view(host) == kAppHost) {
        key = g_uri_get_path(uri);
        // The bare host maps to the start page: both "" and "/" become "/index.html".
        if (key->empty() || *key == "/") key = "/index.html";
    }
    g_uri_unref(uri);
    return key;
}

// The guess uses both the key's file name and the leading bytes; when no MIME type follows from
// the guessed content type, the body is served as "application/octet-stream".
std::string mime_type(const std::string& key, const std::vector<std::uint8_t>& data) {
    gchar* type = g_content_type_guess(key.c_str(), data.data(), data.size(), nullptr);
    gchar* mime = g_content_type_get_mime_type(type);
    std::string out = mime != nullptr ? mime : "application/octet-stream";
    g_free(mime);
    g_free(type);
    return out;
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& runtime = *static_cast<Runtime*>(data);
    const AppContext& context = runtime.context();
    const auto key = asset_key(webkit_uri_scheme_request_get_uri(request));
    std::optional<std::vector<std::uint8_t>> body;
    // A missing key and an application with no asset store both end in the same 404 below.
    if (key && context.assets) body = context.assets->get(*key);
    if (!body) {
        log::debug(kTarget, "no asset for {}", webkit_uri_scheme_request_get_uri(request));
        finish_status(request, SOUP_STATUS_NOT_FOUND, "Not Found");
        return;
    }
    const std::string mime = mime_type(*key, *body);
    const auto& security = context.config.app.security;
    std::string policy = security.csp.value_or("");
    // Only HTML pages get the policy rewrite, and only while the configuration leaves it on; other
    // types keep their bytes and the configured policy as is.
    if (mime == "text/html" && !security.dangerous_disable_asset_csp_modification) {
        const auto hashes = context.assets->csp_hashes(*key);
        // secure_random_u64 is passed in to draw the page's nonce; the result carries the new body
        // and the policy to send with it.
        auto page = apply_page_policy(std::move(*body), policy, hashes, secure_random_u64);
        if (!page) {
            // Without a nonce no page is served: a guessable one would defeat the policy.
            log::error(kTarget, "cannot serve {}: {}", *key, page.error());
            finish_status(request, SOUP_STATUS_INTERNAL_SERVER_ERROR, "Internal Server Error");
            return;
        }
        body = std::move(page->body);
        policy = std::move(page->policy);
    }

    // The body moves to the heap so that GBytes can point at its data without a copy; the free
    // function deletes the vector when the last reference to the bytes is dropped.
    auto* owned = new std::vector<std::uint8_t>(std::move(*body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                               owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // Unlike the error responses, the exact length is known here and is passed on.
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, SOUP_STATUS_OK, nullptr);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // No policy header is sent when the policy is empty.
    if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

// `runtime` is the data handed to every request, so it must outlive the context's use of the
// scheme.
void register_app_scheme(Runtime& runtime, WebKitWebContext* context) {
    const std::string scheme(kAppScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, &runtime, nullptr);
    // A secure context for its pages; local, so that remote pages cannot load or frame it.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
}

}  // namespace shell::detail
