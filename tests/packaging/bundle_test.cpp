/*
 * Checks that bundle_type_for_marker maps only the five upper-case markers to package kinds and
 * returns nothing for lower-case, empty, short, long or unknown markers, and that this build's
 * bundle_type() is "deb".
 */
#include <gtest/gtest.h>

#include "shell/bundle.hpp"

namespace {

TEST(BundleType, MarkersAndThisProgram) {
    const std::pair<const char*, std::optional<std::string_view>> cases[] = {
        {"DEB", "deb"}, {"RPM", "rpm"}, {"APP", "appimage"}, {"MSI", "msi"}, {"NSS", "nsis"},
        {"deb", std::nullopt}, {"", std::nullopt}, {"DE", std::nullopt}, {"DEBX", std::nullopt}, {"EXE", std::nullopt},
    };
    for (const auto& [marker, want] : cases) EXPECT_EQ(shell::bundle_type_for_marker(marker), want) << marker;
    EXPECT_EQ(shell::bundle_type(), "deb");
}

}  // namespace
