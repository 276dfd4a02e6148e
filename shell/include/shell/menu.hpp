#pragma once
// The menu component: plain and check items, separators, submenus and menus on GTK, with the
// shortcut notation ("CmdOrCtrl+Shift+T"). Every creation can fail and returns a result.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/error.hpp"

namespace shell::menu {

// A parsed shortcut: one key (a GDK key value, the unshifted key) and its modifiers.
struct Accelerator {
    std::uint32_t key = 0;
    bool ctrl = false;
    bool shift = false;
    bool operator==(const Accelerator&) const = default;
    // The text shown beside an item's label ("Ctrl+Shift+T").
    std::string label() const;
};

// Parses the shortcut notation; nothing for an invalid string.
std::optional<Accelerator> parse_accelerator(std::string_view text);

class Entry {
public:
    virtual ~Entry() = default;
};

class MenuItem : public Entry {
public:
    static Result<std::shared_ptr<MenuItem>> create(AppHandle& app, std::string id, std::string label, bool enabled,
                                                    std::optional<std::string_view> accelerator);
    const std::string& id() const { return id_; }
    const std::string& text() const { return label_; }
    bool is_enabled() const { return enabled_; }
    const std::optional<Accelerator>& accelerator() const { return accelerator_; }

protected:
    MenuItem(std::string id, std::string label, bool enabled, std::optional<Accelerator> accelerator)
        : id_(std::move(id)), label_(std::move(label)), enabled_(enabled), accelerator_(accelerator) {}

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
    void set_checked(bool checked);

protected:
    CheckMenuItem(std::string id, std::string label, bool enabled, bool checked,
                  std::optional<Accelerator> accelerator)
        : MenuItem(std::move(id), std::move(label), enabled, accelerator), checked_(checked) {}

private:
    bool checked_;
};

class Separator : public Entry {
public:
    static Result<std::shared_ptr<Separator>> create(AppHandle& app);
};

class Submenu : public Entry {
public:
    static Result<std::shared_ptr<Submenu>> create(AppHandle& app, std::string title, bool enabled);
    Result<void> append(std::shared_ptr<Entry> child);
    const std::string& title() const { return title_; }
    bool is_enabled() const { return enabled_; }
    const std::vector<std::shared_ptr<Entry>>& items() const { return children_; }

private:
    Submenu(std::string title, bool enabled) : title_(std::move(title)), enabled_(enabled) {}
    std::string title_;
    bool enabled_;
    std::vector<std::shared_ptr<Entry>> children_;
};

class Menu {
public:
    static Result<std::shared_ptr<Menu>> create(AppHandle& app);
    Result<void> append(std::shared_ptr<Submenu> submenu);
    const std::vector<std::shared_ptr<Submenu>>& items() const { return submenus_; }
    // Makes this the menu bar of every window without a menu of its own, windows built later
    // included.
    Result<void> set_as_app_menu(AppHandle& app);

private:
    Menu() = default;
    std::vector<std::shared_ptr<Submenu>> submenus_;
};

}  // namespace shell::menu
