// The window-state file reader on arbitrary bytes: it never crashes, and whatever it accepts is
// written in a form that reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/window_state_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto cache = shell::window_state::parse(text);
    if (!cache) return 0;
    if (shell::window_state::parse(shell::window_state::serialize(*cache)) != cache) __builtin_trap();
    return 0;
}
