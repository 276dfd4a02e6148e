#pragma once
// The program's hooks into the shell.
#include "shell/app.hpp"
#include "shell/error.hpp"

// The set-up hook: builds the menu and opens the main window.
shell::Result<void> setup_application(shell::AppHandle& app);

// The menu-event listener: carries out the command that the event names.
void handle_menu_event(shell::AppHandle& app, const shell::MenuEvent& event);

#include <memory>

#include "shell/menu.hpp"

// Builds the View, Playback and Navigation menus; the first failing step's error.
shell::Result<std::shared_ptr<shell::menu::Menu>> build_app_menu(shell::AppHandle& app);
