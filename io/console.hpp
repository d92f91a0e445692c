// Console text: the number conversions every message and output row uses, and the
// reading of one token at a prompt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "io/text_input.hpp"

namespace corvadel {

// printf's "%<width>.<precision>g", except that an exponent always carries a sign and at
// least three digits ("%9.5g" of 0.00002 is "   2e-005"), NaN of either sign prints as
// "nan" and infinities as "inf" / "-inf"; the result is right-aligned in width columns.
// precision: 1 to 17.
std::string format_g(double value, int width, int precision);

// The g conversions of the transcript and the output file.
struct g_format {
    int width;
    int precision;
};
inline constexpr g_format report_format{8, 4};  // rms figures, warnings: "%8.4g"
inline constexpr g_format ratio_format{6, 3};   // a time ratio: "%6.3g"
inline constexpr g_format row_format{9, 5};     // output rows: "%9.5g"

inline std::string format_g(double value, g_format f) {
    return format_g(value, f.width, f.precision);
}

// printf's "%ld" of a 64-bit value, on every platform (long has 32 bits on Windows).
std::string format_ld(std::int64_t value);

// The pieces joined in order.
std::string concat(std::initializer_list<std::string_view> pieces);

// Writes text to standard output as it stands.
void console_write(std::string_view text);

// Makes everything written so far visible; called before every wait for input.
void console_flush();

// The longest name read: no file system takes a longer path.
inline constexpr std::size_t max_name_bytes = std::size_t{1} << 20;
// How much of a name too long to open a message shows, before "...".
inline constexpr std::size_t shown_name_bytes = 64;

enum class token_status {
    read,      // a token of at most max_name_bytes bytes
    end,       // the text ended (or failed) before a token
    too_long,  // the token runs beyond max_name_bytes bytes
};

// Reads one token the way scanf's "%s" does: skips white space (blank, \t, \n, \v, \f,
// \r), then takes bytes up to the next white space, which stays unread. A token with a
// NUL byte keeps only the part before it, as every C string routine would see it. At end,
// token is emptied. A token longer than max_name_bytes bytes is read no further than
// max_name_bytes bytes (token holds their part before any NUL).
token_status read_token(text_input& in, std::string& token);

// How a name too long to read is shown: its first 64 bytes followed by "...".
std::string shortened_name(const std::string& name);

}  // namespace corvadel
