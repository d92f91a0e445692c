// The C library's "%lf" conversion (GNU C library rules, C locale), byte by byte over a
// text_input: it takes exactly the bytes that conversion takes, sets exactly the value it
// sets, and holds a bounded amount of text however long the number's digits run.
#pragma once

#include <array>
#include <cstdint>

#include "io/char_class.hpp"
#include "io/text_input.hpp"

namespace corvadel {

// Takes white space from in up to the next other byte or the end.
void skip_space(text_input& in);

// Converts one "%lf" field starting at the next byte of in, which is not white space.
// Returns true with value set when it converts; false, value untouched, when it does not.
// Either way it takes the bytes "%lf" takes: a sign, "in", "infin", "nan" prefixes up to
// and including the first byte that does not fit, a dangling exponent letter and sign
// ("1e+x" converts 1 and leaves "x"), a lone "." or "0x".
bool scan_double(text_input& in, double& value);

// The significant digits of a number in bounded memory: the first kept_digits digits from
// the first non-zero one, and whether a non-zero digit came after them (which is all a
// correctly rounded conversion needs: no halfway point between two doubles has more than
// 767 significant decimal digits). Counts are 64-bit: no run of digits overflows them.
class significand {
  public:
    static constexpr int kept_digits = 800;
    // Exponent digits stop counting beyond this value: far past any exponent that can
    // still be balanced by the digit count of a stream, and far from int64's limit.
    static constexpr std::int64_t exponent_cap = 100'000'000'000'000'000;

    // base: 10, or 16 for a hexadecimal significand (its exponent is then binary).
    explicit significand(int base) : base_(base) {}

    // Appends one digit (0 to base - 1), written before or after the point.
    void add(int digit, bool after_point);
    // Appends count copies of digit: the same as count calls of add.
    void add_run(int digit, std::int64_t count, bool after_point);
    // Whether a digit was appended.
    bool has_digits() const { return has_digits_; }

    // The correctly rounded double (ties to even) of sign × digits × base^exponent for a
    // decimal significand, sign × digits × 2^exponent for a hexadecimal one: infinite
    // beyond the largest double, 0 or a subnormal below the smallest normal one.
    double to_double(bool negative, std::int64_t exponent) const;

  private:
    int base_;
    std::array<char, kept_digits> kept_;  // [0, kept_count_) set
    int kept_count_ = 0;
    bool sticky_ = false;  // a non-zero digit beyond the kept ones
    bool has_digits_ = false;
    std::int64_t scale_ = 0;  // value = 0.kept × base^scale_
};

}  // namespace corvadel
