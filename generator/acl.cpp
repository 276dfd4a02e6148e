// The permission catalogue and the allowed-commands table.
#include "emit.hpp"

namespace gen {

std::string emit_acl(const Inputs&) {
    return R"(std::map<std::string, shell::acl::Manifest> make_catalogue() { return {}; }
std::map<std::string, std::vector<shell::acl::ResolvedCommand>> make_allowed_commands() { return {}; }
)";
}

}  // namespace gen
