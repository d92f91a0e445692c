// The table reader against the C library's own "%lf %lf": the same fields, the same
// values to the bit, and the same stopping point, call after call.
#include "io/table_text.hpp"

#include <cmath>

#include "io/char_class.hpp"
#include "io/scan_number.hpp"

#include "io/byte_source.hpp"
#include "io/text_input.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace corvadel {

namespace {

struct call {
    int fields;
    std::uint64_t freq;
    std::uint64_t amp;
    long position;
    bool operator==(const call&) const = default;
};

constexpr double untouched = -12345.0;

std::FILE* file_with(const std::string& text) {
    std::FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

// Calls until a point is not whole, as the table reader's loop does, at most max_calls.
std::vector<call> by_c_library(const std::string& text, int max_calls) {
    std::FILE* f = file_with(text);
    std::vector<call> calls;
    for (int n = 0; n < max_calls; ++n) {
        double freq = untouched;
        double amp = untouched;
        int fields = std::fscanf(f, "%lf %lf", &freq, &amp);
        fields = fields < 0 ? 0 : fields;
        calls.push_back({fields, std::bit_cast<std::uint64_t>(freq),
                         std::bit_cast<std::uint64_t>(amp), std::ftell(f)});
        if (fields < 2) {
            break;
        }
    }
    std::fclose(f);
    return calls;
}

// Whether a point read whole from text[from, to), white space first, has a line feed
// between its frequency and its amplitude: a converted number holds no line feed, so
// every line feed after the white space before the frequency lies between the two.
bool line_feed_inside_point(const std::string& text, std::size_t from, std::size_t to) {
    while (from < to && is_c_space(static_cast<unsigned char>(text[from]))) {
        ++from;
    }
    return text.find('\n', from) < to;
}

// The same calls through table_text over a source that gives at most chunk bytes a time;
// checks on the way whether the reader tells a line feed inside a point.
std::vector<call> by_table_text(const std::string& text, int max_calls, std::size_t chunk) {
    memory_source source(text, chunk);
    text_input in(source);
    table_text reader(in);
    std::vector<call> calls;
    for (int n = 0; n < max_calls; ++n) {
        double freq = untouched;
        double amp = untouched;
        const auto before = static_cast<std::size_t>(in.position());
        const int fields = reader.read_point(freq, amp);
        calls.push_back({fields, std::bit_cast<std::uint64_t>(freq),
                         std::bit_cast<std::uint64_t>(amp), static_cast<long>(in.position())});
        const bool split =
            fields == 2 &&
            line_feed_inside_point(text, before, static_cast<std::size_t>(in.position()));
        EXPECT_EQ(reader.amplitude_on_later_line(), split) << "call " << n << ", chunk " << chunk;
        if (fields < 2) {
            break;
        }
    }
    EXPECT_FALSE(in.failed());
    return calls;
}

void check_calls(const std::string& text, const std::vector<call>& expected,
                 const std::vector<call>& got, std::size_t chunk) {
    const std::string shown = "[" + text.substr(0, 200) + "], chunk " + std::to_string(chunk);
    ASSERT_EQ(got.size(), expected.size()) << shown;
    for (std::size_t n = 0; n < got.size(); ++n) {
        ASSERT_EQ(got[n].fields, expected[n].fields) << "call " << n << " of " << shown;
        ASSERT_EQ(got[n].freq, expected[n].freq) << "call " << n << " of " << shown;
        ASSERT_EQ(got[n].amp, expected[n].amp) << "call " << n << " of " << shown;
        ASSERT_EQ(got[n].position, expected[n].position) << "call " << n << " of " << shown;
    }
}

// Whole, and given out in pieces of every size from 1 byte to chunks, so that the
// source's ends fall on every byte of the text.
void check_same(const std::string& text, std::size_t chunks = 3, int max_calls = 1 << 30) {
    const std::vector<call> expected = by_c_library(text, max_calls);
    check_calls(text, expected, by_table_text(text, max_calls, SIZE_MAX), SIZE_MAX);
    for (std::size_t chunk = 1; chunk <= chunks; ++chunk) {
        check_calls(text, expected, by_table_text(text, max_calls, chunk), chunk);
    }
}

const std::vector<std::string> tokens = {
    // plain decimals
    "0",
    "-0",
    "+5",
    "20",
    "2000.9",
    "0.04",
    ".5",
    "-.5",
    "1.",
    "1.e5",
    "00012",
    "1e5",
    "1E-5",
    "1.5e+05",
    "199999.000000",
    "1.234567e-02",
    "-1",
    "1e308",
    "1e-308",
    "1e22",
    "1e23",
    "9007199254740993",
    "9007199254740992",
    "123456789012345678901234567890",
    "0.1000000000000000055511151231257827021181583404541015625",
    "2.2250738585072011e-308",
    "4.9e-324",
    "2.4703282292062327e-324",
    "2.4703282292062328e-324",
    "1e-400",
    "1e400",
    "-1e400",
    "0e99999999",
    "0.000000000000000000000000000001",
    "1.7976931348623157e308",
    "1.7976931348623158e308",
    "1.7976931348623159e308",
    "12345678901234567",
    "0.30000000000000004",
    // what the C library reads its own way
    "1e",
    "1e+",
    "1e-",
    "5E",
    ".e5",
    ".",
    "-",
    "+",
    "+-5",
    "--5",
    "1-5",
    "1+5",
    "1,5",
    "1e5x",
    "inf",
    "-inf",
    "+inf",
    "INF",
    "Infinity",
    "infinity",
    "infx",
    "infi",
    "infinit",
    "in",
    "i",
    "nan",
    "NaN",
    "-nan",
    "nan()",
    "nan(12)",
    "nan(abc)",
    "nanx",
    "na",
    "n",
    "0x50",
    "0X1P-2",
    "0x1p3",
    "0x1.8p+1",
    "0x.8",
    "0x",
    "0xg",
    "0x1p",
    "0x1p+",
    "-0x10",
    "0x1e5",
    "1_000",
    "0x.",
    "0x.p1",
    "0xp3",
    "-0x.8",
    "0x1.8.1",
    "0x1P+",
    "0x1pp",
    "0X1E3",
    "0x1e+3",
    "0x0.000000000000000000000000000000001p-900",
    "0x1.fffffffffffff8p1023",
    "0x1.fffffffffffff7ffp1023",
    "0x1p-1075",
    "0x1.0000000000001p-1075",
    "0x1.ffffffffffffffffffffp-1023",
    "0xffffffffffffffffffffffffffffffff",
    "00x1",
    "1.2.3",
    "1e5.5",
    "1.e",
    "1e+-5",
    "1e-+5",
    "1ee5",
    "1E+5e",
    "-.e",
    "+.",
    "..5",
    "-+5",
    "infin",
    "infinityx",
    "INFINITY",
    "iNfInItY",
    "infinitx",
    "ix",
    "inx",
    "-i",
    "+n",
    "-nan(",
    "nan(",
    "nan(1",
    "nan()x",
    "NAN(abc_123)",
    "nax",
    "1e99999999999999999999999",
    "1e-99999999999999999999999",
    "0e-99999999999999999999999",
    "1e2147483648",
    "1e-2147483649",
    "1e4294967296",
    "4.9406564584124654e-324",
    "2.225073858507201136057409796709131975934819546351645648e-308",
    "1."
    "7976931348623157081452742373170435679807056752584499659891747680315726078002853876058955863276"
    "6878171540458953514382464234321326889464182768467546703537516986049910576551282076245490090389"
    "3289440758685084551339423045832369032229481658085593321233482747978262041447231687381771809192"
    "9988125040402618412485836e308",
    "1.797693134862315807937289714053034150799341327710e308",
    "x",
    "abc",
    "#",
    std::string("\0", 1),
    std::string("1\0", 2),
    "\xff",
    "1\xa0",
    "e5",
};

const std::vector<std::string> separators = {" ", "\t", "\r\n", "\n\n", "\v", "\f", "", " \r\n\t "};

}  // namespace

// The readers' classes are the C library's own in the C locale, for every byte and EOF.
TEST(table_text_test, character_classes_are_the_c_locales) {
    for (int c = EOF; c <= 255; ++c) {
        EXPECT_EQ(is_c_space(c), std::isspace(c) != 0) << c;
        EXPECT_EQ(is_c_digit(c), std::isdigit(c) != 0) << c;
    }
}

TEST(table_text_test, every_token_alone_and_in_points) {
    for (const std::string& t : tokens) {
        check_same(t);
        check_same(t + "\n");
        check_same("  \r\n" + t + " 1\n");
        check_same("10 " + t + "\n20 1\n");
        check_same(t + " " + t + " " + t + " " + t);
    }
}

TEST(table_text_test, random_token_mixtures) {
    std::mt19937_64 rng(99);
    std::uniform_int_distribution<std::size_t> pick_token(0, tokens.size() - 1);
    std::uniform_int_distribution<std::size_t> pick_sep(0, separators.size() - 1);
    std::uniform_int_distribution<int> length(1, 12);
    for (int n = 0; n < 4000; ++n) {
        std::string text;
        const int count = length(rng);
        for (int k = 0; k < count; ++k) {
            // Mostly plain numbers, so that reading goes on past the first few tokens.
            text += (k % 3 == 2) ? tokens[pick_token(rng)] : tokens[pick_token(rng) % 40];
            text += separators[pick_sep(rng)];
        }
        check_same(text);
    }
}

TEST(table_text_test, random_bytes_from_number_characters) {
    const std::string alphabet = "0123456789.eE+-xXpPinfaINFA() \t\n\r,";
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        const int count = length(rng);
        for (int k = 0; k < count; ++k) {
            text += alphabet[pick(rng)];
        }
        check_same(text);
    }
}

// Points straddle the reader's block boundaries in every way, including text that
// the C library converts itself.
TEST(table_text_test, long_tables_across_block_boundaries) {
    std::mt19937_64 rng(3);
    std::uniform_int_distribution<int> pad(0, 7);
    std::string text;
    while (text.size() < (std::size_t{3} << 20)) {
        text += std::to_string(rng() % 200000) + "." + std::to_string(rng() % 1000000);
        text += std::string(static_cast<std::size_t>(pad(rng)), ' ') + "\t";
        text += (rng() % 97 == 0)
                    ? "0x1.8p-3"
                    : std::to_string(rng() % 1000) + "e-" + std::to_string(rng() % 30);
        text += (rng() % 2 == 0) ? "\r\n" : "\n";
    }
    check_same(text);
    check_same(text + "inf");
}

// Whether a point's amplitude lies on a later line than its frequency, on the plain
// path and on the byte-by-byte one (hexadecimal, inf, a source that gives one byte a
// time).
TEST(table_text_test, tells_an_amplitude_on_a_later_line) {
    struct row {
        std::string text;
        std::vector<bool> later;  // per point read whole
    };
    const row rows[] = {
        {"10 1\n20\n2\n30\t\r\n 3 40 4\n\n50\r\n5", {false, true, true, false, true}},
        {"0x10\n1 inf\r\n2 3\v4 5\f6", {true, true, false, false}},
        {"\n\n10 1\n", {false}},
        {"10\r\r1", {false}},
    };
    for (const row& r : rows) {
        for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}}) {
            memory_source source(r.text, chunk);
            text_input in(source);
            table_text reader(in);
            std::vector<bool> later;
            double freq = 0.0;
            double amp = 0.0;
            while (reader.read_point(freq, amp) == 2) {
                later.push_back(reader.amplitude_on_later_line());
            }
            EXPECT_FALSE(reader.amplitude_on_later_line());
            EXPECT_EQ(later, r.later) << r.text << ", chunk " << chunk;
        }
    }
}

TEST(table_text_test, tokens_longer_than_a_block) {
    const std::string digits(5 << 20, '7');
    check_same("1 " + digits + "\n2 3\n");
    check_same("1 2\n" + digits + "." + digits + "e-5000000 4\n");
    check_same("1 2\n" + std::string(3 << 20, 'x'));
    check_same(std::string(3 << 20, ' ') + "5 6" + std::string(3 << 20, '\n') + "7 8");
}

}  // namespace corvadel

namespace corvadel {

namespace {

// Decimal digits (most significant first) of a non-negative integer, times f.
std::string times(const std::string& digits, unsigned f) {
    std::string out(digits.size(), '0');
    unsigned carry = 0;
    for (std::size_t k = digits.size(); k-- > 0;) {
        const unsigned d = static_cast<unsigned>(digits[k] - '0') * f + carry;
        out[k] = static_cast<char>('0' + d % 10);
        carry = d / 10;
    }
    return carry == 0 ? out : times(std::to_string(carry), 1) + out;
}

std::string power(unsigned base, int n) {
    std::string digits = "1";
    for (int k = 0; k < n; ++k) {
        digits = times(digits, base);
    }
    return digits;
}

// The exact decimal text of m × 2^-k (k > 0): m × 5^k / 10^k.
std::string exact_binary_fraction(const std::string& m, int k) {
    std::string digits = m;
    for (int j = 0; j < k; ++j) {
        digits = times(digits, 5);
    }
    if (digits.size() <= static_cast<std::size_t>(k)) {
        digits.insert(0, static_cast<std::size_t>(k) + 1 - digits.size(), '0');
    }
    return digits.substr(0, digits.size() - k) + "." + digits.substr(digits.size() - k);
}

}  // namespace

// Halfway points between two doubles, written out in full (up to 767 significant
// digits), then just above and just below them far beyond the digits a conversion keeps.
TEST(table_text_test, halfway_cases_with_hundreds_of_digits) {
    const std::string halfway[] = {
        exact_binary_fraction("1", 1075),                     // half the least subnormal
        exact_binary_fraction("3", 1075),                     // between subnormals 1 and 2
        exact_binary_fraction(times(power(2, 53), 1), 1075),  // the least normal
        exact_binary_fraction(times(power(2, 53), 2), 1075),  // twice that
        exact_binary_fraction("9007199254740993", 53),        // 1 + 2^-53
        exact_binary_fraction("9007199254740995", 53),        // 1 + 3 × 2^-53
        times(power(2, 970), 1) + "0",                        // an exact integer
        times(times(power(2, 970), 1), 1),                    // 2^970
    };
    // (2^54 - 1) × 2^970: halfway between the largest double and 2^1024.
    std::string top = power(2, 970);
    std::string top54 = times(top, 1);
    for (int k = 0; k < 54; ++k) {
        top54 = times(top54, 2);
    }
    const std::string zeros(900, '0');
    for (std::string text : halfway) {
        check_same(text, 1);
        check_same(text + zeros + "1 1", 1);
        check_same("1 -" + text + zeros + "0001e0", 1);
    }
    check_same(top54 + " 1", 1);
    check_same(top54 + "." + zeros + "1 1", 1);
    check_same("-" + top54 + "e-1 1", 1);
}

// Counts of digits beyond 2^31 and 2^32 would wrap a 32-bit count; shown on the
// significand itself, not on a text of that length.
TEST(significand_test, counts_digits_beyond_32_bits) {
    significand big(10);
    big.add(1, false);
    big.add_run(0, std::int64_t{1} << 31, false);  // 1 followed by 2^31 zeros
    EXPECT_EQ(big.to_double(false, -2147483640), 1e8);
    EXPECT_TRUE(std::isinf(big.to_double(false, 0)));
    EXPECT_EQ(big.to_double(true, -(std::int64_t{1} << 31) - 400), -0.0);

    significand small(10);
    small.add_run(0, (std::int64_t{1} << 32) + 1, true);  // 0.000…05 after 2^32 + 1 zeros
    small.add(5, true);
    EXPECT_EQ(small.to_double(false, (std::int64_t{1} << 32) + 2), 5.0);
    EXPECT_EQ(small.to_double(false, 0), 0.0);

    significand many(10);
    many.add_run(9, std::int64_t{3} << 31, false);  // 3 × 2^31 nines: beyond the kept digits
    EXPECT_TRUE(std::isinf(many.to_double(false, 0)));
    EXPECT_EQ(many.to_double(false, -(std::int64_t{3} << 31)), 1.0);  // 0.999… rounds to 1

    significand hex(16);
    hex.add(1, false);
    hex.add_run(0, std::int64_t{1} << 31, false);  // 0x1 followed by 2^31 zeros: 2^(2^33)
    EXPECT_EQ(hex.to_double(false, -(std::int64_t{1} << 33) + 3), 8.0);
}

}  // namespace corvadel
