// The menu component on the real GTK: the menu bars of windows, check marks, shortcuts and menu
// events. Needs a display (Xvfb with a window manager).
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <functional>

#include "app.hpp"
#include "runtime.hpp"
#include "shell/menu.hpp"

using shell::menu::CheckMenuItem;
using shell::menu::Entry;
using shell::menu::Menu;
using shell::menu::MenuItem;
using shell::menu::Separator;
using shell::menu::Submenu;

namespace {

// Copies a container's children into a vector; gtk_container_get_children returns a new list whose
// nodes the caller frees, while the widgets stay owned by the container.
std::vector<GtkWidget*> children_of(GtkWidget* container) {
    GList* list = gtk_container_get_children(GTK_CONTAINER(container));
    std::vector<GtkWidget*> out;
    for (GList* l = list; l != nullptr; l = l->next) out.push_back(GTK_WIDGET(l->data));
    g_list_free(list);
    return out;
}

// Returns "" for an item with no label, so comparisons never read a null pointer.
std::string label_of(GtkWidget* item) {
    const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    return text != nullptr ? text : "";
}

// The shortcut registered on a menu item: key, modifiers and whether its label shows it.
struct Shortcut {
    guint key;
    GdkModifierType mods;
    bool visible;
};

// The first accel closure on the item gives its group, and gtk_accel_group_find, with a predicate
// comparing closures, returns that closure's key, modifiers and flags; nullopt when the item has
// no closure.
std::optional<Shortcut> shortcut_of(GtkWidget* item) {
    GList* closures = gtk_widget_list_accel_closures(item);
    std::optional<Shortcut> out;
    if (closures != nullptr) {
        auto* closure = static_cast<GClosure*>(closures->data);
        GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
        GtkAccelKey* key = gtk_accel_group_find(
            group, [](GtkAccelKey*, GClosure* c, gpointer data) -> gboolean { return c == data; }, closure);
        if (key != nullptr) {
            out = Shortcut{key->accel_key, key->accel_mods, (key->accel_flags & GTK_ACCEL_VISIBLE) != 0};
        }
        // An item should carry at most one shortcut; the lookup above reads only the first
        // closure, so a second one is reported here.
        EXPECT_EQ(closures->next, nullptr) << "more than one shortcut on " << label_of(item);
    }
    g_list_free(closures);
    return out;
}

// Fixture sharing one GTK initialisation across the suite; each test gets its own runtime, its own
// recorded events and its own list of opened windows.
class MenuOnGtk : public ::testing::Test {
protected:
    // gtk_init_check returns false instead of aborting when no display can be opened, so the
    // result is kept and each test then fails in SetUp with a message.
    static void SetUpTestSuite() { display_ = gtk_init_check(nullptr, nullptr); }

    void SetUp() override { ASSERT_TRUE(display_) << "these tests need a display"; }

    // Destroys the windows this test still owns, then drains so destroy handling finishes before
    // the next test starts.
    void TearDown() override {
        for (GtkWidget* window : windows_) gtk_widget_destroy(window);
        windows_.clear();
        drain();
    }

    // Runs every pending turn of the main loop.
    static void drain() {
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    }

    // Runs the main loop until done returns true or 30 seconds pass, and returns done's final
    // value.
    static bool wait_until(const std::function<bool()>& done) {
        const gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
        // Wakes the loop now and then so that the deadline is seen.
        const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
        while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
        // The tick source is removed so it does not keep firing in later tests.
        g_source_remove(tick);
        return done();
    }

    // A window and the vertical box holding its children, so tests can inspect what sits in the
    // box.
    struct Window {
        GtkWidget* window;
        GtkWidget* box;
    };

    // A window laid out as the window builder does it: a vertical box with the menu bar first,
    // then the content, here a label that takes no focus (the web view does not have it).
    Window open_window(GtkWidget* content = nullptr) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 640, 400);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_container_add(GTK_CONTAINER(window), box);
        // attach_app_menu returns null when no app menu has been set; the box then holds only the
        // content.
        if (GtkWidget* bar = shell::detail::attach_app_menu(runtime, GTK_WINDOW(window))) {
            gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
        }
        gtk_box_pack_start(GTK_BOX(box), content != nullptr ? content : gtk_label_new("page"), TRUE, TRUE, 0);
        gtk_widget_show_all(window);
        // Recorded before the wait so TearDown destroys the window even if the wait fails.
        windows_.push_back(window);
        // Key presses are sent to the window's GdkWindow, so the test waits until it is mapped and
        // viewable.
        EXPECT_TRUE(wait_until([&] {
            return gtk_widget_get_mapped(window) && gdk_window_is_viewable(gtk_widget_get_window(window));
        }));
        return {window, box};
    }

    // Removed from windows_ first so TearDown does not destroy the widget a second time.
    void close_window(GtkWidget* window) {
        std::erase(windows_, window);
        gtk_widget_destroy(window);
        drain();
    }

    // The menu bar, when present, is the box's first child; null when the first child is anything
    // else.
    static GtkWidget* bar_of(const Window& w) {
        auto children = children_of(w.box);
        return !children.empty() && GTK_IS_MENU_BAR(children.front()) ? children.front() : nullptr;
    }

    // The menu item reached by following labels from the menu bar.
    static GtkWidget* find(const Window& w, std::initializer_list<std::string_view> path) {
        // Starts from the bar; after each label, the matched item's submenu becomes the shell
        // searched for the next label.
        GtkWidget* shell = bar_of(w);
        GtkWidget* found = nullptr;
        for (std::string_view label : path) {
            if (shell == nullptr) return nullptr;
            found = nullptr;
            for (GtkWidget* child : children_of(shell)) {
                // Separators are menu items too, so they are skipped; with duplicate labels the
                // last match wins.
                if (GTK_IS_MENU_ITEM(child) && !GTK_IS_SEPARATOR_MENU_ITEM(child) && label_of(child) == label) {
                    found = child;
                }
            }
            // Null when a label is missing, or, through the check above, when the path goes on
            // past an item with no submenu.
            if (found == nullptr) return nullptr;
            shell = gtk_menu_item_get_submenu(GTK_MENU_ITEM(found));
        }
        return found;
    }

    // A key press as the X server would send it to the window.
    static void press(GtkWidget* window, guint keyval, GdkModifierType mods) {
        GdkDisplay* display = gtk_widget_get_display(window);
        GdkKeymap* keymap = gdk_keymap_get_for_display(display);
        GdkKeymapKey* keys = nullptr;
        gint n = 0;
        // A hardware keycode is needed for the keyval; a keyval the current keymap cannot type
        // fails the test here.
        ASSERT_TRUE(gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &n) && n > 0) << keyval;
        GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
        // The event holds its own reference on the GdkWindow, which gdk_event_free releases.
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = mods;
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
        guint translated = keyval;
        // Computes the keyval the keycode yields under the given modifiers, as a real key press
        // would report it.
        gdk_keymap_translate_keyboard_state(keymap, keys[0].keycode, mods, keys[0].group, &translated, nullptr,
                                            nullptr, nullptr);
        event->key.keyval = translated;
        // Gives the event the seat's keyboard as its device, as key events from the server carry
        // one.
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        g_free(keys);
        // Dispatched synchronously; menu events the shortcut triggers are delivered on a later
        // turn, hence the drain() after presses.
        gtk_main_do_event(event);
        gdk_event_free(event);
    }

    // Builds the app menu and sets it as the runtime's app menu; returns null, with a recorded
    // failure, if the build fails.
    std::shared_ptr<Menu> install_app_menu() {
        auto menu = build_app_menu(runtime);
        EXPECT_TRUE(menu);
        if (!menu) return nullptr;
        EXPECT_TRUE((*menu)->set_as_app_menu(runtime));
        return *menu;
    }

    // Static because GTK is initialised once for the whole suite.
    static inline bool display_ = false;
    std::vector<std::string> events;
    // The third part of the runtime is the menu-event callback; it records each delivered
    // identifier in events, which the tests compare.
    shell::detail::Runtime runtime{shell::AppContext{},
                                   {},
                                   {[this](shell::AppHandle&, const shell::MenuEvent& e) { events.push_back(e.id); }}};
    // Windows still open, destroyed in TearDown.
    std::vector<GtkWidget*> windows_;
};

// Walks the model and one window's widgets side by side.
void expect_widgets_show(const Entry& entry, GtkWidget* widget) {
    // A submenu title must show the title, be sensitive, have no shortcut and hold a GTK menu with
    // as many children as the model, each walked recursively in order.
    if (auto* submenu = dynamic_cast<const Submenu*>(&entry)) {
        EXPECT_EQ(label_of(widget), submenu->title());
        EXPECT_TRUE(gtk_widget_get_sensitive(widget)) << submenu->title();
        EXPECT_FALSE(shortcut_of(widget)) << submenu->title();
        GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget));
        ASSERT_NE(menu, nullptr) << submenu->title();
        auto widgets = children_of(menu);
        ASSERT_EQ(widgets.size(), submenu->items().size()) << submenu->title();
        for (std::size_t i = 0; i < widgets.size(); ++i) expect_widgets_show(*submenu->items()[i], widgets[i]);
        return;
    }
    // An item must show the model's text, be sensitive and be a check widget exactly when the
    // model is a CheckMenuItem; check marks start cleared.
    if (auto* item = dynamic_cast<const MenuItem*>(&entry)) {
        const std::string& id = item->id();
        EXPECT_EQ(label_of(widget), item->text()) << id;
        EXPECT_TRUE(gtk_widget_get_sensitive(widget)) << id;
        auto* check = dynamic_cast<const CheckMenuItem*>(item);
        EXPECT_EQ(GTK_IS_CHECK_MENU_ITEM(widget), check != nullptr) << id;
        if (check != nullptr) {
            EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget))) << id;
        }
        // The label is GTK's accelerator label, which shows the item's visible shortcut.
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
        ASSERT_TRUE(GTK_IS_ACCEL_LABEL(label)) << id;
        // The accelerator label is bound to the item itself, which is how it finds the shortcut to
        // show.
        EXPECT_EQ(gtk_accel_label_get_accel_widget(GTK_ACCEL_LABEL(label)), widget) << id;
        // Underscores are not mnemonics, so an underscore in an item's text is shown as written.
        EXPECT_FALSE(gtk_label_get_use_underline(GTK_LABEL(label))) << id;
        // The accelerator width is computed during size negotiation, so a preferred width is
        // requested before the width checks below.
        gint width = 0;
        gtk_widget_get_preferred_width(label, &width, nullptr);
        auto shown = shortcut_of(widget);
        if (const auto& accel = item->accelerator()) {
            ASSERT_TRUE(shown) << id;
            EXPECT_EQ(shown->key, accel->key) << id;
            // Only Ctrl and Shift occur in the model's accelerators, mapped to GDK's control and
            // shift masks.
            EXPECT_EQ(shown->mods, (accel->ctrl ? GDK_CONTROL_MASK : 0) | (accel->shift ? GDK_SHIFT_MASK : 0)) << id;
            EXPECT_TRUE(shown->visible) << id;
            EXPECT_GT(gtk_accel_label_get_accel_width(GTK_ACCEL_LABEL(label)), 0u) << id;
        } else {
            EXPECT_FALSE(shown) << id;
            EXPECT_EQ(gtk_accel_label_get_accel_width(GTK_ACCEL_LABEL(label)), 0u) << id;
        }
        return;
    }
    // Anything that is neither a submenu nor an item must be a separator widget.
    EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(widget));
}

TEST_F(MenuOnGtk, AWindowShowsTheAppMenuWithItsShortcuts) {
    auto menu = install_app_menu();
    ASSERT_TRUE(menu);
    Window w = open_window();
    GtkWidget* bar = bar_of(w);
    ASSERT_NE(bar, nullptr);
    auto tops = children_of(bar);
    // Three top-level menus, each walked against its model entry.
    ASSERT_EQ(tops.size(), 3u);
    for (std::size_t i = 0; i < tops.size(); ++i) expect_widgets_show(*menu->items()[i], tops[i]);
}

TEST_F(MenuOnGtk, TheShortcutTextIsGtksOwn) {
    struct Case {
        std::string_view shortcut, shown;
    };
    // label() gives GTK's rendering of the parsed shortcut: Shift before Ctrl, Plus shown as the
    // "=" key it is bound to, and bare keys unchanged.
    for (const Case& c : {Case{"CmdOrCtrl+Shift+T", "Shift+Ctrl+T"}, Case{"CmdOrCtrl+Plus", "Ctrl+="},
                          Case{"CmdOrCtrl+-", "Ctrl+-"}, Case{"CmdOrCtrl+[", "Ctrl+["}, Case{"Space", "Space"},
                          Case{"Up", "Up"}, Case{"Shift+N", "Shift+N"}, Case{"M", "M"}}) {
        auto accel = shell::menu::parse_accelerator(c.shortcut);
        ASSERT_TRUE(accel) << c.shortcut;
        EXPECT_EQ(accel->label(), c.shown) << c.shortcut;
    }
}

TEST_F(MenuOnGtk, AlwaysOnTopFlipsItsMarkEverywhereThenDeliversLater) {
    auto menu = install_app_menu();
    ASSERT_TRUE(menu);
    // The first item of the first top-level menu, View, is the always-on-top check item.
    auto on_top = std::dynamic_pointer_cast<CheckMenuItem>(menu->items()[0]->items()[0]);
    ASSERT_TRUE(on_top);
    Window first = open_window(), second = open_window();
    GtkWidget* a = find(first, {"View", "Always on Top"});
    GtkWidget* b = find(second, {"View", "Always on Top"});
    // Each window has its own widget for the same model item.
    ASSERT_TRUE(a && b && a != b);
    auto marks = [&] {
        // The model's mark, then the first and the second window's widget.
        return std::vector<bool>{on_top->is_checked(), static_cast<bool>(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(a))),
                                 static_cast<bool>(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(b)))};
    };
    EXPECT_EQ(marks(), std::vector<bool>(3, false));

    // Activating one window's widget flips the model and both widgets at once.
    gtk_menu_item_activate(GTK_MENU_ITEM(a));
    EXPECT_EQ(marks(), std::vector<bool>(3, true));
    EXPECT_TRUE(events.empty()) << "delivered before a later turn of the loop";
    // The event is queued, so it is delivered, once, only after the loop runs.
    drain();
    EXPECT_EQ(events, std::vector<std::string>{"always_on_top"});

    // Activating the other window's copy flips everything back and delivers a second event.
    gtk_menu_item_activate(GTK_MENU_ITEM(b));
    EXPECT_EQ(marks(), std::vector<bool>(3, false));
    drain();
    EXPECT_EQ(events, (std::vector<std::string>{"always_on_top", "always_on_top"}));

    // Setting the mark from the program shows everywhere and is no activation.
    on_top->set_checked(true);
    EXPECT_EQ(marks(), std::vector<bool>(3, true));
    drain();
    // Still two events: the programmatic set delivered none.
    EXPECT_EQ(events.size(), 2u);
}

// A key with its modifiers and the menu identifier expected in answer.
struct KeyCase {
    guint key;
    GdkModifierType mods;
    std::string_view id;  // empty: nothing answers
};

TEST_F(MenuOnGtk, EveryShortcutDeliversItsItemWhileTheWindowHasTheFocus) {
    ASSERT_TRUE(install_app_menu());
    Window w = open_window();
    // The content is a label that takes no focus, so no widget holds it and every shortcut reaches
    // the accelerators.
    ASSERT_EQ(gtk_window_get_focus(GTK_WINDOW(w.window)), nullptr);
    const auto ctrl = GDK_CONTROL_MASK;
    const auto shift = GDK_SHIFT_MASK;
    const auto both = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    const auto none = static_cast<GdkModifierType>(0);
    const KeyCase cases[] = {
        {GDK_KEY_t, both, "always_on_top"},
        {GDK_KEY_f, ctrl, "fullscreen"},
        {GDK_KEY_p, both, "pip"},
        {GDK_KEY_t, none, "theater_mode"},
        {GDK_KEY_equal, ctrl, "zoom_in"},
        {GDK_KEY_minus, ctrl, "zoom_out"},
        {GDK_KEY_0, ctrl, "zoom_reset"},
        {GDK_KEY_space, none, "play_pause"},
        {GDK_KEY_n, shift, "next_video"},
        {GDK_KEY_m, none, "mute_toggle"},
        {GDK_KEY_Up, none, "volume_up"},
        {GDK_KEY_Down, none, "volume_down"},
        {GDK_KEY_bracketleft, ctrl, "back"},
        {GDK_KEY_bracketright, ctrl, "forward"},
        {GDK_KEY_r, ctrl, "reload"},
        {GDK_KEY_h, both, "home"},
        {GDK_KEY_k, ctrl, "quick_search"},
        {GDK_KEY_c, both, "copy_url"},
        // Other modifiers, or none, are other keys.
        {GDK_KEY_t, ctrl, ""},
        {GDK_KEY_t, shift, ""},
        {GDK_KEY_n, none, ""},
        {GDK_KEY_f, both, ""},
        {GDK_KEY_r, none, ""},
        // Zoom In also answers to the key that types "+" (with Shift on a US layout) and to the
        // keypad's plus; Actual Size is the main keyboard's 0 only.
        {GDK_KEY_plus, both, "zoom_in"},
        {GDK_KEY_KP_Add, ctrl, "zoom_in"},
        {GDK_KEY_KP_Add, none, ""},
        {GDK_KEY_plus, none, ""},
        {GDK_KEY_KP_0, ctrl, ""},
    };
    // Events are cleared before each press, so each case must deliver exactly its own identifier
    // or nothing.
    for (const KeyCase& c : cases) {
        events.clear();
        press(w.window, c.key, c.mods);
        drain();
        const auto expected = c.id.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::string(c.id)};
        EXPECT_EQ(events, expected) << gdk_keyval_name(c.key) << " with modifiers " << c.mods;
    }
    // The shortcut flipped the mark as a click does.
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(find(w, {"View", "Always on Top"}))));
}

TEST_F(MenuOnGtk, TheArrowShortcutsLeaveAFocusedWidgetItsKeys) {
    ASSERT_TRUE(install_app_menu());
    // GTK focuses the field when it shows the window.
    GtkWidget* field = gtk_entry_new();
    Window w = open_window(field);
    // The entry holds the focus once the window is shown.
    ASSERT_EQ(gtk_window_get_focus(GTK_WINDOW(w.window)), field);
    // Unmodified Up and Down are left to the focused entry, so the volume shortcuts deliver
    // nothing.
    press(w.window, GDK_KEY_Up, static_cast<GdkModifierType>(0));
    press(w.window, GDK_KEY_Down, static_cast<GdkModifierType>(0));
    drain();
    EXPECT_TRUE(events.empty());

    // A window with nothing that takes the focus keeps it on itself.
    Window bare = open_window();
    ASSERT_EQ(gtk_window_get_focus(GTK_WINDOW(bare.window)), nullptr);
    press(bare.window, GDK_KEY_Up, static_cast<GdkModifierType>(0));
    drain();
    // With no focused widget the same Up key reaches the accelerator and delivers volume_up.
    EXPECT_EQ(events, std::vector<std::string>{"volume_up"});
}

TEST_F(MenuOnGtk, SeparatorsAndSubmenuTitlesDeliverNothing) {
    ASSERT_TRUE(install_app_menu());
    Window w = open_window();
    GtkWidget* bar = bar_of(w);
    ASSERT_NE(bar, nullptr);
    // Collects the top-level titles, then each top menu's separators and nested submenu titles.
    std::vector<GtkWidget*> quiet;
    for (GtkWidget* top : children_of(bar)) {
        quiet.push_back(top);
        for (GtkWidget* child : children_of(gtk_menu_item_get_submenu(GTK_MENU_ITEM(top)))) {
            if (GTK_IS_SEPARATOR_MENU_ITEM(child) || gtk_menu_item_get_submenu(GTK_MENU_ITEM(child)) != nullptr) {
                quiet.push_back(child);
            }
        }
    }
    // Three top-level titles plus five separators or nested titles, so the walk is known to have
    // found them all.
    ASSERT_EQ(quiet.size(), 3u + 4u + 1u);
    for (GtkWidget* widget : quiet) {
        gtk_menu_item_activate(GTK_MENU_ITEM(widget));
        // Closes any menu the activation opened, so the next widget starts from a closed bar.
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(bar));
        drain();
    }
    EXPECT_TRUE(events.empty());
}

TEST_F(MenuOnGtk, AMenuSetLaterGoesIntoOpenWindowsAndNewOnes) {
    Window before = open_window();
    // A window opened before any menu is set gets no bar; its box holds only the content.
    ASSERT_EQ(bar_of(before), nullptr);
    ASSERT_EQ(children_of(before.box).size(), 1u);

    // Setting the menu now inserts a bar into the already open window.
    ASSERT_TRUE(install_app_menu());
    GtkWidget* bar = bar_of(before);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(bar));
    EXPECT_EQ(children_of(before.box).size(), 2u);
    std::vector<std::string> titles;
    for (GtkWidget* top : children_of(bar)) titles.push_back(label_of(top));
    EXPECT_EQ(titles, (std::vector<std::string>{"View", "Playback", "Navigation"}));
    // The late menu's shortcuts work in that window too.
    press(before.window, GDK_KEY_r, GDK_CONTROL_MASK);
    drain();
    EXPECT_EQ(events, std::vector<std::string>{"reload"});

    // A window opened afterward gets the menu from the start.
    Window after = open_window();
    EXPECT_NE(find(after, {"Navigation", "Reload"}), nullptr);
}

TEST_F(MenuOnGtk, ANewAppMenuReplacesTheOldOneAndItsShortcuts) {
    ASSERT_TRUE(install_app_menu());
    Window w = open_window();

    // A second menu with one submenu and one item bound to Ctrl+R, the key Reload had.
    auto other = *Menu::create(runtime);
    auto submenu = *Submenu::create(runtime, "Other", true);
    ASSERT_TRUE(submenu->append(*MenuItem::create(runtime, "x", "X", true, "Ctrl+R")));
    ASSERT_TRUE(other->append(submenu));
    ASSERT_TRUE(other->set_as_app_menu(runtime));

    // The old bar is replaced, not joined by a second one: still two children, with the bar first.
    auto children = children_of(w.box);
    ASSERT_EQ(children.size(), 2u);
    ASSERT_TRUE(GTK_IS_MENU_BAR(children[0]));
    EXPECT_NE(find(w, {"Other", "X"}), nullptr);
    EXPECT_EQ(find(w, {"View"}), nullptr);
    // Ctrl+R now delivers the new item; Ctrl+K, bound only in the old menu, delivers nothing.
    press(w.window, GDK_KEY_r, GDK_CONTROL_MASK);
    press(w.window, GDK_KEY_k, GDK_CONTROL_MASK);
    drain();
    EXPECT_EQ(events, std::vector<std::string>{"x"});
}

TEST_F(MenuOnGtk, AnAppendedItemAppearsInEveryWindow) {
    auto menu = install_app_menu();
    ASSERT_TRUE(menu);
    Window first = open_window(), second = open_window();
    // Appending to the model's View submenu adds a widget at the end in every open window.
    ASSERT_TRUE(menu->items()[0]->append(*MenuItem::create(runtime, "extra", "Extra", true, "Ctrl+J")));
    for (const Window& w : {first, second}) {
        auto view = children_of(gtk_menu_item_get_submenu(GTK_MENU_ITEM(find(w, {"View"}))));
        // View held eight children; the appended item makes nine.
        ASSERT_EQ(view.size(), 9u);
        EXPECT_EQ(label_of(view.back()), "Extra");
    }
    // The new shortcut is live in a window other than the first.
    press(second.window, GDK_KEY_j, GDK_CONTROL_MASK);
    drain();
    EXPECT_EQ(events, std::vector<std::string>{"extra"});
}

TEST_F(MenuOnGtk, AClosedWindowIsForgotten) {
    auto menu = install_app_menu();
    ASSERT_TRUE(menu);
    auto on_top = std::dynamic_pointer_cast<CheckMenuItem>(menu->items()[0]->items()[0]);
    Window first = open_window(), second = open_window();
    // Once the first window is closed, the operations below must reach only the second window's
    // widgets.
    close_window(first.window);

    GtkWidget* item = find(second, {"View", "Always on Top"});
    ASSERT_NE(item, nullptr);
    // Activating the item, setting the mark from the program and appending a separator must all
    // leave the destroyed window's widgets alone.
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    EXPECT_TRUE(on_top->is_checked());
    on_top->set_checked(false);
    EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));
    ASSERT_TRUE(menu->items()[0]->append(*Separator::create(runtime)));
    drain();
    // One activation, one event; the programmatic set and the append deliver none.
    EXPECT_EQ(events, std::vector<std::string>{"always_on_top"});
}

TEST_F(MenuOnGtk, AFailedBuildLeavesWindowsWithoutAMenu) {
    {
        // FailAt makes the build fail; its scope ends before the window is opened.
        shell::menu::testing::FailAt fail(3);
        ASSERT_FALSE(build_app_menu(runtime));
    }
    Window w = open_window();
    // A failed build installs no app menu, so a window opened afterward has no bar.
    EXPECT_EQ(bar_of(w), nullptr);
}

}  // namespace
