#pragma once
// Window state that only the X server knows. Kept apart: the X11 headers define macros (None,
// Always, Success) that clash with ordinary names.
#include <gtk/gtk.h>

#include <optional>

namespace shell::detail {

// Whether the window manager keeps a mapped X11 window above the others, from the state it
// records on the window; nothing elsewhere. GDK follows this state only until the window is mapped.
std::optional<bool> x11_kept_above(GtkWidget* widget);

}  // namespace shell::detail
