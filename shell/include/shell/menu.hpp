#pragma once
// The menu component: plain and check items, separators, submenus and menus on GTK, with the
// shortcut notation ("CmdOrCtrl+Shift+T"). Every creation and append can fail and returns a
// result; each runs on the main thread of a running shell and has completed when it returns.
//
// The entries are a model: each window that shows the application-wide menu gets a widget tree
// of its own, built from the model and kept in step with it (appended children, check marks).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/error.hpp"

// GTK's widget type, named here so that this header does not pull GTK in.
typedef struct _GtkWidget GtkWidget;

namespace shell::detail {
class Runtime;
struct MenuWidgets;
}  // namespace shell::detail

namespace shell::menu {

// A parsed shortcut: one key (a GDK key value, the unshifted key) and its modifiers.
struct Accelerator {
    std::uint32_t key = 0;
    bool ctrl = false;
    bool shift = false;
    bool operator==(const Accelerator&) const = default;
    // The text shown beside an item's label, in GTK's words ("Shift+Ctrl+T").
    std::string label() const;
};

// Parses the shortcut notation; nothing for an invalid string.
std::optional<Accelerator> parse_accelerator(std::string_view text);

class Submenu;

// What entries and menus share: the shell they belong to and the widgets that show them.
class Node {
public:
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    virtual ~Node();

protected:
    explicit Node(detail::Runtime& runtime) : runtime_(&runtime) {}
    detail::Runtime& runtime() const { return *runtime_; }

private:
    friend struct detail::MenuWidgets;
    friend class Submenu;
    friend class Menu;
    detail::Runtime* runtime_;
    // One widget per window tree; each removes itself when GTK destroys it.
    std::vector<GtkWidget*> widgets_;
};

// A child of a submenu: an item, a separator or a nested submenu.
class Entry : public Node {
protected:
    explicit Entry(detail::Runtime& runtime) : Node(runtime) {}

private:
    friend class Submenu;
    friend class Menu;
    // Set once the entry has been appended: an entry has one place in one menu.
    const Node* parent_ = nullptr;
};

class MenuItem : public Entry {
public:
    // An invalid shortcut string leaves the item without a shortcut.
    static Result<std::shared_ptr<MenuItem>> create(AppHandle& app, std::string id, std::string label, bool enabled,
                                                    std::optional<std::string_view> accelerator);
    const std::string& id() const { return id_; }
    const std::string& text() const { return label_; }
    bool is_enabled() const { return enabled_; }
    const std::optional<Accelerator>& accelerator() const { return accelerator_; }

protected:
    MenuItem(detail::Runtime& runtime, std::string id, std::string label, bool enabled,
             std::optional<Accelerator> accelerator)
        : Entry(runtime),
          id_(std::move(id)),
          label_(std::move(label)),
          enabled_(enabled),
          accelerator_(accelerator) {}

private:
    std::string id_, label_;
    bool enabled_;
    std::optional<Accelerator> accelerator_;
};

class CheckMenuItem : public MenuItem {
public:
    static Result<std::shared_ptr<CheckMenuItem>> create(AppHandle& app, std::string id, std::string label,
                                                         bool enabled, bool checked,
                                                         std::optional<std::string_view> accelerator);
    bool is_checked() const { return checked_; }
    // Sets the mark in the model and in every widget; delivers no menu event.
    void set_checked(bool checked);

protected:
    CheckMenuItem(detail::Runtime& runtime, std::string id, std::string label, bool enabled, bool checked,
                  std::optional<Accelerator> accelerator)
        : MenuItem(runtime, std::move(id), std::move(label), enabled, accelerator), checked_(checked) {}

private:
    friend struct detail::MenuWidgets;
    bool checked_;
    // True while the widgets are being brought in line with the model: GTK reports those changes
    // as activations, which must not count as the user's.
    bool syncing_ = false;
};

class Separator : public Entry {
public:
    static Result<std::shared_ptr<Separator>> create(AppHandle& app);

private:
    explicit Separator(detail::Runtime& runtime) : Entry(runtime) {}
};

class Submenu : public Entry {
public:
    static Result<std::shared_ptr<Submenu>> create(AppHandle& app, std::string title, bool enabled);
    // Fails for a missing child, one already appended somewhere, or one that would contain this
    // submenu.
    Result<void> append(std::shared_ptr<Entry> child);
    const std::string& title() const { return title_; }
    bool is_enabled() const { return enabled_; }
    const std::vector<std::shared_ptr<Entry>>& items() const { return children_; }

private:
    Submenu(detail::Runtime& runtime, std::string title, bool enabled)
        : Entry(runtime), title_(std::move(title)), enabled_(enabled) {}
    friend struct detail::MenuWidgets;
    std::string title_;
    bool enabled_;
    std::vector<std::shared_ptr<Entry>> children_;
};

class Menu : public Node, public std::enable_shared_from_this<Menu> {
public:
    static Result<std::shared_ptr<Menu>> create(AppHandle& app);
    // Fails for a missing submenu or one already appended somewhere.
    Result<void> append(std::shared_ptr<Submenu> submenu);
    const std::vector<std::shared_ptr<Submenu>>& items() const { return submenus_; }
    // Makes this the menu bar of every window without a menu of its own: the windows already
    // open and those built later. Replaces an earlier application-wide menu.
    Result<void> set_as_app_menu(AppHandle& app);

private:
    explicit Menu(detail::Runtime& runtime) : Node(runtime) {}
    friend struct detail::MenuWidgets;
    std::vector<std::shared_ptr<Submenu>> submenus_;
};

namespace testing {

// While alive, counts the creation and append steps made on this thread, records each one
// ("check always_on_top", "item fullscreen", "separator", "submenu View", "menu",
// "append View always_on_top", "append menu View"), and makes the step numbered `fail_at`
// (from 1; 0 for none) fail with `message` before it has any effect.
class FailAt {
public:
    explicit FailAt(std::size_t fail_at, std::string message = "injected failure");
    ~FailAt();
    FailAt(const FailAt&) = delete;
    FailAt& operator=(const FailAt&) = delete;
    const std::vector<std::string>& steps() const { return steps_; }

private:
    friend Result<void> step(std::string_view kind, std::string_view what, std::string_view name);
    std::size_t fail_at_;
    std::string message_;
    std::vector<std::string> steps_;
    FailAt* previous_;
};

}  // namespace testing

}  // namespace shell::menu
