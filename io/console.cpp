/*
 * Formats the transcript's numbers and reads one token at a prompt. format_g reshapes
 * std::to_chars output into the header's printf style and pads it with right_align. concat and
 * format_ld build the messages, and console_write sends them to standard output. read_token scans
 * text_input's buffered bytes in place and calls peek only when they run out.
 */
#include "io/console.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "io/scan_number.hpp"

namespace corvadel {

namespace {

std::string right_align(std::string text, int width) {
    if (static_cast<int>(text.size()) < width) {
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    }
    return text;
}

}  // namespace

std::string format_g(double value, int width, int precision) {
    // Checked before to_chars so that a NaN of either sign prints as plain "nan", as the header
    // promises.
    if (std::isnan(value)) {
        return right_align("nan", width);
    }
    if (std::isinf(value)) {
        return right_align(value < 0 ? "-inf" : "inf", width);
    }
    // to_chars gives exactly printf's "%.*g" in the C locale, without printf's cost,
    // which shows in the 2,001-row output table.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    std::string text(buffer, result.ptr);
    // to_chars always writes the exponent's sign and at least two digits. For "2e-05", e is 1 and
    // there are 2 digits, so one '0' goes in at index 3 to make "2e-005"; an exponent such as
    // e+308 is left as it is.
    const auto e = text.find('e');
    if (e != std::string::npos) {
        // text[e + 1] is the exponent's sign; widen its digits to three.
        const std::size_t digits = text.size() - (e + 2);
        if (digits < 3) {
            text.insert(e + 2, 3 - digits, '0');
        }
    }
    return right_align(std::move(text), width);
}

std::string concat(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (const std::string_view piece : pieces) {
        text.append(piece);
    }
    return text;
}

std::string format_ld(std::int64_t value) {
    return std::to_string(value);
}

void console_write(std::string_view text) {
    // An empty view may hold no pointer at all, which fwrite must not be given.
    if (!text.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
}

void console_flush() {
    std::fflush(stdout);
}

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
        // The scan stops at the end of the buffered bytes or at the bytes still allowed under
        // max_name_bytes, whichever comes first.
        const char* limit = start + std::min(buffered, max_name_bytes - length);
        const char* p = start;
        while (p != limit && !is_c_space(static_cast<unsigned char>(*p))) {
            ++p;
        }
        // Once a NUL has cut the token, later bytes are consumed but not kept, and length still
        // counts them toward max_name_bytes.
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
        // A token of exactly max_name_bytes bytes followed by white space or end has already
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
