#pragma once
// Errors are values: every shell operation that can fail returns a Result.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace shell {

struct Error {
    std::string message;
    const std::string& what() const noexcept { return message; }
    bool operator==(const Error&) const = default;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message)});
}

template <class... A>
std::unexpected<Error> fail(fmt::format_string<A...> f, A&&... args) {
    return std::unexpected(Error{fmt::format(f, std::forward<A>(args)...)});
}

// The one place that ends the process on a failure that is not a result: the message goes to
// standard error, then the process aborts without any clean-up.
[[noreturn]] void fail_fast(std::string_view message);

}  // namespace shell

template <>
struct fmt::formatter<shell::Error> : fmt::formatter<std::string_view> {
    auto format(const shell::Error& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.message, ctx);
    }
};
