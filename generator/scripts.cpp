// The global script bundles: the shell's core bundle, then the clipboard's and the window
// state's, kept in constant data. Present only when the configuration turns the global API on.
#include <fmt/format.h>

#include "emit.hpp"

namespace gen {

namespace {

constexpr const char* kBundles[] = {"core.js", "clipboard.js", "window-state.js"};

std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace

std::string emit_scripts(const Inputs& in) {
    if (!in.config.at("app").value("withGlobalApi", false)) {
        return "std::optional<std::vector<std::string_view>> global_scripts() { return std::nullopt; }\n";
    }
    std::string out;
    std::string list;
    for (std::size_t i = 0; i < std::size(kBundles); ++i) {
        const std::string text = read_file(in.scripts / kBundles[i]);
        if (i == 0) {
            // The shell puts the bridge key and the window's label in these places.
            for (const auto placeholder : {"\"@VANTORO_BRIDGE_KEY@\"", "\"@VANTORO_WINDOW_LABEL@\""}) {
                if (count(text, placeholder) != 1) {
                    throw BuildError(fmt::format("{} must hold {} exactly once", kBundles[i], placeholder));
                }
            }
        }
        out += fmt::format("// {}\nconstexpr std::string_view kBundle{} = {};\n", kBundles[i], i, cpp_string(text));
        list += fmt::format("kBundle{}, ", i);
    }
    out += fmt::format(
        "std::optional<std::vector<std::string_view>> global_scripts() {{ return std::vector<std::string_view>{{{}}}; }}\n",
        list);
    return out;
}

}  // namespace gen
