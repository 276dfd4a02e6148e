// The menu component on GTK 3. The entries form a model; every window that shows the
// application-wide menu gets its own widget tree built from it (a GTK widget has one parent), with
// the shortcuts in an accelerator group of that window. Activations reach the program through the
// runtime's menu-event queue, on a later turn of the main loop.
#include "shell/menu.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <gtk/gtk.h>

#include "runtime.hpp"
#include "shell/log.hpp"

namespace shell::menu {

namespace {

// Only the six ASCII whitespace characters count, so trim leaves any other byte in place.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Narrows the view from both ends without copying, so "Ctrl + Shift + S" splits into the same
// parts as "Ctrl+Shift+S".
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Lengths are compared first, so std::equal never reads past the end of b; g_ascii_tolower folds
// only ASCII letters, so "cmdorctrl" matches "CmdOrCtrl".
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return g_ascii_tolower(x) == g_ascii_tolower(y);
           });
}

// The key that a key name of the notation stands for.
std::optional<std::uint32_t> key_named(std::string_view name) {
    // One character: both cases of a letter give the lowercase keyval, e.g. "S" gives GDK_KEY_a +
    // 18, which is GDK_KEY_s, because Shift is written only as its own modifier; digits go from
    // GDK_KEY_0 the same way.
    if (name.size() == 1) {
        const char c = name[0];
        if (c >= 'a' && c <= 'z') return GDK_KEY_a + (c - 'a');
        if (c >= 'A' && c <= 'Z') return GDK_KEY_a + (c - 'A');
        if (c >= '0' && c <= '9') return GDK_KEY_0 + (c - '0');
        switch (c) {
            case '-': return GDK_KEY_minus;
            case '[': return GDK_KEY_bracketleft;
            case ']': return GDK_KEY_bracketright;
            default: return std::nullopt;
        }
    }
    // "Plus" is the key that carries "=" and "+" on a US layout, pressed without Shift.
    static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 4> kWords{{
        {"Plus", GDK_KEY_equal},
        {"Space", GDK_KEY_space},
        {"Up", GDK_KEY_Up},
        {"Down", GDK_KEY_Down},
    }};
    // Longer names are matched against the table regardless of case, so "space" and "SPACE" both
    // give GDK_KEY_space; any other name is rejected.
    for (const auto& [word, key] : kWords) {
        if (equals_ignoring_case(name, word)) return key;
    }
    return std::nullopt;
}

// Creation needs the running shell behind the handle and its main thread.
Result<detail::Runtime*> running_shell(AppHandle& app) {
    // Only a handle that is itself the Runtime passes; any other AppHandle implementation fails
    // here.
    auto* runtime = dynamic_cast<detail::Runtime*>(&app);
    if (runtime == nullptr) return fail("menu operations need the application handle of a running shell");
    if (!runtime->on_main_thread()) return fail("menu operations must run on the main thread");
    return runtime;
}

// For calls on a node that already holds its runtime, where only the thread is left to check.
Result<void> require_main_thread(const detail::Runtime& runtime) {
    if (!runtime.on_main_thread()) return fail("menu operations must run on the main thread");
    return {};
}

// How a child shows up in the recorded steps.
std::string_view describe(const Entry& entry) {
    // Items show by id and submenus by title, so appending item "quit" to submenu "File" is
    // recorded as "append File quit".
    if (auto* item = dynamic_cast<const MenuItem*>(&entry)) return item->id();
    if (auto* submenu = dynamic_cast<const Submenu*>(&entry)) return submenu->title();
    return "separator";
}

}  // namespace

// Text without '+' is a bare key name, e.g. "Up" gives GDK_KEY_Up with no modifier; otherwise each
// '+'-separated part is a modifier and the last one is the key, e.g. "Ctrl+Shift+S" gives ctrl,
// shift and GDK_KEY_s.
std::optional<Accelerator> parse_accelerator(std::string_view text) {
    if (text.find('+') == std::string_view::npos) {
        auto key = key_named(text);
        if (!key) return std::nullopt;
        return Accelerator{.key = *key};
    }
    Accelerator out;
    bool have_key = false;
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = text.find('+', start);
        const std::string_view part =
            trim(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        // An empty part ("Ctrl+" or "Ctrl++") fails, so the "+" character cannot be named
        // directly; a part after the key ("S+Ctrl") fails too, because the key must come last.
        if (part.empty() || have_key) return std::nullopt;
        // Both spellings set the same flag, and a repeated modifier ("Ctrl+Ctrl+S") is accepted.
        if (equals_ignoring_case(part, "CmdOrCtrl") || equals_ignoring_case(part, "Ctrl")) {
            out.ctrl = true;
        } else if (equals_ignoring_case(part, "Shift")) {
            out.shift = true;
        } else {
            auto key = key_named(part);
            if (!key) return std::nullopt;
            out.key = *key;
            have_key = true;
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    // Modifiers alone, such as "Ctrl+Shift", name no key and fail.
    if (!have_key) return std::nullopt;
    return out;
}

// GTK builds the shown text from the key and the two masks; a null result gives an empty string,
// and the returned buffer is freed either way.
std::string Accelerator::label() const {
    const auto mods = static_cast<GdkModifierType>((ctrl ? GDK_CONTROL_MASK : 0) | (shift ? GDK_SHIFT_MASK : 0));
    gchar* text = gtk_accelerator_get_label(key, mods);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
}

namespace testing {

namespace {
// The innermost FailAt on this thread: each constructor pushes itself and each destructor restores
// the one before, so the objects must end in the reverse order of their creation.
thread_local FailAt* g_active = nullptr;
}

FailAt::FailAt(std::size_t fail_at, std::string message)
    : fail_at_(fail_at), message_(std::move(message)), previous_(g_active) {
    g_active = this;
}

FailAt::~FailAt() { g_active = previous_; }

// Without an active FailAt nothing is recorded and every step succeeds. Otherwise the step is
// recorded as kind, what and name joined by spaces with empty parts left out, e.g. "append File
// quit".
Result<void> step(std::string_view kind, std::string_view what, std::string_view name) {
    FailAt* active = g_active;
    if (active == nullptr) return {};
    std::string description(kind);
    for (std::string_view more : {what, name}) {
        if (!more.empty()) description.append(" ").append(more);
    }
    active->steps_.push_back(std::move(description));
    // Steps count from one and the test uses ==, so only the fail_at-th step fails and later ones
    // pass; a fail_at of 0 never fails.
    if (active->steps_.size() == active->fail_at_) return fail(active->message_);
    return {};
}

}  // namespace testing

}  // namespace shell::menu

namespace shell::detail {

using menu::CheckMenuItem;
using menu::Entry;
using menu::Menu;
using menu::MenuItem;
using menu::Node;
using menu::Separator;
using menu::Submenu;

namespace {
// The accelerator group of the window a container widget (menu bar, submenu) belongs to, for
// children appended after the widgets were built.
constexpr const char* kGroupKey = "shell-menu-accel-group";
}  // namespace

// Builds and tracks the widgets of the model.
struct MenuWidgets {
    // Runs on a widget's destroy signal and drops it from the node's list, so sync, add_to_shown
    // and ~Node never reach a destroyed widget.
    static void forget(GtkWidget* widget, gpointer data) {
        auto& widgets = static_cast<Node*>(data)->widgets_;
        std::erase(widgets, widget);
    }

    // The destroy handler's data is the node, so ~Node's disconnect by data removes it along with
    // the activate handler.
    static void track(Node& node, GtkWidget* widget) {
        node.widgets_.push_back(widget);
        g_signal_connect(widget, "destroy", G_CALLBACK(forget), &node);
    }

    // The container keeps its own reference to the group, released with the container, so
    // add_to_shown can still find the window's group after the window slot has replaced its own.
    static void remember_group(GtkWidget* container, GtkAccelGroup* group) {
        g_object_set_data_full(G_OBJECT(container), kGroupKey, g_object_ref(group), g_object_unref);
    }

    // "Plus" is shown as the US layout's "=" key. It also answers to the key that types "+" on
    // the current layout (GTK matches it with or without the Shift that types it) and to the
    // keypad's plus, as GTK programs bind zoom; those keys stay out of the item's label.
    static void add_other_keys(GtkWidget* item, GtkAccelGroup* group, guint key, GdkModifierType mods) {
        // Only the "=" key, i.e. an accelerator written "Plus", gets the extra keys.
        if (key != GDK_KEY_equal) return;
        for (const guint other : {GDK_KEY_plus, GDK_KEY_KP_Add}) {
            GClosure* closure = g_cclosure_new(G_CALLBACK(other_key_pressed), item, nullptr);
            g_object_watch_closure(G_OBJECT(item), closure);  // goes with the item
            // No visible flag, so these keys stay out of the label; they use the same modifiers as
            // the item's own shortcut.
            gtk_accel_group_connect(group, other, mods, GtkAccelFlags{}, closure);
        }
    }

    // As the item's own shortcut acts: only while the item may be activated.
    static gboolean other_key_pressed(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer item) {
        // The signal id is looked up once, on the first call, and reused.
        static const guint signal = g_signal_lookup("activate", GTK_TYPE_MENU_ITEM);
        // Returning FALSE leaves the key press to other handlers, as GTK does for an insensitive
        // or hidden item.
        if (!gtk_widget_can_activate_accel(GTK_WIDGET(item), signal)) return FALSE;
        gtk_widget_activate(GTK_WIDGET(item));
        return TRUE;
    }

    // A click, a keyboard choice in the open menu or the shortcut.
    static void activated(GtkMenuItem*, gpointer data) {
        // The data was connected as a Node pointer, so it is cast back along the same path before
        // going to the item.
        auto* item = static_cast<MenuItem*>(static_cast<Node*>(data));
        if (auto* check = dynamic_cast<CheckMenuItem*>(item)) {
            // Our own mark updates come back as activations.
            if (check->syncing_) return;
            // GTK has already toggled the clicked widget; the model follows it and sync copies the
            // new state to the item's other widgets, skipping the one that already matches.
            check->checked_ = !check->checked_;
            sync(*check);
        }
        // The event goes out after the toggle, so a listener sees the new checked state.
        item->runtime().deliver_menu_event(item->id());
    }

    static void sync(CheckMenuItem& item) {
        // While the flag is set, activated ignores the activations that set_active fires; the
        // previous value is restored rather than false, so an outer sync keeps its guard.
        const bool was = std::exchange(item.syncing_, true);
        // Setting a mark can run other handlers; work on a copy of the list.
        const std::vector<GtkWidget*> widgets = item.widgets_;
        for (GtkWidget* widget : widgets) {
            auto* check = GTK_CHECK_MENU_ITEM(widget);
            // Only widgets whose mark differs are touched, which avoids needless activate signals.
            if (static_cast<bool>(gtk_check_menu_item_get_active(check)) != item.checked_) {
                gtk_check_menu_item_set_active(check, item.checked_);
            }
        }
        item.syncing_ = was;
    }

    // Builds one widget per call, recursing into a submenu's children; an entry that is neither a
    // submenu nor an item becomes a separator. The new tree's shortcuts go into the given group,
    // that of one window.
    static GtkWidget* build(Entry& entry, GtkAccelGroup* group) {
        if (auto* submenu = dynamic_cast<Submenu*>(&entry)) {
            GtkWidget* widget = gtk_menu_item_new_with_label(submenu->title_.c_str());
            GtkWidget* children = gtk_menu_new();
            remember_group(children, group);
            for (auto& child : submenu->children_) {
                gtk_menu_shell_append(GTK_MENU_SHELL(children), build(*child, group));
            }
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), children);
            // A disabled submenu still gets all its children built, so enabling it later needs no
            // rebuild.
            gtk_widget_set_sensitive(widget, submenu->enabled_);
            track(*submenu, widget);
            return widget;
        }
        if (auto* item = dynamic_cast<MenuItem*>(&entry)) {
            GtkWidget* widget;
            if (auto* check = dynamic_cast<CheckMenuItem*>(item)) {
                widget = gtk_check_menu_item_new_with_label(item->text().c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), check->checked_);
            } else {
                widget = gtk_menu_item_new_with_label(item->text().c_str());
            }
            gtk_widget_set_sensitive(widget, item->is_enabled());
            if (const auto& accel = item->accelerator()) {
                const auto mods = static_cast<GdkModifierType>((accel->ctrl ? GDK_CONTROL_MASK : 0) |
                                                               (accel->shift ? GDK_SHIFT_MASK : 0));
                // Visible: the item's accelerator label shows it beside the text.
                gtk_widget_add_accelerator(widget, "activate", group, accel->key, mods, GTK_ACCEL_VISIBLE);
                add_other_keys(widget, group, accel->key, mods);
            }
            // The data must be exactly the Node address, because ~Node disconnects handlers by
            // that pointer.
            g_signal_connect(widget, "activate", G_CALLBACK(activated), static_cast<Node*>(item));
            track(*item, widget);
            return widget;
        }
        GtkWidget* widget = gtk_separator_menu_item_new();
        track(entry, widget);
        return widget;
    }

    // The bar is tracked under the menu so that Menu::append can add new submenus to every bar
    // already shown.
    static GtkWidget* build_bar(Menu& menu, GtkAccelGroup* group) {
        GtkWidget* bar = gtk_menu_bar_new();
        remember_group(bar, group);
        for (auto& submenu : menu.submenus_) gtk_menu_shell_append(GTK_MENU_SHELL(bar), build(*submenu, group));
        track(menu, bar);
        gtk_widget_show_all(bar);
        return bar;
    }

    // A child appended after its parent's widgets were built joins every one of them.
    static void add_to_shown(Node& parent, Entry& child) {
        // Iterates a copy of the list, so changes to the parent's list while a child is built and
        // shown cannot upset the loop.
        const std::vector<GtkWidget*> widgets = parent.widgets_;
        for (GtkWidget* widget : widgets) {
            // A submenu's widget is the menu item, and its children sit in the attached GtkMenu; a
            // bar is its own container.
            GtkWidget* container = GTK_IS_MENU_ITEM(widget) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)) : widget;
            if (container == nullptr) continue;
            // Each tree's container carries the group of its own window, so the new child's
            // shortcut works in that window.
            auto* group = static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(container), kGroupKey));
            GtkWidget* built = build(child, group);
            gtk_menu_shell_append(GTK_MENU_SHELL(container), built);
            gtk_widget_show_all(built);
        }
    }
};

// A window that shows (or will show) the application-wide menu.
struct MenuWindow {
    // The window whose slot this is; its destroy signal removes the slot.
    GtkWindow* window = nullptr;
    gulong destroy_handler = 0;
    gulong key_handler = 0;
    // The bar currently shown, or null when none is shown or it has been destroyed.
    GtkWidget* bar = nullptr;
    // The reference from gtk_accel_group_new, held while the group is attached to the window; null
    // when the window has none.
    GtkAccelGroup* group = nullptr;
};

struct AppMenuState {
    // The menu every window shows; null until set_as_app_menu, and then windows get no bar.
    std::shared_ptr<Menu> menu;
    // Held by unique_ptr so each slot keeps its address while the vector grows, because
    // key_pressed and bar_destroyed hold that address.
    std::vector<std::unique_ptr<MenuWindow>> windows;

    AppMenuState() = default;
    AppMenuState(const AppMenuState&) = delete;
    AppMenuState& operator=(const AppMenuState&) = delete;

    // Disconnects every handler that points at this state or a slot, so GTK cannot call into freed
    // memory later.
    ~AppMenuState() {
        for (auto& w : windows) {
            g_signal_handler_disconnect(w->window, w->destroy_handler);
            g_signal_handler_disconnect(w->window, w->key_handler);
            drop_bar(*w);
            drop_group(*w);
        }
    }

    // Each window gets one slot and one pair of handlers, however many times a menu is attached to
    // it.
    MenuWindow& slot_for(GtkWindow* window) {
        for (auto& w : windows) {
            if (w->window == window) return *w;
        }
        auto& w = *windows.emplace_back(std::make_unique<MenuWindow>());
        w.window = window;
        w.destroy_handler = g_signal_connect(window, "destroy", G_CALLBACK(window_destroyed), this);
        w.key_handler = g_signal_connect(window, "key-press-event", G_CALLBACK(key_pressed), &w);
        return w;
    }

    // GTK's accelerator groups never activate some keys without a modifier (the arrows, which it
    // keeps for moving the focus). Such shortcuts still sit in the window's group, which shows
    // them; this activates them through the group while no widget outside the bar has the focus.
    static gboolean key_pressed(GtkWidget* widget, GdkEventKey* event, gpointer data) {
        auto* w = static_cast<MenuWindow*>(data);
        if (w->group == nullptr) return FALSE;
        // Accelerators are stored with lowercase keys, so a Shift-modified letter is lowered
        // before matching.
        const guint key = gdk_keyval_to_lower(event->keyval);
        // Masked with the default modifiers, so locks such as Num Lock do not stop a match.
        const auto mods = static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
        // Keys that GTK accepts as accelerators are left to the group's own handling; only the
        // rest, such as a bare Up, go on.
        if (gtk_accelerator_valid(key, mods)) return FALSE;
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget));
        // A focused widget outside the bar, such as a text field, keeps the key for itself.
        if (focus != nullptr && (w->bar == nullptr || !gtk_widget_is_ancestor(focus, w->bar))) return FALSE;
        guint found = 0;
        gtk_accel_group_query(w->group, key, mods, &found);
        if (found == 0) return FALSE;
        // The group finds an entry by the quark of the accelerator's name, built here the same
        // way.
        gchar* name = gtk_accelerator_name(key, mods);
        const GQuark quark = g_quark_from_string(name);
        g_free(name);
        return gtk_accel_group_activate(w->group, quark, G_OBJECT(widget), key, mods);
    }

    // The slot's handlers, bar and group are released, then the slot itself is erased with its
    // unique_ptr.
    static void window_destroyed(GtkWidget* widget, gpointer data) {
        auto* state = static_cast<AppMenuState*>(data);
        std::erase_if(state->windows, [&](const std::unique_ptr<MenuWindow>& w) {
            if (w->window != GTK_WINDOW(widget)) return false;
            g_signal_handler_disconnect(w->window, w->destroy_handler);
            g_signal_handler_disconnect(w->window, w->key_handler);
            drop_bar(*w);
            drop_group(*w);
            return true;
        });
    }

    // Only forgets the bar, so later calls do not touch a destroyed widget.
    static void bar_destroyed(GtkWidget*, gpointer data) { static_cast<MenuWindow*>(data)->bar = nullptr; }

    // Forgets the bar and disconnects bar_destroyed, but leaves the widget alive; the caller
    // destroys it.
    static void drop_bar(MenuWindow& w) {
        if (w.bar == nullptr) return;
        g_signal_handlers_disconnect_by_data(w.bar, &w);
        w.bar = nullptr;
    }

    // Detaches the group from the window and releases this slot's reference to it.
    static void drop_group(MenuWindow& w) {
        if (w.group == nullptr) return;
        gtk_window_remove_accel_group(w.window, w.group);
        g_object_unref(w.group);
        w.group = nullptr;
    }

    // A fresh bar and accelerator group for the window, replacing the ones it had; the caller
    // places the bar.
    GtkWidget* build_for(MenuWindow& w) {
        // The old group goes first, so the replaced bar's shortcuts stop working in this window.
        drop_group(w);
        w.group = gtk_accel_group_new();
        gtk_window_add_accel_group(w.window, w.group);
        return MenuWidgets::build_bar(*menu, w.group);
    }

    void adopt_bar(MenuWindow& w, GtkWidget* bar) {
        w.bar = bar;
        g_signal_connect(bar, "destroy", G_CALLBACK(bar_destroyed), &w);
    }

    // Puts the current menu into a window that is already on screen.
    void install(MenuWindow& w) {
        // The old bar is forgotten before the new one is built; its parent and position are read
        // while it still exists and are used to put the new bar in the same place.
        GtkWidget* old = w.bar;
        drop_bar(w);
        GtkWidget* bar = build_for(w);
        GtkWidget* box = old != nullptr ? gtk_widget_get_parent(old) : nullptr;
        int position = 0;
        // The new bar keeps the old one's position in the box; e.g. an old bar at position 0 puts
        // the new one at the top.
        if (box != nullptr && GTK_IS_BOX(box)) {
            gtk_container_child_get(GTK_CONTAINER(box), old, "position", &position, nullptr);
        } else {
            // Without an old bar, the window's direct child is used, and the position stays 0.
            box = gtk_bin_get_child(GTK_BIN(w.window));
        }
        if (old != nullptr) gtk_widget_destroy(old);
        if (box == nullptr || !GTK_IS_BOX(box) ||
            gtk_orientable_get_orientation(GTK_ORIENTABLE(box)) != GTK_ORIENTATION_VERTICAL) {
            log::warn(kTarget, "a window has no place for the application menu; it shows none");
            // The new bar is still floating; sinking it takes ownership so that destroy and unref
            // free it.
            g_object_ref_sink(bar);
            gtk_widget_destroy(bar);
            g_object_unref(bar);
            drop_group(w);
            return;
        }
        gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
        gtk_box_reorder_child(GTK_BOX(box), bar, position);
        adopt_bar(w, bar);
    }

    static constexpr std::string_view kTarget = "shell::menu";
};

namespace {
// The state is created on first use and then kept by the runtime.
AppMenuState& state_of(Runtime& runtime) {
    auto& state = runtime.app_menu_state();
    if (!state) state = std::make_shared<AppMenuState>();
    return *state;
}
}  // namespace

// For a window that is not yet shown: the caller places the returned bar. An old bar is destroyed
// first; with no app menu set, the window's group is dropped too and null comes back.
GtkWidget* attach_app_menu(Runtime& runtime, GtkWindow* window) {
    if (window == nullptr) return nullptr;
    AppMenuState& state = state_of(runtime);
    MenuWindow& slot = state.slot_for(window);
    if (GtkWidget* old = slot.bar) {
        state.drop_bar(slot);
        gtk_widget_destroy(old);
    }
    if (!state.menu) {
        state.drop_group(slot);
        return nullptr;
    }
    GtkWidget* bar = state.build_for(slot);
    state.adopt_bar(slot, bar);
    return bar;
}

}  // namespace shell::detail

namespace shell::menu {

using detail::MenuWidgets;

Node::~Node() {
    // The widgets may outlive the model (a replaced menu): they must no longer call into it.
    for (GtkWidget* widget : widgets_) g_signal_handlers_disconnect_by_data(widget, this);
}

// Checks run in order: the runtime, then the test step; an accelerator that does not parse gives
// an item without a shortcut rather than an error.
Result<std::shared_ptr<MenuItem>> MenuItem::create(AppHandle& app, std::string id, std::string label, bool enabled,
                                                   std::optional<std::string_view> accelerator) {
    auto runtime = running_shell(app);
    if (!runtime) return std::unexpected(runtime.error());
    if (auto ok = testing::step("item", id, {}); !ok) return std::unexpected(ok.error());
    auto parsed = accelerator ? parse_accelerator(*accelerator) : std::nullopt;
    return std::shared_ptr<MenuItem>(new MenuItem(**runtime, std::move(id), std::move(label), enabled, parsed));
}

Result<std::shared_ptr<CheckMenuItem>> CheckMenuItem::create(AppHandle& app, std::string id, std::string label,
                                                             bool enabled, bool checked,
                                                             std::optional<std::string_view> accelerator) {
    auto runtime = running_shell(app);
    if (!runtime) return std::unexpected(runtime.error());
    if (auto ok = testing::step("check", id, {}); !ok) return std::unexpected(ok.error());
    auto parsed = accelerator ? parse_accelerator(*accelerator) : std::nullopt;
    return std::shared_ptr<CheckMenuItem>(
        new CheckMenuItem(**runtime, std::move(id), std::move(label), enabled, checked, parsed));
}

// sync updates every widget; activated ignores the signals this raises, so no menu event is
// delivered.
void CheckMenuItem::set_checked(bool checked) {
    checked_ = checked;
    MenuWidgets::sync(*this);
}

Result<std::shared_ptr<Separator>> Separator::create(AppHandle& app) {
    auto runtime = running_shell(app);
    if (!runtime) return std::unexpected(runtime.error());
    if (auto ok = testing::step("separator", {}, {}); !ok) return std::unexpected(ok.error());
    return std::shared_ptr<Separator>(new Separator(**runtime));
}

Result<std::shared_ptr<Submenu>> Submenu::create(AppHandle& app, std::string title, bool enabled) {
    auto runtime = running_shell(app);
    if (!runtime) return std::unexpected(runtime.error());
    if (auto ok = testing::step("submenu", title, {}); !ok) return std::unexpected(ok.error());
    return std::shared_ptr<Submenu>(new Submenu(**runtime, std::move(title), enabled));
}

Result<void> Submenu::append(std::shared_ptr<Entry> child) {
    if (auto ok = require_main_thread(runtime()); !ok) return ok;
    if (!child) return fail("cannot append a missing entry to the submenu {}", title_);
    if (child->parent_ != nullptr) return fail("the entry {} is already in a menu", describe(*child));
    // Walks up from this submenu through its parents; the walk stops at the Menu, which is not an
    // Entry. E.g. with B inside A, B.append(A) meets A on the way up and fails.
    for (const Node* node = this; node != nullptr;) {
        if (node == child.get()) return fail("the submenu {} cannot go inside itself", describe(*child));
        auto* entry = dynamic_cast<const Entry*>(node);
        node = entry != nullptr ? entry->parent_ : nullptr;
    }
    // The step is recorded only after every check has passed, so rejected appends leave no step.
    if (auto ok = testing::step("append", title_, describe(*child)); !ok) return ok;
    // The model changes before any widget, so widgets built for the child already see it in place.
    child->parent_ = this;
    children_.push_back(child);
    MenuWidgets::add_to_shown(*this, *child);
    return {};
}

Result<std::shared_ptr<Menu>> Menu::create(AppHandle& app) {
    auto runtime = running_shell(app);
    if (!runtime) return std::unexpected(runtime.error());
    if (auto ok = testing::step("menu", {}, {}); !ok) return std::unexpected(ok.error());
    return std::shared_ptr<Menu>(new Menu(**runtime));
}

Result<void> Menu::append(std::shared_ptr<Submenu> submenu) {
    if (auto ok = require_main_thread(runtime()); !ok) return ok;
    if (!submenu) return fail("cannot append a missing submenu to the menu");
    if (submenu->parent_ != nullptr) return fail("the submenu {} is already in a menu", submenu->title());
    if (auto ok = testing::step("append", "menu", submenu->title()); !ok) return ok;
    submenu->parent_ = this;
    submenus_.push_back(submenu);
    MenuWidgets::add_to_shown(*this, *submenu);
    return {};
}

Result<void> Menu::set_as_app_menu(AppHandle& app) {
    auto runtime = running_shell(app);
    if (!runtime) return std::unexpected(runtime.error());
    // The menu must belong to the same runtime as the handle.
    if (&**runtime != &this->runtime()) return fail("the menu belongs to another application");
    auto& state = detail::state_of(**runtime);
    auto self = shared_from_this();
    // Setting the current menu again changes nothing; otherwise every known window gets a new bar
    // and group.
    if (state.menu == self) return {};
    state.menu = std::move(self);
    for (auto& window : state.windows) state.install(*window);
    return {};
}

}  // namespace shell::menu
