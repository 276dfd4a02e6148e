// The window-state component as the running shell adds it: the file lives in the user's config
// folder (XDG_CONFIG_HOME) under the application identifier.
#include "shell/window_state.hpp"

#include <glib.h>

#include "runtime.hpp"

namespace shell::window_state {

std::unique_ptr<Component> component(Options options) {
    return std::make_unique<WindowStateComponent>(
        std::move(options), [](AppHandle& app) -> std::optional<std::filesystem::path> {
            const std::string& identifier = detail::Runtime::from(app).context().config.identifier;
            const char* base = g_get_user_config_dir();
            if (identifier.empty() || base == nullptr || *base == '\0') return std::nullopt;
            return std::filesystem::path(base) / identifier;
        });
}

}  // namespace shell::window_state
