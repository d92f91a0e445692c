// The C locale's character classes, as the C library's "%lf" and "%s" conversions see a
// byte: one definition for every reader.
#pragma once

#include <array>

namespace corvadel {

namespace char_class_detail {

constexpr std::array<bool, 256> space_table = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
        table[c] = true;
    }
    return table;
}();

}  // namespace char_class_detail

// The C locale's white space: blank, \t, \n, \v, \f, \r. c is a byte (a char converts as
// its unsigned value; EOF converts to 255, which is not white space).
constexpr bool is_c_space(unsigned char c) {
    return char_class_detail::space_table[c];
}

// A decimal digit, '0' to '9'; any int (EOF is not one).
constexpr bool is_c_digit(int c) {
    return c >= '0' && c <= '9';
}

}  // namespace corvadel
