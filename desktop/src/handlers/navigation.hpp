#pragma once
// Navigation commands: history, reload, home, the search box, copying the page address.
#include <string_view>

#include "shell/app.hpp"
#include "shell/window.hpp"

namespace handlers::navigation {

inline constexpr std::string_view kTarget = "quillmere::handlers::navigation";

void back(shell::WebviewWindow& window);
void forward(shell::WebviewWindow& window);
void reload(shell::WebviewWindow& window);
void home(shell::WebviewWindow& window);
// Focuses the site's search box and selects its text.
void quick_search(shell::WebviewWindow& window);
// Puts the full address of the page shown on the clipboard.
void copy_url(shell::AppHandle& app, shell::WebviewWindow& window);

}  // namespace handlers::navigation
