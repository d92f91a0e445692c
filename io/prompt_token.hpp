// One token at a prompt or in a list, read as scanf's "%s" reads it, and how a name too
// long to read is shown.
#pragma once

#include <cstddef>
#include <string>

#include "io/text_input.hpp"

namespace corvadel {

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
