#pragma once
// Window state that only the X server knows. Kept apart: the X11 headers define macros (None,
// Always, Success) that clash with ordinary names.
#include <gtk/gtk.h>

#include <optional>

namespace shell::detail {

// Whether the window manager keeps a mapped X11 window above the others, from the state it
// records on the window; nothing elsewhere. GDK follows this state only until the window is mapped.
std::optional<bool> x11_kept_above(GtkWidget* widget);

// Whether the window manager lets a mapped X11 window be maximized (or unmaximized) as it is now,
// from the actions it allows on the window (_NET_WM_ALLOWED_ACTIONS); nothing where it does not
// say. openbox takes the maximize actions away while a window is fullscreen and ignores the
// requests meanwhile.
std::optional<bool> x11_allows_maximize(GtkWidget* widget);

}  // namespace shell::detail
