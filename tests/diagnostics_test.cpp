/*
 * Table-driven tests of the diagnostic text builders: each row pairs an input with the exact text
 * expected, and an empty expectation means the builder must return an empty string. Besides the
 * ratio note, the rms, number-mistake and 0 Hz messages are checked whole, each with a leading
 * blank and a closing " \n".
 */
#include "io/diagnostics.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace corvadel {

TEST(diagnostics_test, notes_ratios_that_do_not_add_up_to_1) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct row {
        std::vector<double> ratios;
        std::string sum;  // as the note shows it; empty: no note
    };
    // The first seven rows give no note: a sum that differs from 1 only by rounding, as with 100
    // times 0.01 or ten times 0.1, counts as 1, and so does 1.0 plus 0.005. The other rows show
    // the sum printed to three significant digits, with a three-digit exponent, and non-finite
    // sums written as "inf" or "nan".
    const row rows[] = {
        {{}, ""},
        {{1.0}, ""},
        {{0.25, 0.75}, ""},
        {{0.1, 0.2, 0.7}, ""},
        {std::vector<double>(100, 0.01), ""},  // 1.0000000000000007
        {std::vector<double>(10, 0.1), ""},    // 0.9999999999999999
        {{1.0, 0.005}, ""},                    // 1.00499999999999989...
        {{1.0, 0.006}, "1.01"},
        {{30.0, 90.0}, "120"},
        {{0.0}, "0"},
        {{0.5, 0.0}, "0.5"},
        {{0.999}, "0.999"},
        {{1e-5}, "1e-005"},
        {{123456.0}, "1.23e+005"},
        {{0.5, -1.5}, "-1"},
        {{0.5, inf}, "inf"},
        {{inf, -inf}, "nan"},
        {{nan}, "nan"},
    };
    for (const row& r : rows) {
        // The note carries no leading blank and no line end, unlike the messages of the other
        // tests.
        const std::string expected =
            r.sum.empty() ? "" : "note: the time ratios add up to " + r.sum;
        EXPECT_EQ(ratio_sum_note(r.ratios), expected) << r.sum;
    }
}

TEST(diagnostics_test, tells_why_an_rms_failed) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct row {
        double rms;
        const char* why;
    };
    // Each failing rms gets its own reason: either sign of NaN reads "not a number", and zero and
    // values just under the threshold both read "below 1e-10".
    const row rows[] = {
        {nan, "not a number"}, {-nan, "not a number"},   {inf, "infinite"},
        {0.0, "below 1e-10"},  {8.9e-11, "below 1e-10"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(rms_problem("t.psd", r.rms), std::string(" t.psd: the rms is ") + r.why + " \n");
    }
}

TEST(diagnostics_test, names_the_mistakes_in_a_number) {
    EXPECT_EQ(decimal_comma("bad.psd", 7),
              " bad.psd line 7: numbers take a decimal point, not a comma \n");
    EXPECT_EQ(letter_after_number("bad.psd", 3, 'O'),
              " bad.psd line 3: a number runs straight into the letter O \n");
}

// Only a first row at 0 Hz has no log-log value; from 0 to 1 Hz it is named only where that
// row is what failed.
TEST(diagnostics_test, names_a_first_row_at_0_hz) {
    struct row {
        double first_hz;
        bool zero_row_failed;
        const char* why;  // after "t.psd line 4: the table starts at "; empty: no line
    };
    // A negative start gets the same wording as 0 Hz. A start strictly between 0 and 1 Hz says
    // that its first row is at 0 Hz. Starts of 1 Hz and above give no line even when the zero row
    // failed.
    const row rows[] = {
        {0.0, false, "0 Hz, and a log-log line cannot reach 0 Hz"},
        {-0.5, true, "-0.5 Hz, and a log-log line cannot reach 0 Hz"},
        {0.02, true, "0.02 Hz, so its first row is at 0 Hz, which a log-log line cannot reach"},
        {0.999999, true,
         "0.999999 Hz, so its first row is at 0 Hz, which a log-log line cannot reach"},
        {0.5, false, ""},
        {1.0, true, ""},
        {20.5, true, ""},
    };
    for (const row& r : rows) {
        const std::string expected =
            *r.why == '\0' ? ""
                           : std::string(" t.psd line 4: the table starts at ") + r.why + " \n";
        EXPECT_EQ(zero_hz_start("t.psd", 4, r.first_hz, r.zero_row_failed), expected) << r.first_hz;
    }
}

}  // namespace corvadel
