/*
 * Tests the text produced by damage_lines and damage_summary against exact expected strings.
 * damage_lines writes a header naming the columns and Q and b, then one tab-separated line per
 * damage_row. An optional profile adds breakpoint damage and breakpoint ratio columns.
 * damage_summary reports the least and greatest ratio with their frequencies, and can add a line
 * giving the share of mean square outside the band.
 */
#include "io/damage_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace corvadel {

namespace {

// Forwards to damage_lines without a profile, so only the four base columns appear.
std::string table_text(const std::vector<damage_row>& rows, double q, double b) {
    return damage_lines(rows, q, b);
}

// Each row is f0, mission damage, equivalent damage, ratio; the least ratio, 0.9312, sits in the
// first row and the greatest, 1.052, in the second.
const std::vector<damage_row> two_rows = {{1998, 2.0, 1.8624, 0.9312}, {312, 1.0, 1.052, 1.052}};

}  // namespace

TEST(damage_writer_test, writes_a_header_and_one_line_per_f0) {
    const double inf = std::numeric_limits<double>::infinity();
    // A zero mission damage with ratio inf (row 23) is still printed, and only a nan ratio (row
    // 24) turns into a comment; 1234567 prints as 1.23457e+006, six significant digits.
    EXPECT_EQ(table_text({{20, 1.5e-19, 1.6e-19, 1.6 / 1.5},
                          {21, 0.00002, 3.0, 150000.0},
                          {22, 1234567.0, 0.0, 0.0},
                          {23, 0.0, 1.0, inf},
                          {24, 0.0, 0.0, std::nan("")}},
                         10.0, 4.0),
              "# f0 (Hz)\tmission damage\tequivalent damage\tratio\tQ = 10\tb = 4\n"
              "20\t1.5e-019\t1.6e-019\t1.06667\n"
              "21\t2e-005\t3\t150000\n"
              "22\t1.23457e+006\t0\t0\n"
              "23\t0\t1\tinf\n"
              "# 24\tnot compared: neither the mission nor the test does damage at this "
              "natural frequency\n");
    // A profile ratio that is not a number makes its row a comment too: no nan in the file.
    const std::vector<damage_row> rows = {{30, 1.0, 2.0, 2.0}, {31, 0.0, 0.0, 0.0}};
    // Row 30 gains breakpoint damage 1 and breakpoint ratio 1 after its ratio of 2; row 31 is nan
    // only in the profile.
    const std::vector<damage_row> profile = {{30, 1.0, 1.0, 1.0}, {31, 0.0, 0.0, std::nan("")}};
    EXPECT_EQ(damage_lines(rows, 10.0, 4.0, profile),
              "# f0 (Hz)\tmission damage\tequivalent damage\tratio\tbreakpoint damage\t"
              "breakpoint ratio\tQ = 10\tb = 4\n"
              "30\t1\t2\t2\t1\t1\n"
              "# 31\tnot compared: neither the mission nor the test does damage at this natural "
              "frequency\n");
    // With no rows, only the header remains.
    EXPECT_EQ(table_text({}, 12.5, 3.25),
              "# f0 (Hz)\tmission damage\tequivalent damage\tratio\tQ = 12.5\tb = 3.25\n");
}

TEST(damage_writer_test, summary_names_the_least_and_greatest_ratio) {
    struct summary_case {
        std::vector<damage_row> rows;
        std::optional<double> share;
        std::string_view tested;
        std::string expected;
    };
    // A share of 0.004183 prints as 0.4183 %, a share of 0 still prints its line, and nullopt
    // leaves it out.
    const std::vector<summary_case> cases = {
        {two_rows, std::nullopt, "equivalent",
         "\n damage ratio equivalent / mission (Q = 10, b = 4): least 0.9312 at 1998 Hz, "
         "greatest 1.052 at 312 Hz \n"},
        {two_rows, 0.004183, "equivalent",
         "\n damage ratio equivalent / mission (Q = 10, b = 4): least 0.9312 at 1998 Hz, "
         "greatest 1.052 at 312 Hz \n"
         " outside 20 to 2000 Hz: 0.4183 % of the mission's mean square, not in the test \n"},
        {{{40, 1.0, 1.0, 1.0}},
         0.0,
         "breakpoints",
         "\n damage ratio breakpoints / mission (Q = 10, b = 4): least 1 at 40 Hz, "
         "greatest 1 at 40 Hz \n"
         " outside 20 to 2000 Hz: 0 % of the mission's mean square, not in the test \n"},
        {{},
         std::nullopt,
         "equivalent",
         "\n damage ratio equivalent / mission (Q = 10, b = 4): no natural frequency to "
         "compare \n"},
    };
    for (const summary_case& c : cases) {
        EXPECT_EQ(damage_summary(c.rows, 10.0, 4.0, c.share, {20, 2000}, c.tested), c.expected);
    }
    // Leaving out the tested label gives "equivalent".
    EXPECT_EQ(damage_summary(two_rows, 7.5, 3.25, std::nullopt, {20, 2000}),
              "\n damage ratio equivalent / mission (Q = 7.5, b = 3.25): least 0.9312 at 1998 "
              "Hz, greatest 1.052 at 312 Hz \n");
}

}  // namespace corvadel
