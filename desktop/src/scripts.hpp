#pragma once
// The two page initialisation scripts of the main window, built from desktop/scripts with the
// site's domain filled in.
#include <string_view>

#include "page_scripts.hpp"

// Keeps the site's theme preference cookie in step with the colour scheme the page sees.
inline constexpr std::string_view THEME_SYNC_SCRIPT = page_scripts::kThemeSync;
// Turns the player's fullscreen button and its F key into window fullscreen.
inline constexpr std::string_view FULLSCREEN_SCRIPT = page_scripts::kFullscreen;
