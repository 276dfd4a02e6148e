// The page-script bridge. Until the bridge lands, web views get no global script object.
#include "runtime.hpp"

namespace shell::detail {

void attach_bridge(Runtime&, WebKitWebView*, WebKitUserContentManager*, const std::string&) {}

}  // namespace shell::detail
