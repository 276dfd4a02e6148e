#include "x11_state.hpp"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace shell::detail {

std::optional<bool> x11_kept_above(GtkWidget* widget) {
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk == nullptr || !gtk_widget_get_mapped(widget)) return std::nullopt;
    GdkDisplay* display = gdk_window_get_display(gdk);
    if (!GDK_IS_X11_DISPLAY(display)) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    gdk_x11_display_error_trap_push(display);
    const int status = XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdk),
                                          gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE"), 0, 1024,
                                          False, XA_ATOM, &type, &format, &count, &remaining, &data);
    const bool failed = gdk_x11_display_error_trap_pop(display) != 0 || status != Success;
    bool above = false;
    if (!failed && data != nullptr && type == XA_ATOM && format == 32) {
        const Atom wanted = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE_ABOVE");
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) above = above || atoms[i] == wanted;
    }
    if (data != nullptr) XFree(data);
    return above;
}


}  // namespace shell::detail
