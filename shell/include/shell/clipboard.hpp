#pragma once
// The clipboard component: writes text to the system clipboard.
#include <memory>
#include <string_view>

#include "shell/app.hpp"

namespace shell::clipboard {

inline constexpr std::string_view kName = "clipboard-manager";

class Clipboard : public Component {
public:
    std::string_view name() const override { return kName; }
    virtual Result<void> write_text(std::string_view text) = 0;
};

std::unique_ptr<Component> component();

// The clipboard component registered with the application, or null.
inline Clipboard* from(AppHandle& app) { return app.component_as<Clipboard>(kName); }

}  // namespace shell::clipboard
