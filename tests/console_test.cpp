/*
 * Tests the console's number formatting and whitespace-token reading. format_g is checked against
 * a fixed table and against printf's %g, with the exponent padded to three digits and the text
 * right-aligned to the width. format_ld is checked across the full signed 64-bit range. read_token
 * runs over a memory_source wrapped in a text_input, and each token case is replayed with the
 * source handing out one byte, 4095 bytes or everything per read, so a token can span read
 * boundaries.
 */
#include "io/number_format.hpp"
#include "io/prompt_token.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "io/byte_source.hpp"
#include "io/text_input.hpp"

namespace corvadel {

TEST(format_g_test, widens_exponent_and_keeps_width) {
    struct row {
        double value;
        int width;
        int precision;
        const char* expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The width is only a minimum: 1.235e+005 overflows 8 columns uncut. A NaN of either sign
    // prints as plain "nan".
    const row rows[] = {
        {0.00002, 9, 5, "   2e-005"},
        {-0.00002, 9, 5, "  -2e-005"},
        {1.5e-300, 9, 5, " 1.5e-300"},
        {123456.0, 8, 4, "1.235e+005"},  // wider than the field: nothing is cut
        {1e100, 8, 4, "  1e+100"},
        {2000.0, 9, 5, "     2000"},
        {20.0, 9, 5, "       20"},
        {0.023065, 9, 5, " 0.023065"},
        {0.25, 6, 3, "  0.25"},
        {0.0, 8, 4, "       0"},
        {-0.0, 8, 4, "      -0"},
        {6.0590, 8, 4, "   6.059"},
        {0.0001, 8, 4, "  0.0001"},
        {0.00001, 8, 4, "  1e-005"},
        {nan, 8, 4, "     nan"},
        {-nan, 8, 4, "     nan"},
        {inf, 9, 5, "      inf"},
        {-inf, 6, 3, "  -inf"},
        {nan, 2, 3, "nan"},
    };
    for (const row& r : rows) {
        // The message spells the case as a printf conversion, such as "%9.5g".
        EXPECT_EQ(format_g(r.value, r.width, r.precision), r.expected)
            << r.value << " %" << r.width << "." << r.precision << "g";
    }
}

namespace {

// printf's own conversion with the exponent widened to three digits, by string surgery.
std::string widened_printf(double v, int width, int precision) {
    char printed[64];
    std::snprintf(printed, sizeof printed, "%.*g", precision, v);
    std::string text = printed;
    const auto e = text.find('e');
    // The digits after 'e' and its sign are padded to three. For "2e-05", e is 1 and the size is
    // 5, so 5 - 3 = 2 digits; one '0' goes in at index 3, giving "2e-005".
    if (e != std::string::npos && text.size() - (e + 2) < 3) {
        text.insert(e + 2, 3 - (text.size() - (e + 2)), '0');
    }
    // Pads with spaces on the left only when the text is shorter than width; longer text is
    // returned whole.
    return std::string(text.size() < static_cast<std::size_t>(width) ? width - text.size() : 0,
                       ' ') +
           text;
}

}  // namespace

// Every finite double, at every conversion the program prints: the digits are printf's.
TEST(format_g_test, agrees_with_printf_everywhere) {
    // A fixed seed keeps any failing value reproducible, and the hexfloat message prints it
    // exactly.
    std::mt19937_64 rng(12);
    // Exponents -6 .. 7 give magnitudes from 1e-6 to 1e7.
    std::uniform_real_distribution<double> decade(-6.0, 7.0);
    for (int n = 0; n < 200000; ++n) {
        // Half the values from random bit patterns (any magnitude, subnormals too), half
        // from the range PSD values and frequencies live in.
        double v = 0.0;
        if (n % 2 == 0) {
            const std::uint64_t bits = rng();
            std::memcpy(&v, &bits, sizeof v);
            // Random bit patterns can be infinities or NaNs, and those are skipped.
            if (!std::isfinite(v)) {
                continue;
            }
        } else {
            // Only odd n reach here: n % 4 == 1 gives a positive value, n % 4 == 3 a negative one.
            v = std::pow(10.0, decade(rng)) * (n % 4 == 1 ? 1 : -1);
        }
        for (const auto& [width, precision] : {std::pair{9, 5}, {8, 4}, {6, 3}}) {
            ASSERT_EQ(format_g(v, width, precision), widened_printf(v, width, precision))
                << std::hexfloat << v;
        }
    }
    // Values at or near a rounding carry at precision 5, plus the smallest subnormal.
    for (const double v : {0.5, 0.05, 9.99995, 99999.5, 999995.0, 1e-5, 9.9999e-5, 4.9e-324}) {
        EXPECT_EQ(format_g(v, 9, 5), widened_printf(v, 9, 5)) << v;
    }
}

TEST(format_ld_test, prints_signed_decimal) {
    EXPECT_EQ(format_ld(0), "0");
    EXPECT_EQ(format_ld(199999), "199999");
    EXPECT_EQ(format_ld(-7), "-7");
    // Past 32 bits, the same where long has 32 bits (Windows).
    EXPECT_EQ(format_ld(std::int64_t{1} << 31), "2147483648");
    EXPECT_EQ(format_ld((std::int64_t{1} << 31) + 12), "2147483660");
    EXPECT_EQ(format_ld(std::int64_t{1} << 40), "1099511627776");
    EXPECT_EQ(format_ld(INT64_MAX), "9223372036854775807");
    EXPECT_EQ(format_ld(INT64_MIN), "-9223372036854775808");
}

namespace {

// Every token of text, with the status that ended the reading; the source gives at most
// chunk bytes a time.
std::vector<std::pair<token_status, std::string>> tokens_of(const std::string& text,
                                                            std::size_t chunk) {
    // chunk caps how many bytes the source returns per read.
    memory_source source(text, chunk);
    text_input in(source);
    std::vector<std::pair<token_status, std::string>> tokens;
    for (;;) {
        // Seeding the token with "old" shows that read_token replaces it, including with "" at end
        // of input.
        std::string token = "old";
        const token_status status = read_token(in, token);
        tokens.emplace_back(status, token);
        // The loop stops at the first status other than read, so a too_long ends the list.
        if (status != token_status::read) {
            return tokens;
        }
    }
}

}  // namespace

TEST(read_token_test, reads_whitespace_delimited_tokens) {
    memory_source source(" \t\r\nfirst\v\fsecond\r\nthird");
    text_input in(source);
    std::string token;
    ASSERT_EQ(read_token(in, token), token_status::read);
    EXPECT_EQ(token, "first");
    // The byte that ended the token is left for the next read.
    EXPECT_EQ(in.peek(), '\v');  // the delimiter stays unread
    ASSERT_EQ(read_token(in, token), token_status::read);
    EXPECT_EQ(token, "second");
    ASSERT_EQ(read_token(in, token), token_status::read);
    EXPECT_EQ(token, "third");
    EXPECT_EQ(read_token(in, token), token_status::end);
    EXPECT_EQ(token, "");
}

TEST(read_token_test, ends_cuts_at_nul_and_stops_after_the_longest_name) {
    using tokens = std::vector<std::pair<token_status, std::string>>;
    const std::string longest(max_name_bytes, 'x');
    struct row {
        std::string text;
        tokens expected;
    };
    // Whitespace-only input is just end. A NUL ends a token and drops the rest of it ("cd"
    // vanishes). A name of exactly max_name_bytes reads; one byte more gives too_long, holding the
    // first max_name_bytes.
    const row rows[] = {
        {"", {{token_status::end, ""}}},
        {"  \n\r\n ", {{token_status::end, ""}}},
        {std::string("ab\0cd ef", 8),
         {{token_status::read, "ab"}, {token_status::read, "ef"}, {token_status::end, ""}}},
        {longest + "\nnext",
         {{token_status::read, longest}, {token_status::read, "next"}, {token_status::end, ""}}},
        {longest, {{token_status::read, longest}, {token_status::end, ""}}},
        {longest + "y next", {{token_status::too_long, longest}}},
        {std::string(3 * max_name_bytes, '\0'), {{token_status::too_long, ""}}},
        {"a" + std::string(max_name_bytes, '\0'), {{token_status::too_long, "a"}}},
    };
    for (const row& r : rows) {
        for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{4095}}) {
            EXPECT_EQ(tokens_of(r.text, chunk), r.expected)
                << r.text.substr(0, 20) << " (" << r.text.size() << " bytes), chunk " << chunk;
        }
    }
    // The shortened form keeps 64 characters, and "..." is appended even to a short name.
    EXPECT_EQ(shortened_name(std::string(100, 'n')), std::string(64, 'n') + "...");
    EXPECT_EQ(shortened_name("short"), "short...");
}

}  // namespace corvadel
