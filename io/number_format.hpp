// Numbers as the transcript and the output files print them, and joining text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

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

// format_g of value, except that a finite value whose rounded decimal lies beyond the
// largest double (1.7977e+308 at 5 digits) has its last digit rounded down instead
// (1.7976e+308): what is written reads back as a finite number.
std::string format_g_within_doubles(double value, g_format f);

// printf's "%ld" of a 64-bit value, on every platform (long has 32 bits on Windows).
std::string format_ld(std::int64_t value);

// The pieces joined in order.
std::string concat(std::initializer_list<std::string_view> pieces);

}  // namespace corvadel
