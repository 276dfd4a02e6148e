#pragma once
// An absolute address, parsed by GLib's URI parser.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace shell {

class Url {
public:
    // Fails on a relative or malformed address.
    static Result<Url> parse(std::string_view text);

    const std::string& scheme() const { return scheme_; }  // lower case
    const std::string& host() const { return host_; }      // lower case; empty when there is none
    std::optional<std::uint16_t> port() const { return port_; }
    const std::string& path() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    // The full text form.
    const std::string& str() const { return text_; }

    bool operator==(const Url& other) const { return text_ == other.text_; }

private:
    std::string scheme_, host_, path_, text_;
    std::optional<std::uint16_t> port_;
    std::optional<std::string> query_, fragment_;
};

}  // namespace shell
