#pragma once
// The kind of installer the program was packaged as, which the app component reports to pages.
#include <optional>
#include <string_view>

namespace shell {

// The three-letter marker the build puts into the program file.
extern const std::string_view kInstallerMarker;

// The bundle type a marker names ("deb", "rpm", "appimage", "msi", "nsis"); nothing for any other.
std::optional<std::string_view> bundle_type_for_marker(std::string_view marker);

// The bundle type of this program file.
inline std::optional<std::string_view> bundle_type() { return bundle_type_for_marker(kInstallerMarker); }

}  // namespace shell
