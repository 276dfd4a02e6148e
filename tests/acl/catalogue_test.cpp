// The permission catalogue and the allowed-commands table as the build generates them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/context.hpp"

namespace {

// The context is built once, on first use, and every test shares it.
const shell::AppContext& context() {
    static const shell::AppContext ctx = create_app_context();
    return ctx;
}

// Walks the catalogue in its own iteration order and compares it row by row with the table, so the
// test checks the order of the keys as well as the sizes.
TEST(Catalogue, ManifestsInKeyOrderWithTheirSizes) {
    struct Row {
        const char* key;
        std::size_t commands, members;
    };
    const Row expected[] = {
        {"clipboard-manager", 6, 0}, {"core", 0, 9},        {"core:app", 14, 7},  {"core:event", 4, 4},
        {"core:image", 5, 5},        {"core:menu", 22, 22}, {"core:path", 8, 8},  {"core:resources", 1, 1},
        {"core:tray", 11, 11},       {"core:webview", 18, 4}, {"core:window", 76, 26}, {"window-state", 3, 3},
    };
    const auto& catalogue = context().authority.catalogue;
    // An assert, since a longer catalogue would read past the end of expected below.
    ASSERT_EQ(catalogue.size(), std::size(expected));
    std::size_t i = 0, permissions = 0;
    for (const auto& [key, manifest] : catalogue) {
        EXPECT_EQ(key, expected[i].key);
        // Each command has one allow- and one deny- permission: core:window's 76 commands give 152
        // permissions.
        EXPECT_EQ(manifest.permissions.size(), 2 * expected[i].commands) << key;
        ASSERT_TRUE(manifest.default_set) << key;
        EXPECT_EQ(manifest.default_set->identifier, "default");
        EXPECT_EQ(manifest.default_set->description, "");
        EXPECT_EQ(manifest.default_set->permissions.size(), expected[i].members) << key;
        EXPECT_TRUE(manifest.permission_sets.empty()) << key;
        permissions += manifest.permissions.size();
        ++i;
    }
    // The commands in the table add up to 168, and two permissions each make 336.
    EXPECT_EQ(permissions, 336u);
}

TEST(Catalogue, EveryPermissionFollowsTheNamingRule) {
    for (const auto& [key, manifest] : context().authority.catalogue) {
        // Every allow- identifier is expected to come before every deny- one, so the first half is
        // the allow side: core:app's 28 permissions give 14 allows followed by 14 denies.
        const std::size_t half = manifest.permissions.size() / 2;
        std::size_t index = 0;
        for (const auto& [id, p] : manifest.permissions) {
            EXPECT_EQ(id, p.identifier);
            EXPECT_FALSE(p.version);
            EXPECT_FALSE(p.description);
            const bool allow = index < half;  // every allow- before every deny-
            const auto& named = allow ? p.allow : p.deny;
            ASSERT_EQ(named.size(), 1u) << key << " " << id;
            EXPECT_TRUE((allow ? p.deny : p.allow).empty()) << key << " " << id;
            // Rebuilding the identifier from the side and the command must give back the key, for
            // example allow-set-always-on-top from set_always_on_top.
            EXPECT_EQ(id, shell::acl::permission_identifier(allow, named[0])) << key;
            // No command name contains a hyphen, so every hyphen in an identifier comes from the
            // prefix or stands in for an underscore.
            EXPECT_EQ(named[0].find('-'), std::string::npos) << named[0];
            ++index;
        }
        // Each command has both of its permissions.
        for (const auto& [id, p] : manifest.permissions) {
            // The counts already require two permissions per command; this pairs each allowed
            // command with its own deny- entry.
            for (const auto& c : p.allow) EXPECT_TRUE(manifest.permissions.contains(shell::acl::permission_identifier(false, c)));
        }
    }
}

TEST(Catalogue, SpotChecks) {
    const auto& catalogue = context().authority.catalogue;
    const auto& window = catalogue.at("core:window");
    EXPECT_EQ(window.permissions.at("allow-set-always-on-top").allow, std::vector<std::string>{"set_always_on_top"});
    EXPECT_EQ(window.permissions.at("deny-set-always-on-top").deny, std::vector<std::string>{"set_always_on_top"});
    EXPECT_EQ(window.permissions.at("allow-close").allow, std::vector<std::string>{"close"});
    // The default set keeps the order of its listing, so both the first and the last entries are
    // pinned.
    EXPECT_EQ(window.default_set->permissions.front(), "allow-get-all-windows");
    EXPECT_EQ(window.default_set->permissions.back(), "allow-internal-toggle-maximize");
    EXPECT_TRUE(catalogue.at("core:app").permissions.contains("allow-shell-version"));
    EXPECT_TRUE(catalogue.at("clipboard-manager").default_set->permissions.empty());
    // core has no commands of its own; its default set only lists the other core manifests'
    // default sets as key:default, in the order shown rather than sorted.
    EXPECT_TRUE(catalogue.at("core").permissions.empty());
    EXPECT_EQ(catalogue.at("core").default_set->permissions,
              (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                        "core:webview:default", "core:app:default", "core:image:default",
                                        "core:resources:default", "core:menu:default", "core:tray:default"}));
    EXPECT_EQ(catalogue.at("core:app").default_set->permissions,
              (std::vector<std::string>{"allow-version", "allow-name", "allow-shell-version", "allow-identifier",
                                        "allow-bundle-type", "allow-register-listener", "allow-remove-listener"}));
    EXPECT_EQ(catalogue.at("core:webview").default_set->permissions,
              (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                                        "allow-internal-toggle-devtools"}));
}

// Counts the commands through the allow lists alone, since each command has exactly one allow
// permission.
TEST(Catalogue, CommandNamesSharedBetweenManifests) {
    std::map<std::string, std::set<std::string>> owners;
    std::size_t commands = 0;
    for (const auto& [key, manifest] : context().authority.catalogue) {
        for (const auto& [id, p] : manifest.permissions) {
            for (const auto& c : p.allow) {
                owners[c].insert(key);
                ++commands;
            }
        }
    }
    // This matches the 336 permissions of the first test, at two per command.
    EXPECT_EQ(commands, 168u);
    std::map<std::string, std::set<std::string>> shared;
    for (const auto& [c, keys] : owners) {
        if (keys.size() > 1) shared[c] = keys;
    }
    const std::map<std::string, std::set<std::string>> expected = {
        {"close", {"core:resources", "core:window"}},
        {"is_enabled", {"core:menu", "core:window"}},
        {"set_enabled", {"core:menu", "core:window"}},
        {"new", {"core:image", "core:menu", "core:tray"}},
        {"set_icon", {"core:menu", "core:tray", "core:window"}},
        {"set_title", {"core:tray", "core:window"}},
    };
    // The six shared names account for 8 extra entries (1+1+1+2+2+1), so 168 entries name 160
    // distinct commands.
    EXPECT_EQ(shared, expected);
}

// The 94 granted keys with the number of grants each.
std::map<std::string, std::size_t> expected_grants() {
    std::map<std::string, std::size_t> out;
    // Keys take the form plugin:<component>|<command>, with the core: prefix dropped, for example
    // plugin:window|close.
    const auto add = [&](const std::string& component, std::initializer_list<const char*> names, std::size_t grants) {
        for (const char* n : names) out["plugin:" + component + "|" + n] = grants;
    };
    add("app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version", "version"}, 1);
    add("clipboard-manager", {"write_text"}, 1);
    add("event", {"emit", "emit_to", "unlisten"}, 1);
    // listen is the one event command that has two grants.
    add("event", {"listen"}, 2);
    add("image", {"from_bytes", "from_path", "new", "rgba", "size"}, 1);
    add("menu",
        {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
         "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
         "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text", "text"},
        2);
    add("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}, 1);
    add("resources", {"close"}, 1);
    add("tray",
        {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu", "set_show_menu_on_left_click",
         "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
        1);
    add("webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}, 2);
    add("window",
        {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position", "inner_size",
         "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
         "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
         "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor", "theme", "title"},
        2);
    // Counting the keys: app 7, clipboard-manager 1, event 4, image 5, menu 22, path 8, resources
    // 1, tray 11, webview 4 and window 31 give 94.
    add("window", {"is_fullscreen"}, 3);
    add("window", {"close", "maximize", "minimize", "set_always_on_top", "set_fullscreen"}, 1);
    return out;
}

TEST(AllowedCommands, KeysAndGrantCounts) {
    const auto& allowed = context().authority.allowed;
    const auto expected = expected_grants();
    ASSERT_EQ(expected.size(), 94u);
    std::map<std::string, std::size_t> actual;
    std::map<std::size_t, std::size_t> keys_by_grants;
    std::size_t entries = 0, local = 0;
    for (const auto& [key, list] : allowed) {
        // Each grant expands into seven entries, one local and one for each of six URL patterns,
        // so every list length is a multiple of 7.
        EXPECT_EQ(list.size() % 7, 0u) << key;
        actual[key] = list.size() / 7;
        ++keys_by_grants[list.size() / 7];
        entries += list.size();
        for (const auto& e : list) local += e.context.kind == shell::acl::ExecutionContext::Kind::Local;
    }
    EXPECT_EQ(actual, expected);
    // Derived from expected_grants: 41 keys with one grant, 52 with two (listen, 22 menu, 4
    // webview, 25 window) and is_fullscreen with three.
    EXPECT_EQ(keys_by_grants, (std::map<std::size_t, std::size_t>{{1, 41}, {2, 52}, {3, 1}}));
    // 41 + 2×52 + 3 gives 148 grants, and 148 × 7 gives 1036 entries.
    EXPECT_EQ(entries, 1036u);
    // Each grant contributes exactly one local entry, so this equals the grant count of 148.
    EXPECT_EQ(local, 148u);
    // Three grants of 7 entries each.
    EXPECT_EQ(allowed.at("plugin:window|is_fullscreen").size(), 21u);
    EXPECT_EQ(allowed.at("plugin:window|set_fullscreen").size(), 7u);
    // The catalogue grants only; nothing is ever denied.
    EXPECT_TRUE(context().authority.denied.empty());
}

TEST(AllowedCommands, EveryGrantIsLocalThenTheSixPatterns) {
    const std::vector<std::string> patterns = {
        "https://www.daviruz.com/*",  "https://daviruz.com/*",  "https://*.daviruz.com/*",
        "https://*.daviruzvideo.com/*", "https://*.dvzimg.com/*", "https://accounts.orlanto.com/*",
    };
    for (const auto& [key, list] : context().authority.allowed) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto& e = list[i];
            // Within each group of seven, slot 0 is the local entry and slots 1 to 6 follow the
            // pattern list in order: entry 9 is slot 2, the second pattern.
            const std::size_t slot = i % 7;
            if (slot == 0) {
                EXPECT_EQ(e.context.kind, shell::acl::ExecutionContext::Kind::Local) << key;
                EXPECT_FALSE(e.context.url);
            } else {
                EXPECT_EQ(e.context.kind, shell::acl::ExecutionContext::Kind::Remote) << key;
                ASSERT_TRUE(e.context.url) << key;
                EXPECT_EQ(e.context.url->text(), patterns[slot - 1]) << key;
            }
            // Every entry is limited to windows matching main, with no webview restriction and no
            // scope.
            ASSERT_EQ(e.windows.size(), 1u);
            EXPECT_EQ(e.windows[0].pattern(), "main");
            EXPECT_TRUE(e.webviews.empty());
            EXPECT_FALSE(e.scope_id);
        }
    }
}

}  // namespace
