// The menu-event dispatcher.
#include "app.hpp"

void handle_menu_event(shell::AppHandle&, const shell::MenuEvent&) {}
