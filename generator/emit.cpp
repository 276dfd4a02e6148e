/*
 * Helpers that turn build-time data into C++ source text and read the inputs it comes from.
 * cpp_string and cpp_bytes yield a string literal and a brace list for generated code; expand_site
 * and home_host read the site settings JSON; read_file loads a whole file in binary. Any failure
 * is thrown as a BuildError.
 */
#include "emit.hpp"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace gen {

std::string cpp_string(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '?': out += "\\?"; break;  // no trigraphs
            default:
                // Three octal digits are always written, so a following digit cannot join the
                // escape: UTF-8 "é" becomes "\303\251".
                if (c < 0x20 || c >= 0x7f) out += fmt::format("\\{:03o}", c);
                else out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

std::string cpp_bytes(std::span<const std::uint8_t> bytes) {
    std::string out = "{";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Each line holds up to 20 values, each with a trailing comma; empty input gives "{\n}".
        if (i % 20 == 0) out += "\n    ";
        out += fmt::format("{},", bytes[i]);
    }
    out += "\n}";
    return out;
}

std::string expand_site(std::string_view text, const nlohmann::json& site) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const auto open = text.find('{', pos);
        if (open == std::string_view::npos) break;
        const auto close = text.find('}', open);
        if (close == std::string_view::npos) throw BuildError(fmt::format("unclosed '{{' in '{}'", text));
        out += text.substr(pos, open - pos);
        const std::string name(text.substr(open + 1, close - open - 1));
        if (name == "home_host") {
            out += home_host(site);
        } else {
            if (!site.contains(name) || !site[name].is_string()) {
                throw BuildError(fmt::format("unknown site setting '{}' in '{}'", name, text));
            }
            out += site[name].get<std::string>();
        }
        pos = close + 1;
    }
    out += text.substr(pos);
    return out;
}

std::string home_host(const nlohmann::json& site) {
    const std::string home = site.at("home_url").get<std::string>();
    const auto start = home.find("://");
    if (start == std::string::npos) throw BuildError("the home page address has no scheme");
    const auto end = home.find_first_of("/:?#", start + 3);
    return home.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BuildError(fmt::format("cannot read {}", path.string()));
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace gen
