#pragma once
// Semantic versions as SemVer 2.0.0 defines them.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace shell {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre;    // dot-separated pre-release identifiers, empty when none
    std::string build;  // dot-separated build metadata, empty when none

    static Result<SemVer> parse(std::string_view text);
    std::string str() const;

    // Equality compares every part; ordering follows SemVer precedence (build metadata ignored).
    bool operator==(const SemVer&) const = default;
    std::strong_ordering precedence(const SemVer& other) const;
};

}  // namespace shell
