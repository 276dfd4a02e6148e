// The application's own scheme, served from the embedded assets.
#include "runtime.hpp"

namespace shell::detail {

void register_app_scheme(Runtime&, WebKitWebContext*) {}

}  // namespace shell::detail
