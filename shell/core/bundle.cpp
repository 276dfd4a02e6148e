#include "shell/bundle.hpp"

namespace shell {

// The program is shipped as a Debian package (packaging/install.cmake).
const std::string_view kInstallerMarker = "DEB";

std::optional<std::string_view> bundle_type_for_marker(std::string_view marker) {
    if (marker == "DEB") return "deb";
    if (marker == "RPM") return "rpm";
    if (marker == "APP") return "appimage";
    if (marker == "MSI") return "msi";
    if (marker == "NSS") return "nsis";
    return std::nullopt;
}

}  // namespace shell
