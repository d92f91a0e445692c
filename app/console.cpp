#include "app/console.hpp"

#include <cstdio>

namespace corvadel {

void console_write(std::string_view text) {
    // An empty view may hold no pointer at all, which fwrite must not be given.
    if (!text.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
}

void console_flush() {
    std::fflush(stdout);
}

}  // namespace corvadel
