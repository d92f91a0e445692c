/*
 * Reads one scanf-style token from a text_input, scanning its buffered bytes in place and calling
 * peek only to refill them, and shortens over-long names for messages.
 */
#include "io/prompt_token.hpp"

#include <algorithm>

#include "io/scan_number.hpp"

namespace corvadel {

token_status read_token(text_input& in, std::string& token) {
    token.clear();
    skip_space(in);
    if (in.peek() < 0) {
        return token_status::end;
    }
    std::size_t length = 0;
    bool cut = false;
    for (;;) {
        const char* start = in.cursor();
        const std::size_t buffered = static_cast<std::size_t>(in.buffered_end() - start);
        const char* limit = start + std::min(buffered, max_name_bytes - length);
        const char* p = start;
        while (p != limit && !is_c_space(static_cast<unsigned char>(*p))) {
            ++p;
        }
        // After a NUL, further bytes are taken but not kept, and length still counts them toward
        // max_name_bytes.
        const char* kept_end = cut ? start : std::find(start, p, '\0');
        cut = cut || kept_end != p;
        token.append(start, kept_end);
        length += static_cast<std::size_t>(p - start);
        in.advance_to(p);
        if (p != limit) {
            return token_status::read;
        }
        const int c = in.peek();
        if (c < 0 || is_c_space(c)) {
            return token_status::read;
        }
        // A token of exactly max_name_bytes bytes ending at white space or end has already
        // returned read above; too_long needs one more token byte, and that byte is left unread.
        if (length == max_name_bytes) {
            return token_status::too_long;
        }
    }
}

std::string shortened_name(const std::string& name) {
    return name.substr(0, shown_name_bytes) + "...";
}

}  // namespace corvadel
