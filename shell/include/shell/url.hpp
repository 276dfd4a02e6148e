#pragma once
// An absolute address, read by the WHATWG URL rules, as the web engine reads it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace shell {

class Url {
public:
    // Reads `text` as the WHATWG URL Standard's basic URL parser does without a base address.
    // Fails on what those rules refuse, on text that is not UTF-8, and on a host that only IDNA
    // processing could read (one in Unicode, or with a label in Punycode), which this reader does
    // not do.
    static Result<Url> parse(std::string_view text);

    // An address kept exactly as written, for one that parse() cannot read: str() is the text,
    // every part is empty, and no origin pattern matches it.
    static Url verbatim(std::string_view text);

    // False for a verbatim address.
    bool parsed() const { return parsed_; }

    const std::string& scheme() const { return scheme_; }  // lower case
    // The serialized host: a domain in lower case, an IPv4 address in dotted decimal, an IPv6
    // address in brackets; empty when there is none.
    const std::string& host() const { return host_; }
    // As written, 0 included; none when the address gives none or the scheme's default port.
    std::optional<std::uint16_t> port() const { return port_; }
    // "/" and the segments, or the whole opaque path of an address such as "about:blank".
    const std::string& path() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    // The full text form (the serialization).
    const std::string& str() const { return text_; }

    bool operator==(const Url& other) const { return text_ == other.text_ && parsed_ == other.parsed_; }

private:
    std::string scheme_, host_, path_, text_;
    std::optional<std::uint16_t> port_;
    std::optional<std::string> query_, fragment_;
    bool parsed_ = false;
};

}  // namespace shell
