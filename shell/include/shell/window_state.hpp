#pragma once
// The window-state component: remembers each window's size, position and state between runs.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace shell::window_state {

enum StateFlags : std::uint32_t {
    kSize = 1,
    kPosition = 2,
    kMaximized = 4,
    kVisible = 8,
    kDecorations = 16,
    kFullscreen = 32,
    kAll = 63,
};

struct Options {
    std::string filename = ".window-state.json";
    std::uint32_t flags = kAll;
    std::vector<std::string> denylist;  // labels that are not tracked
};

inline constexpr std::string_view kName = "window-state";

std::unique_ptr<Component> component(Options options = {});

}  // namespace shell::window_state
