// The console: the transcript on standard output.
#pragma once

#include <string_view>

namespace corvadel {

// Writes text to standard output as it stands.
void console_write(std::string_view text);

// Makes everything written so far visible; called before every wait for input.
void console_flush();

}  // namespace corvadel
