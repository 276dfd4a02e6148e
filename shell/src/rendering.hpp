#pragma once
// The web engine's rendering path, settled before GTK or WebKit first run: without a GPU the
// engine's GL path is emulated on the CPU, which costs start-up time and memory for nothing.
#include <filesystem>
#include <functional>
#include <string>

namespace shell::detail {

// The engine's switch to composite in shared memory instead of through GL.
inline constexpr const char* kNoGlVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";

struct RenderingChoice {
    bool set_switch = false;  // set kNoGlVariable=1 for this process and its engine processes
    std::string reason;       // what the choice rests on, for the log
};

// Reads the process environment; null when the variable is not set.
using EnvLookup = std::function<const char*(const char*)>;

// Decides from `dri` (the folder of the machine's render nodes, /dev/dri) and the environment:
// no render node there, and neither of the user's own switches set, sets the switch. Anything
// else leaves the engine's default.
RenderingChoice choose_rendering(const std::filesystem::path& dri, const EnvLookup& env);

// Makes the choice for this process from `dri` and its environment, applies it and logs it.
void apply_rendering_choice(const std::filesystem::path& dri);

}  // namespace shell::detail
