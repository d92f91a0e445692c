#include "io/table_text.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "io/char_class.hpp"
#include "io/scan_number.hpp"

namespace corvadel {

namespace {

// Powers of ten that a double holds exactly.
constexpr std::array<double, 23> exact_powers = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::int64_t max_exact_power = 22;

// Digits that fit a 64-bit mantissa whatever they are.
constexpr std::int64_t max_exact_digits = 19;

// Exponent digits stop counting here; the conversion by the byte takes over beyond.
constexpr std::int64_t plain_exponent_cap = 100'000;

constexpr std::array<std::uint64_t, 9> integer_powers = {
    1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000, 100'000'000};

constexpr std::uint64_t each_byte(std::uint8_t b) {
    return 0x0101010101010101u * b;
}

// The 8 bytes at s as one word, the first byte lowest.
[[gnu::always_inline]] inline std::uint64_t load_word(const char* s) {
    std::uint64_t word;
    std::memcpy(&word, s, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    return word;
}

// How many of the word's bytes, from the first, are ASCII digits (0 to 8). Each byte is
// tested on its own, with no carry between bytes.
[[gnu::always_inline]] inline int leading_digits(std::uint64_t word) {
    const std::uint64_t low7 = word & each_byte(0x7F);
    const std::uint64_t at_least_0 = low7 + each_byte(0x80 - '0');
    const std::uint64_t above_9 = low7 + each_byte(0x80 - '9' - 1);
    const std::uint64_t not_digit = (~at_least_0 | above_9 | word) & each_byte(0x80);
    return not_digit == 0 ? 8 : std::countr_zero(not_digit) >> 3;
}

// The value of the word's 8 digits less '0' each, the first byte the leading digit: pairs,
// then fours, then all eight, each step one multiplication.
[[gnu::always_inline]] inline std::uint64_t eight_digits(std::uint64_t digits) {
    digits = (digits * (10 * 0x100 + 1)) >> 8;
    digits = ((digits & 0x00FF00FF00FF00FFu) * (100 * 0x10000 + 1)) >> 16;
    return ((digits & 0x0000FFFF0000FFFFu) * (10'000 * 0x100000000u + 1)) >> 32;
}

// Appends the run of digits at s to mantissa and returns how many there were: digit by
// digit, the cheaper way for the few digits before a point.
[[gnu::always_inline]] inline std::int64_t read_digits(const char*& s, std::uint64_t& mantissa) {
    const char* start = s;
    for (;;) {
        const unsigned d = static_cast<unsigned char>(*s) - static_cast<unsigned>('0');
        if (d > 9) {
            break;
        }
        mantissa = mantissa * 10 + d;
        ++s;
    }
    return s - start;
}

// Appends the run of digits at s to mantissa (modulo 2^64, as digit by digit) and returns
// how many there were: eight bytes tested and converted at once, the cheaper way for a
// fraction's digits. s's bytes must be readable 8 at a time up to the first byte that is
// not a digit (text_input's padding).
[[gnu::always_inline]] inline std::int64_t read_digit_words(const char*& s,
                                                            std::uint64_t& mantissa) {
    const char* start = s;
    for (;;) {
        const std::uint64_t word = load_word(s);
        const int n = leading_digits(word);
        if (n == 0) {
            break;
        }
        // The n digits moved to the top, zeros (leading zero digits) below them.
        const std::uint64_t digits = (word - each_byte('0')) << (8 * (8 - n));
        mantissa = mantissa * integer_powers[n] + eight_digits(digits);
        s += n;
        if (n < 8) {
            break;
        }
    }
    return s - start;
}

// Takes "e [sign] digits" at s, if there, and adds its value to exponent; takes a
// dangling "e" or "e+" without a value, as "%lf" does. Returns the end of the number's
// value: after the exponent's digits, or where s was when it has none.
[[gnu::always_inline]] inline const char* read_exponent(const char*& s, std::int64_t& exponent) {
    const char* number_end = s;
    if (*s != 'e' && *s != 'E') {
        return number_end;
    }
    ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
    }
    if (!is_c_digit(*s)) {
        return number_end;
    }
    std::int64_t e = 0;
    while (is_c_digit(*s)) {
        e = e < plain_exponent_cap ? e * 10 + (*s - '0') : e;
        ++s;
    }
    exponent += negative ? -e : e;
    return s;
}

// Reads "[sign] digits [. digits] [e [sign] [digits]]" at p, with a digit before the
// exponent, not "0x", whose end lies before end (or at end when at_eof): a number "%lf"
// converts as written, taking a dangling exponent letter and sign without using them.
// On true, value is the correctly rounded double and p moves to the byte after the
// number; on false (anything else, or a value from_chars cannot give) nothing is taken.
// *end must be a byte that is neither a digit, a point, a sign nor an exponent letter,
// so that no loop needs a bounds check.
[[gnu::always_inline]] inline bool read_plain(const char*& p, const char* end, bool at_eof,
                                              double& value) {
    const char* s = p;
    const char* number = s;
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
        number = negative ? number : s;  // from_chars takes '-' but not '+'
    }
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        return false;
    }
    std::uint64_t mantissa = 0;
    std::int64_t digit_count = read_digits(s, mantissa);
    std::int64_t exponent = 0;
    if (*s == '.') {
        ++s;
        const std::int64_t fraction_digits = read_digit_words(s, mantissa);
        exponent = -fraction_digits;
        digit_count += fraction_digits;
    }
    if (digit_count == 0) {
        return false;
    }
    const char* number_end = read_exponent(s, exponent);
    if (s == end && !at_eof) {
        return false;
    }
    // A mantissa below 2^53 and a power of ten up to 1e22 are both exact, so one IEEE
    // multiplication or division gives the correctly rounded value, as strtod does.
    if (digit_count <= max_exact_digits && mantissa < (std::uint64_t{1} << 53) &&
        exponent >= -max_exact_power && exponent <= max_exact_power) {
        const double m = static_cast<double>(mantissa);
        const double v = exponent < 0 ? m / exact_powers[-exponent] : m * exact_powers[exponent];
        value = negative ? -v : v;
    } else {
        const auto [ptr, ec] = std::from_chars(number, number_end, value);
        if (ec != std::errc() || ptr != number_end) {
            return false;  // overflow, underflow: converted by the byte
        }
    }
    p = s;
    return true;
}

// skip_space, telling whether the white space taken held a line feed.
bool skip_space_past_lines(text_input& in) {
    bool line_feed = false;
    for (;;) {
        const char* p = in.cursor();
        while (is_c_space(*p)) {
            line_feed |= *p == '\n';
            ++p;
        }
        in.advance_to(p);
        if (p != in.buffered_end() || !in.fill()) {
            return line_feed;
        }
    }
}

}  // namespace

int table_text::read_point(double& freq, double& amp) {
    const char* p = in_.cursor();
    const char* end = in_.buffered_end();
    while (is_c_space(*p)) {
        ++p;
    }
    if (p != end) {
        in_.advance_to(p);
        in_.set_mark();
        const bool at_eof = in_.at_end();
        const char* q = p;
        double f = 0.0;
        double a = 0.0;
        if (read_plain(q, end, at_eof, f)) {
            const char* gap = q;
            while (is_c_space(*q)) {
                ++q;
            }
            const auto gap_size = static_cast<std::size_t>(q - gap);
            if (q != end && read_plain(q, end, at_eof, a)) {
                freq = f;
                amp = a;
                in_.advance_to(q);
                // Mostly one blank or tab, or none, where *gap is the amplitude's first byte:
                // the scan stays out of the loop above.
                amplitude_on_later_line_ =
                    gap_size <= 1 ? *gap == '\n' : std::memchr(gap, '\n', gap_size) != nullptr;
                return 2;
            }
        }
    }
    return read_point_slowly(freq, amp);
}

int table_text::read_easy_points(double* freq, double* amp, int max, double previous) {
    const char* p = in_.cursor();
    const char* end = in_.buffered_end();
    const bool at_eof = in_.at_end();
    const char* last_start = nullptr;
    int n = 0;
    for (; n < max; ++n) {
        const char* q = p;
        while (is_c_space(*q)) {
            ++q;
        }
        const char* start = q;
        double f = 0.0;
        double a = 0.0;
        if (q == end || !read_plain(q, end, at_eof, f)) {
            break;
        }
        while (is_c_space(*q) && *q != '\n') {
            ++q;
        }
        if (q == end || *q == '\n' || !read_plain(q, end, at_eof, a)) {
            break;
        }
        if (!(a > 0.0) || f < previous) {
            break;
        }
        freq[n] = f;
        amp[n] = a;
        previous = f;
        last_start = start;
        p = q;
    }
    if (n > 0) {
        in_.advance_to(last_start);
        in_.set_mark();
        in_.advance_to(p);
        amplitude_on_later_line_ = false;
    }
    return n;
}

// A point the buffered bytes do not hold whole, or whose text is not plain: converted
// byte by byte, reading more as needed.
int table_text::read_point_slowly(double& freq, double& amp) {
    amplitude_on_later_line_ = false;
    skip_space(in_);
    in_.set_mark();
    if (in_.peek() < 0 || !scan_double(in_, freq)) {
        return 0;
    }
    const bool line_feed = skip_space_past_lines(in_);
    if (in_.peek() < 0 || !scan_double(in_, amp)) {
        return 1;
    }
    amplitude_on_later_line_ = line_feed;
    return 2;
}

}  // namespace corvadel
