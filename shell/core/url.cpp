#include "shell/url.hpp"

#include <algorithm>
#include <cctype>

#include <glib.h>

namespace shell {

Result<Url> Url::parse(std::string_view text) {
    const std::string owned(text);
    GError* error = nullptr;
    GUri* uri = g_uri_parse(owned.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE),
                            &error);
    if (uri == nullptr) {
        std::string message = error ? error->message : "invalid address";
        g_clear_error(&error);
        return fail("invalid address '{}': {}", text, message);
    }
    Url url;
    url.scheme_ = g_uri_get_scheme(uri);
    std::transform(url.scheme_.begin(), url.scheme_.end(), url.scheme_.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (const char* host = g_uri_get_host(uri)) {
        url.host_ = host;
        std::transform(url.host_.begin(), url.host_.end(), url.host_.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    if (const int port = g_uri_get_port(uri); port > 0) url.port_ = static_cast<std::uint16_t>(port);
    url.path_ = g_uri_get_path(uri);
    if (const char* q = g_uri_get_query(uri)) url.query_ = q;
    if (const char* f = g_uri_get_fragment(uri)) url.fragment_ = f;
    // "https://host" and "https://host/" name one page.
    if (url.path_.empty() && !url.host_.empty()) url.path_ = "/";
    gchar* full = g_uri_to_string(uri);
    url.text_ = full;
    g_free(full);
    g_uri_unref(uri);
    return url;
}

}  // namespace shell
