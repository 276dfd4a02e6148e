#pragma once
// The application context: everything the shell needs at start-up that is fixed at build time.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shell/acl.hpp"
#include "shell/semver.hpp"

namespace shell {

class AppHandle;

struct Config {
    // Identity.
    std::string product_name;
    std::string version;
    std::string identifier;
    std::optional<std::string> main_binary_name;
    std::optional<std::string> schema;

    struct App {
        bool with_global_api = false;
        bool macos_private_api = false;
        bool enable_gtk_app_id = false;
        // No windows come from the configuration; no tray icon.
        struct Security {
            std::optional<std::string> csp;
            std::optional<std::string> dev_csp;
            bool freeze_prototype = false;
            bool dangerous_disable_asset_csp_modification = false;
            bool asset_protocol_enabled = false;
            std::vector<std::string> asset_protocol_scope;
            std::string pattern = "brownfield";
            std::vector<std::string> capabilities;
            std::unordered_map<std::string, std::string> headers;
        } security;
    } app;

    struct Build {
        std::filesystem::path frontend_dist;
        std::optional<std::string> dev_url;
        std::optional<std::string> runner;
        std::optional<std::string> before_dev_command, before_build_command, before_bundle_command;
        std::vector<std::string> features;
        bool remove_unused_commands = false;
        std::vector<std::string> additional_watch_folders;
    } build;

    struct Bundle {
        bool active = false;
        std::string targets = "all";
        bool create_updater_artifacts = false;
        bool use_local_tools_dir = false;
        std::vector<std::string> icon;
        struct Windows {
            bool tsp = false;
            std::string webview_install_mode = "downloadBootstrapper";
            bool webview_install_silent = true;
            bool allow_downgrades = true;
        } windows;
        struct Linux {
            bool appimage_bundle_media_framework = false;
            std::unordered_map<std::string, std::string> appimage_files;
            std::unordered_map<std::string, std::string> deb_files;
            std::string rpm_release = "1";
            std::uint32_t rpm_epoch = 0;
            std::unordered_map<std::string, std::string> rpm_files;
        } linux;
        struct MacOs {
            std::string minimum_system_version = "10.13";
            bool hardened_runtime = true;
            std::uint32_t dmg_window_width = 660, dmg_window_height = 400;
            std::int32_t dmg_app_x = 180, dmg_app_y = 170, dmg_applications_x = 480, dmg_applications_y = 170;
            std::unordered_map<std::string, std::string> files;
        } macos;
        std::string ios_minimum_system_version = "14.0";
        std::uint32_t android_min_sdk_version = 24;
        bool android_auto_increment_version_code = false;
    } bundle;

    // Component settings by component name; empty: every component runs with its defaults.
    std::unordered_map<std::string, std::string> plugins;
};

// The embedded assets, served from the application's own scheme.
class AssetProvider {
public:
    virtual ~AssetProvider() = default;
    virtual void setup(AppHandle& app) = 0;
    // The asset's bytes, decompressed into a fresh buffer; nothing for an unknown key.
    virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
    // Every entry once, in table order: key and stored (compressed) bytes.
    virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iter() const = 0;
    // The hash sources the policy of that page must allow, then the global ones.
    virtual std::vector<std::string_view> csp_hashes(std::string_view key) const = 0;
};

struct Image {
    std::span<const std::uint8_t> rgba;  // borrowed from constant data
    std::uint32_t width = 0, height = 0;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string_view authors;
    std::string_view description;
    std::string_view module_name;
};

enum class Pattern { Brownfield, Isolation };

struct AppContext {
    Config config;
    std::unique_ptr<AssetProvider> assets;
    std::optional<Image> default_window_icon;
    std::optional<std::vector<std::uint8_t>> app_icon;
    PackageInfo package_info;
    Pattern pattern = Pattern::Brownfield;
    acl::Authority authority;
    std::optional<std::vector<std::string_view>> global_scripts;
};

}  // namespace shell

// Generated at build time from the shell project folder.
shell::AppContext create_app_context();
