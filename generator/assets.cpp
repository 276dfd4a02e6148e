// The embedded assets and the default window icon (filled in with the asset table).
#include "emit.hpp"

namespace gen {

std::string emit_assets(const Inputs&) {
    return R"(std::unique_ptr<shell::AssetProvider> make_asset_provider() { return nullptr; }
std::optional<shell::Image> default_window_icon() { return std::nullopt; }
)";
}

}  // namespace gen
