// The page initialisation scripts, with the site's domain and the bridge's global name filled in.
#include <fmt/format.h>

#include "emit.hpp"

namespace gen {

namespace {

std::string fill(std::string text, std::string_view marker, std::string_view value) {
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
        text.replace(at, marker.size(), value);
    }
    return text;
}

std::string script(const Inputs& in, std::string_view file) {
    std::string text = read_file(in.project / "scripts" / file);
    text = fill(std::move(text), "@SITE_DOMAIN@", in.site.at("site_domain").get<std::string>());
    text = fill(std::move(text), "@BRIDGE_GLOBAL@", kBridgeGlobal);
    return text;
}

}  // namespace

std::string emit_page_scripts(const Inputs& in) {
    return fmt::format(
        "#pragma once\n// Generated from desktop/scripts; do not edit.\n#include <string_view>\n\n"
        "namespace page_scripts {{\n"
        "// Keeps the site's theme preference cookie in step with the colour scheme the page sees.\n"
        "inline constexpr std::string_view kThemeSync = {};\n"
        "// Turns the player's fullscreen button and its F key into window fullscreen.\n"
        "inline constexpr std::string_view kFullscreen = {};\n"
        "}}  // namespace page_scripts\n",
        cpp_string(script(in, "theme-sync.js")), cpp_string(script(in, "fullscreen.js")));
}

}  // namespace gen
