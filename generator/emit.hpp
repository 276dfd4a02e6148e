#pragma once
// Shared pieces of the generator: its inputs and helpers for writing C++ source.
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace gen {

// The name of the page-script bridge's global object in every page.
inline constexpr std::string_view kBridgeGlobal = "__VANTORO__";

struct Inputs {
    std::filesystem::path project;      // the shell project folder
    std::filesystem::path permissions;  // the shell components' permission lists
    std::filesystem::path scripts;      // the global script bundles
    nlohmann::json config;              // the configuration file
    nlohmann::json site;                // the hosted site's settings
    std::string package_name, package_description, package_authors;
};

// A failure of the build-time data: the generator reports it and stops the build.
struct BuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A C++ string literal holding exactly `text`.
std::string cpp_string(std::string_view text);
// A brace list of byte values, for constant arrays.
std::string cpp_bytes(std::span<const std::uint8_t> bytes);
// Replaces every "{name}" with the site setting `name`; an unknown name is a BuildError.
std::string expand_site(std::string_view text, const nlohmann::json& site);
// The host of the home page address.
std::string home_host(const nlohmann::json& site);
std::string read_file(const std::filesystem::path& path);

// Each section writes the definitions that create_app_context calls.
std::string emit_config(const Inputs& in);        // shell::Config make_config()
std::string emit_assets(const Inputs& in);        // make_asset_provider(), default_window_icon()
std::string emit_scripts(const Inputs& in);       // global_scripts()
std::string emit_acl(const Inputs& in);           // make_catalogue(), make_allowed_commands(), make_denied_commands()
std::string emit_site_header(const Inputs& in);   // site_settings.hpp
std::string emit_page_scripts(const Inputs& in);  // page_scripts.hpp: the initialisation scripts

}  // namespace gen
