/*
 * Reads two pieces of window-manager state for a GTK widget's window straight from the X server:
 * whether it is kept above the others and whether it may be maximized. atom_list fetches one
 * list-valued property as atoms under a GDK error trap, and holds_any looks for named atoms in
 * that list, resolving each name on the widget's display. Both public functions return nothing
 * unless the widget is mapped on an X11 display. When the property is absent, x11_kept_above
 * answers false but x11_allows_maximize answers nothing.
 */
#include "x11_state.hpp"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <initializer_list>
#include <vector>

namespace shell::detail {

namespace {

// The atoms of a list property of a mapped X11 window; nothing when the window is not one, or
// the property is not set.
std::optional<std::vector<Atom>> atom_list(GtkWidget* widget, const char* property) {
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk == nullptr || !gtk_widget_get_mapped(widget)) return std::nullopt;
    GdkDisplay* display = gdk_window_get_display(gdk);
    if (!GDK_IS_X11_DISPLAY(display)) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // X errors raised by the request, for instance from a window destroyed meanwhile, are
    // collected here and reported by the pop instead of going to GDK's default handler.
    gdk_x11_display_error_trap_push(display);
    // Reads from offset 0 at most 1024 32-bit items without deleting the property; any items past
    // that limit are ignored.
    const int status = XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdk),
                                          gdk_x11_get_xatom_by_name_for_display(display, property), 0, 1024,
                                          False, XA_ATOM, &type, &format, &count, &remaining, &data);
    const bool failed = gdk_x11_display_error_trap_pop(display) != 0 || status != Success;
    std::optional<std::vector<Atom>> atoms;
    // A property of another type or format leaves the result empty. Xlib hands back format-32
    // items as longs, the size of Atom, so the cast below reads them in place.
    if (!failed && data != nullptr && type == XA_ATOM && format == 32) {
        const auto* items = reinterpret_cast<const Atom*>(data);
        atoms.emplace(items, items + count);
    }
    // Xlib may allocate data even when the checks above reject it, so it is freed whenever it is
    // set.
    if (data != nullptr) XFree(data);
    return atoms;
}

// True as soon as any of the names matches any atom in the list; an empty list or no names gives
// false.
bool holds_any(GtkWidget* widget, const std::vector<Atom>& atoms, std::initializer_list<const char*> names) {
    GdkDisplay* display = gtk_widget_get_display(widget);
    for (const char* name : names) {
        const Atom wanted = gdk_x11_get_xatom_by_name_for_display(display, name);
        for (Atom atom : atoms) {
            if (atom == wanted) return true;
        }
    }
    return false;
}

}  // namespace

std::optional<bool> x11_kept_above(GtkWidget* widget) {
    // Checked here as well as in atom_list: a missing property there becomes false below, so a
    // non-X11 or unmapped window has to be turned away first to yield nothing.
    if (gtk_widget_get_window(widget) == nullptr || !gtk_widget_get_mapped(widget) ||
        !GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget))) {
        return std::nullopt;
    }
    // A window without the property has no state the window manager records.
    const auto state = atom_list(widget, "_NET_WM_STATE");
    return state && holds_any(widget, *state, {"_NET_WM_STATE_ABOVE"});
}

std::optional<bool> x11_allows_maximize(GtkWidget* widget) {
    const auto allowed = atom_list(widget, "_NET_WM_ALLOWED_ACTIONS");
    // Unlike x11_kept_above, a missing property yields nothing here rather than false.
    if (!allowed) return std::nullopt;
    // Either the horizontal or the vertical maximize action is enough to count as allowed.
    return holds_any(widget, *allowed, {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"});
}

}  // namespace shell::detail
