// Navigation commands. Each failure becomes one line (failed()); none is passed on.
#include "handlers/navigation.hpp"

#include <string>

#include "shell/clipboard.hpp"
#include "handlers/failure.hpp"
#include "site_settings.hpp"

namespace handlers::navigation {

namespace {

constexpr std::string_view kSearchScript =
    "(()=>{\n"
    "        const input = document.querySelector('input[name=\"search_query\"], input.ytSearchboxComponentInput');\n"
    "        if (input) { input.focus(); input.select(); }\n"
    "    })()";

// The home address goes into a single-quoted script literal unescaped; it is a build-time
// setting, so a value that would end the literal early is caught here rather than in the page.
constexpr bool fits_in_quotes(std::string_view text) {
    for (char c : text) {
        if (c == '\'' || c == '\\' || c == '\n' || c == '\r') return false;
    }
    return true;
}
static_assert(fits_in_quotes(site::kHomeUrl), "the home page address must not contain quotes or backslashes");

void run(shell::WebviewWindow& window, std::string_view script, std::string_view action) {
    if (auto ok = window.eval(script); !ok) {
        failed(window, kTarget, "Failed to {}: {}", action, ok.error());
    }
}

}  // namespace

void back(shell::WebviewWindow& window) { run(window, "history.back()", "navigate back"); }

void forward(shell::WebviewWindow& window) { run(window, "history.forward()", "navigate forward"); }

void reload(shell::WebviewWindow& window) { run(window, "location.reload()", "reload page"); }

void home(shell::WebviewWindow& window) {
    const std::string script = "location.href = '" + std::string(site::kHomeUrl) + "'";
    run(window, script, "navigate home");
}

void quick_search(shell::WebviewWindow& window) { run(window, kSearchScript, "focus search"); }

void copy_url(shell::AppHandle& app, shell::WebviewWindow& window) {
    auto address = window.url();
    if (!address) {
        failed(window, kTarget, "Failed to get current URL: {}", address.error());
        return;
    }
    shell::clipboard::Clipboard* clipboard = shell::clipboard::from(app);
    shell::Result<void> written = clipboard != nullptr
                                      ? clipboard->write_text(address->str())
                                      : shell::fail("the clipboard component is not registered");
    if (!written) {
        shell::log::error(kTarget, "Failed to copy URL to clipboard: {}", written.error());
    }
}

}  // namespace handlers::navigation
