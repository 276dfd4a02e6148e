/*
 * Writes the message and a newline to stderr, flushes it, then aborts the process.
 */
#include "shell/error.hpp"

#include <cstdio>
#include <cstdlib>

namespace shell {

void fail_fast(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace shell
