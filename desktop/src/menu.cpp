// The application menu: View, Playback and Navigation. It holds no behaviour; the menu-event
// handler decides what each identifier does.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app.hpp"

namespace {

using shell::Result;
using shell::menu::CheckMenuItem;
using shell::menu::Entry;
using shell::menu::Menu;
using shell::menu::MenuItem;
using shell::menu::Separator;
using shell::menu::Submenu;
using Entries = std::vector<std::shared_ptr<Entry>>;

// A plain menu item; a shortcut of nullopt creates the item without an accelerator.
struct ItemSpec {
    std::string_view id;
    std::string_view label;
    std::optional<std::string_view> shortcut;
};

// The View items after the check item "always_on_top".
constexpr ItemSpec kViewItems[] = {
    {"fullscreen", "Enter Fullscreen", "CmdOrCtrl+Ctrl+F"},
    {"pip", "Picture-in-Picture", "CmdOrCtrl+Shift+P"},
    {"theater_mode", "Theater Mode", "T"},
    {"zoom_in", "Zoom In", "CmdOrCtrl+Plus"},
    {"zoom_out", "Zoom Out", "CmdOrCtrl+-"},
    {"zoom_reset", "Actual Size", "CmdOrCtrl+0"},
};

// build_playback picks these by index (0 to 4), so reordering them changes where the separators
// and the speed submenu land.
constexpr ItemSpec kPlaybackItems[] = {
    {"play_pause", "Play/Pause", "Space"},
    {"next_video", "Next Video", "Shift+N"},
    {"mute_toggle", "Mute/Unmute", "M"},
    {"volume_up", "Volume Up", "Up"},
    {"volume_down", "Volume Down", "Down"},
};

// The identifiers must match the speed_ entries of the menu-event dispatcher byte for byte, or the
// item does nothing.
constexpr ItemSpec kSpeedItems[] = {
    {"speed_0.5", "0.5x", std::nullopt},   {"speed_1", "1x (Normal)", std::nullopt},
    {"speed_1.25", "1.25x", std::nullopt}, {"speed_1.5", "1.5x", std::nullopt},
    {"speed_2", "2x", std::nullopt},
};

// build_navigation inserts its separator at index 4, which depends on this order.
constexpr ItemSpec kNavigationItems[] = {
    {"back", "Back", "CmdOrCtrl+["},
    {"forward", "Forward", "CmdOrCtrl+]"},
    {"reload", "Reload", "CmdOrCtrl+R"},
    {"home", "Home", "CmdOrCtrl+Shift+H"},
    {"quick_search", "Search", "CmdOrCtrl+K"},
    {"copy_url", "Copy Video URL", "CmdOrCtrl+Shift+C"},
};

// Creates plain items in order, appending them to `out`.
Result<void> create_items(shell::AppHandle& app, std::span<const ItemSpec> specs, Entries& out) {
    // Stops at the first failure; items created before it stay in out, but every caller drops out
    // once it sees the error.
    for (const ItemSpec& spec : specs) {
        auto item = MenuItem::create(app, std::string(spec.id), std::string(spec.label), true, spec.shortcut);
        if (!item) return std::unexpected(item.error());
        out.push_back(*std::move(item));
    }
    return {};
}

// Builds count separators into a new list; the first failure ends the loop and returns that error.
Result<Entries> create_separators(shell::AppHandle& app, int count) {
    Entries out;
    for (int i = 0; i < count; ++i) {
        auto separator = Separator::create(app);
        if (!separator) return std::unexpected(separator.error());
        out.push_back(*std::move(separator));
    }
    return out;
}

// Creates the submenu, then appends the children in order.
Result<std::shared_ptr<Submenu>> create_submenu(shell::AppHandle& app, std::string title, const Entries& children) {
    // A failed create is returned as is; an append that fails ends the submenu with that error,
    // and the submenu is dropped.
    auto submenu = Submenu::create(app, std::move(title), true);
    if (!submenu) return submenu;
    for (const auto& child : children) {
        if (auto ok = (*submenu)->append(child); !ok) return std::unexpected(ok.error());
    }
    return submenu;
}

// The check item comes first, so after the six plain items the list is always_on_top, fullscreen,
// pip, theater_mode, zoom_in, zoom_out, zoom_reset.
Result<std::shared_ptr<Submenu>> build_view(shell::AppHandle& app) {
    Entries items;
    auto on_top = CheckMenuItem::create(app, "always_on_top", "Always on Top", true, false, "CmdOrCtrl+Shift+T");
    if (!on_top) return std::unexpected(on_top.error());
    items.push_back(*std::move(on_top));
    if (auto ok = create_items(app, kViewItems, items); !ok) return std::unexpected(ok.error());

    auto separator = create_separators(app, 1);
    if (!separator) return std::unexpected(separator.error());
    // The separator stands after "theater_mode".
    items.insert(items.begin() + 4, separator->front());
    return create_submenu(app, "View", items);
}

// The speed items are built into their own list and wrapped in a nested submenu before the
// Playback children are put together.
Result<std::shared_ptr<Submenu>> build_playback(shell::AppHandle& app) {
    Entries items;
    if (auto ok = create_items(app, kPlaybackItems, items); !ok) return std::unexpected(ok.error());

    Entries speeds;
    if (auto ok = create_items(app, kSpeedItems, speeds); !ok) return std::unexpected(ok.error());
    auto speed = create_submenu(app, "Playback Speed", speeds);
    if (!speed) return speed;

    auto separators = create_separators(app, 2);
    if (!separators) return std::unexpected(separators.error());
    // play_pause, next_video, mute_toggle | Playback Speed | volume_up, volume_down
    const Entries children{items[0], items[1], items[2], (*separators)[0], *speed, (*separators)[1], items[3], items[4]};
    return create_submenu(app, "Playback", children);
}

// The items are back, forward, reload, home, quick_search and copy_url, in that order.
Result<std::shared_ptr<Submenu>> build_navigation(shell::AppHandle& app) {
    Entries items;
    if (auto ok = create_items(app, kNavigationItems, items); !ok) return std::unexpected(ok.error());

    auto separator = create_separators(app, 1);
    if (!separator) return std::unexpected(separator.error());
    // The separator stands after "home".
    items.insert(items.begin() + 4, separator->front());
    return create_submenu(app, "Navigation", items);
}

}  // namespace

// All three submenus are built before the top-level menu is created, and the first error at any
// step is returned.
Result<std::shared_ptr<Menu>> build_app_menu(shell::AppHandle& app) {
    auto view = build_view(app);
    if (!view) return std::unexpected(view.error());
    auto playback = build_playback(app);
    if (!playback) return std::unexpected(playback.error());
    auto navigation = build_navigation(app);
    if (!navigation) return std::unexpected(navigation.error());

    auto menu = Menu::create(app);
    if (!menu) return menu;
    // Appended in the order View, Playback, Navigation, which is the order the menu bar shows
    // them.
    for (auto& submenu : {*view, *playback, *navigation}) {
        if (auto ok = (*menu)->append(submenu); !ok) return std::unexpected(ok.error());
    }
    return menu;
}
