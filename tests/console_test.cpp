#include "io/console.hpp"

#include "tests/text_stream.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>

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
    if (e != std::string::npos && text.size() - (e + 2) < 3) {
        text.insert(e + 2, 3 - (text.size() - (e + 2)), '0');
    }
    return std::string(text.size() < static_cast<std::size_t>(width) ? width - text.size() : 0,
                       ' ') +
           text;
}

}  // namespace

// Every finite double, at every conversion the program prints: the digits are printf's.
TEST(format_g_test, agrees_with_printf_everywhere) {
    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> decade(-6.0, 7.0);
    for (int n = 0; n < 200000; ++n) {
        // Half the values from random bit patterns (any magnitude, subnormals too), half
        // from the range PSD values and frequencies live in.
        double v = 0.0;
        if (n % 2 == 0) {
            const std::uint64_t bits = rng();
            std::memcpy(&v, &bits, sizeof v);
            if (!std::isfinite(v)) {
                continue;
            }
        } else {
            v = std::pow(10.0, decade(rng)) * (n % 4 == 1 ? 1 : -1);
        }
        for (const auto& [width, precision] : {std::pair{9, 5}, {8, 4}, {6, 3}}) {
            ASSERT_EQ(format_g(v, width, precision), widened_printf(v, width, precision))
                << std::hexfloat << v;
        }
    }
    for (const double v : {0.5, 0.05, 9.99995, 99999.5, 999995.0, 1e-5, 9.9999e-5, 4.9e-324}) {
        EXPECT_EQ(format_g(v, 9, 5), widened_printf(v, 9, 5)) << v;
    }
}

TEST(format_ld_test, prints_signed_decimal) {
    EXPECT_EQ(format_ld(0), "0");
    EXPECT_EQ(format_ld(199999), "199999");
    EXPECT_EQ(format_ld(-7), "-7");
}

TEST(read_token_test, reads_whitespace_delimited_tokens) {
    text_stream stream(" \t\r\nfirst\v\fsecond\r\nthird");
    std::FILE* in = stream.get();
    std::string token;
    ASSERT_TRUE(read_token(in, token));
    EXPECT_EQ(token, "first");
    EXPECT_EQ(std::getc(in), '\v');  // the delimiter stays unread
    ASSERT_TRUE(read_token(in, token));
    EXPECT_EQ(token, "second");
    ASSERT_TRUE(read_token(in, token));
    EXPECT_EQ(token, "third");
    EXPECT_FALSE(read_token(in, token));
    EXPECT_EQ(token, "");
}

TEST(read_token_test, stops_at_end_and_cuts_at_nul) {
    for (const char* empty : {"", "  \n\r\n "}) {
        text_stream blank(empty);
        std::string token = "old";
        EXPECT_FALSE(read_token(blank.get(), token));
        EXPECT_EQ(token, "");
    }
    text_stream with_nul(std::string("ab\0cd ef", 8));
    std::string token;
    ASSERT_TRUE(read_token(with_nul.get(), token));
    EXPECT_EQ(token, "ab");
    ASSERT_TRUE(read_token(with_nul.get(), token));
    EXPECT_EQ(token, "ef");
}

TEST(read_token_test, takes_a_long_token_whole) {
    text_stream stream(std::string(1 << 20, 'x') + "\nnext");
    std::string token;
    ASSERT_TRUE(read_token(stream.get(), token));
    EXPECT_EQ(token.size(), std::size_t{1} << 20);
    ASSERT_TRUE(read_token(stream.get(), token));
    EXPECT_EQ(token, "next");
}

}  // namespace corvadel
