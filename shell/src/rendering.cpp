#include "rendering.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "shell/log.hpp"

namespace shell::detail {

namespace {
constexpr std::string_view kTarget = "shell::runtime";
// The user's own choices of the engine's rendering path; the shell never overrides them.
constexpr const char* kUserVariables[] = {kNoGlVariable, "WEBKIT_DISABLE_COMPOSITING_MODE"};
}  // namespace

RenderingChoice choose_rendering(const std::filesystem::path& dri, const EnvLookup& env) {
    for (const char* name : kUserVariables) {
        if (env(name) != nullptr) return {false, fmt::format("{} is set: the engine's rendering is left to it", name)};
    }
    // A folder that is missing or cannot be read hides its nodes from the GL drivers as well.
    std::error_code error;
    for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("renderD")) {
            return {false, fmt::format("GPU render node {}: the engine's default rendering", it->path().string())};
        }
    }
    return {true, fmt::format("no GPU render node in {}: the engine composites without GL ({}=1)", dri.string(),
                              kNoGlVariable)};
}

void apply_rendering_choice(const std::filesystem::path& dri) {
    const RenderingChoice choice = choose_rendering(dri, [](const char* name) { return std::getenv(name); });
    // The engine's processes inherit the environment.
    if (choice.set_switch) setenv(kNoGlVariable, "1", 0);
    log::debug(kTarget, "{}", choice.reason);
}

}  // namespace shell::detail
