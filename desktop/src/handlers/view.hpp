#pragma once
// View commands: always on top, fullscreen, picture-in-picture and zoom.
#include <cstdint>
#include <string_view>

#include "shell/window.hpp"

namespace handlers::view {

inline constexpr std::string_view kTarget = "quillmere::handlers::view";

// The web view's zoom in percent: a multiple of 10 from 50 to 200. Only the zoom commands change
// it, on the main thread; it is never read back from the web view.
inline std::uint32_t ZOOM_LEVEL = 100;

inline constexpr std::uint32_t kZoomStep = 10;
inline constexpr std::uint32_t kZoomMin = 50;
inline constexpr std::uint32_t kZoomMax = 200;
inline constexpr std::uint32_t kZoomDefault = 100;

// The toggles take the state from the window, never from the menu's check mark.
void toggle_always_on_top(shell::WebviewWindow& window);
void toggle_fullscreen(shell::WebviewWindow& window);
void picture_in_picture(shell::WebviewWindow& window);
void zoom_in(shell::WebviewWindow& window);
void zoom_out(shell::WebviewWindow& window);
void zoom_reset(shell::WebviewWindow& window);

}  // namespace handlers::view
