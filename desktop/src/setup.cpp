// The set-up hook: the application menu, then the main window on the hosted site.
#include <fmt/format.h>

#include <string>

#include "app.hpp"
#include "scripts.hpp"
#include "shell/log.hpp"
#include "shell/url.hpp"
#include "shell/webview_window.hpp"
#include "site_settings.hpp"

shell::Result<void> setup_application(shell::AppHandle& app) {
    shell::log::info("quillmere", "Setting up application menus and window");

    auto menu = build_app_menu(app);
    if (!menu) return std::unexpected(menu.error());
    // No window exists yet: the main window takes the menu when it is built.
    if (auto installed = (*menu)->set_as_app_menu(app); !installed) return installed;

    // The address is fixed at build time; one that does not parse is a defect of the build.
    auto home = shell::Url::parse(site::kHomeUrl);
    if (!home) {
        shell::fail_fast(fmt::format("thread 'main' failed at {}:{}: the home page address {} does not parse: {}",
                                     __FILE__, __LINE__, site::kHomeUrl, home.error()));
    }

    auto window = shell::WebviewWindowBuilder(app, "main", shell::WebviewUrl::external(std::move(*home)))
                      .title("DavIruz")
                      .inner_size(1280, 720)
                      .min_inner_size(480, 360)
                      .theme(shell::Theme::Dark)
                      .initialization_script(std::string(THEME_SYNC_SCRIPT))
                      .initialization_script(std::string(FULLSCREEN_SCRIPT))
                      .build();
    if (!window) return std::unexpected(window.error());
    // The shell owns the window; the handlers find it again by its label.

    shell::log::info("quillmere", "Application setup complete");
    return {};
}
