// The global script bundles.
#include "emit.hpp"

namespace gen {

std::string emit_scripts(const Inputs&) {
    return "std::optional<std::vector<std::string_view>> global_scripts() { return std::nullopt; }\n";
}

}  // namespace gen
