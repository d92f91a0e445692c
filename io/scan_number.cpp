#include "io/scan_number.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace corvadel {

namespace {

// Exponents handed to the final conversion are clamped to this: with at most
// kept_digits + 1 digits, anything beyond is far outside the doubles either way.
constexpr std::int64_t final_exponent_limit = 100'000;
// Keeps 4 × scale (a hexadecimal digit is four bits) far from int64's limit.
constexpr std::int64_t scale_limit = std::int64_t{1} << 58;

int lower(int c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// The value of a hexadecimal digit, or -1.
int hex_value(int c) {
    if (is_c_digit(c)) {
        return c - '0';
    }
    c = lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Takes the next byte, whatever it is, and tells whether it is expected (either case):
// the C library reads a byte of "inf", "infinity" or "nan" before it compares it, and a
// byte that does not match is not given back.
bool take_expected(text_input& in, char expected) {
    const int c = in.peek();
    if (c < 0) {
        return false;
    }
    in.advance();
    return lower(c) == expected;
}

bool take_word(text_input& in, const char* rest) {
    for (; *rest != '\0'; ++rest) {
        if (!take_expected(in, *rest)) {
            return false;
        }
    }
    return true;
}

// "nan" or "inf"/"infinity" after its first letter (not yet taken) and its sign.
bool scan_special(text_input& in, int first, bool negative, double& value) {
    in.advance();
    if (first == 'n') {
        if (!take_word(in, "an")) {
            return false;
        }
        const double nan = std::numeric_limits<double>::quiet_NaN();
        value = negative ? -nan : nan;
        return true;
    }
    if (!take_word(in, "nf")) {
        return false;
    }
    const int c = in.peek();
    if (c >= 0 && lower(c) == 'i') {
        in.advance();
        if (!take_word(in, "nity")) {
            return false;
        }
    }
    const double inf = std::numeric_limits<double>::infinity();
    value = negative ? -inf : inf;
    return true;
}

struct exponent_text {
    std::int64_t value = 0;
    bool negative = false;
    bool has_digits = false;
    std::int64_t signed_value() const { return !has_digits ? 0 : negative ? -value : value; }
};

// The value strtod gives for the text scan_digits took, or false when it converts
// nothing: "0x" alone does not convert, "0x." converts as the 0 before the x, "." and "-."
// do not convert.
bool convert_scanned(const significand& mantissa, bool hex, bool got_dot, bool negative,
                     const exponent_text& exponent, double& value) {
    if (!mantissa.has_digits()) {
        if (!hex || !got_dot) {
            return false;
        }
        value = negative ? -0.0 : 0.0;
        return true;
    }
    value = mantissa.to_double(negative, exponent.signed_value());
    return true;
}

// Digits with a point and an exponent, after the sign; c is the next byte, not yet taken.
bool scan_digits(text_input& in, int c, bool negative, double& value) {
    bool hex = false;
    bool taken = false;  // a byte beyond the sign
    bool leading_zero = false;
    if (c == '0') {
        in.advance();
        taken = true;
        c = in.peek();
        if (lower(c) == 'x') {
            in.advance();
            hex = true;
            c = in.peek();
        } else {
            leading_zero = true;
        }
    }
    significand mantissa(hex ? 16 : 10);
    if (leading_zero) {
        mantissa.add(0, false);
    }
    const char exponent_letter = hex ? 'p' : 'e';
    bool got_dot = false;
    bool got_exponent = false;
    bool after_exponent_letter = false;
    exponent_text exponent;
    for (; c >= 0; c = in.peek()) {
        const int d = hex && !got_exponent ? hex_value(c) : (is_c_digit(c) ? c - '0' : -1);
        bool letter = false;
        if (d >= 0) {
            if (got_exponent) {
                exponent.value = std::min(exponent.value * 10 + d, significand::exponent_cap);
                exponent.has_digits = true;
            } else {
                mantissa.add(d, got_dot);
            }
        } else if (after_exponent_letter && (c == '+' || c == '-')) {
            exponent.negative = c == '-';
        } else if (mantissa.has_digits() && !got_exponent && lower(c) == exponent_letter) {
            got_exponent = true;
            got_dot = true;
            letter = true;
        } else if (c == '.' && !got_dot) {
            got_dot = true;
        } else {
            break;
        }
        after_exponent_letter = letter;
        in.advance();
        taken = true;
    }
    return taken && convert_scanned(mantissa, hex, got_dot, negative, exponent, value);
}

}  // namespace

void skip_space(text_input& in) {
    for (;;) {
        const char* p = in.cursor();
        while (is_c_space(*p)) {
            ++p;
        }
        in.advance_to(p);
        if (p != in.buffered_end() || !in.fill()) {
            return;
        }
    }
}

bool scan_double(text_input& in, double& value) {
    int c = in.peek();
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        in.advance();
        c = in.peek();
        if (c < 0) {
            return false;
        }
    }
    const int first = lower(c);
    if (first == 'n' || first == 'i') {
        return scan_special(in, first, negative, value);
    }
    return scan_digits(in, c, negative, value);
}

void significand::add(int digit, bool after_point) {
    add_run(digit, 1, after_point);
}

void significand::add_run(int digit, std::int64_t count, bool after_point) {
    if (count <= 0) {
        return;
    }
    has_digits_ = true;
    if (kept_count_ == 0 && digit == 0) {
        // Leading zeros: only their place counts.
        scale_ = after_point ? std::max(scale_ - count, -scale_limit) : scale_;
        return;
    }
    if (!after_point) {
        scale_ = std::min(scale_ + count, scale_limit);
    }
    const std::int64_t room = kept_digits - kept_count_;
    const std::int64_t keep = std::min(count, room);
    std::fill_n(kept_.begin() + kept_count_, keep, static_cast<char>(digit));
    kept_count_ += static_cast<int>(keep);
    sticky_ = sticky_ || (count > keep && digit != 0);
}

double significand::to_double(bool negative, std::int64_t exponent) const {
    if (kept_count_ == 0) {
        return negative ? -0.0 : 0.0;
    }
    // 0.ddd…e±x, with a 1 standing for every non-zero digit beyond the kept ones.
    std::array<char, kept_digits + 40> text;  // written before it is read
    char* out = text.data();
    *out++ = '0';
    *out++ = '.';
    for (int k = 0; k < kept_count_; ++k) {
        *out++ = "0123456789abcdef"[static_cast<int>(kept_[k])];
    }
    if (sticky_) {
        *out++ = '1';
    }
    *out++ = base_ == 16 ? 'p' : 'e';
    const std::int64_t scaled = base_ == 16 ? 4 * scale_ : scale_;
    const std::int64_t e =
        std::clamp(scaled + exponent, -final_exponent_limit, final_exponent_limit);
    out = std::to_chars(out, text.data() + text.size(), e).ptr;
    double magnitude = 0.0;
    const auto format = base_ == 16 ? std::chars_format::hex : std::chars_format::general;
    const auto result = std::from_chars(text.data(), out, magnitude, format);
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond the doubles on one side or the other: the point tells which.
        magnitude = e > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -magnitude : magnitude;
}

}  // namespace corvadel
