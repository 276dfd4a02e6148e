#pragma once
// The GTK side of a web-view window, for the shell's own components and its tests.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/window.hpp"

namespace shell::detail {

// The native window and its web view; null when `window` is not a GTK web-view window or has
// been closed.
GtkWindow* native_window(WebviewWindow& window);
WebKitWebView* native_webview(WebviewWindow& window);

namespace testing {
// How many of the state setters' waits, each of which runs the main loop, have run one inside
// another at most since the last reset.
int deepest_state_wait();
void reset_deepest_state_wait();
}  // namespace testing

}  // namespace shell::detail
