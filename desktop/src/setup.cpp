// The set-up hook.
#include "app.hpp"
#include "shell/log.hpp"

shell::Result<void> setup_application(shell::AppHandle&) {
    shell::log::info("quillmere", "Setting up application menus and window");
    // The menu and the main window come with the window builder.
    shell::log::info("quillmere", "Application setup complete");
    return {};
}
