#include "io/breakpoint_writer.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "io/byte_source.hpp"
#include "io/number_format.hpp"
#include "io/psd_reader.hpp"
#include "spectrum/resample.hpp"
#include "spectrum/store.hpp"
#include "tests/equivalent_psd.hpp"

namespace corvadel {

namespace {

double read_double(const std::string& text) {
    double value = 0.0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(read.ec, std::errc{}) << text;
    EXPECT_EQ(read.ptr, text.data() + text.size()) << text;
    return value;
}

// What the rule gives, worked out on the value's exact decimal expansion: the 6-digit
// decimal at or below the value (its first 6 digits) when the rest of the expansion is
// within 1e-12 of the value, else the one above. Returns the 6 digits and the exponent.
std::pair<long, int> expected_digits(double value) {
    char buffer[1100];
    // Enough digits for the exact expansion of any double.
    const auto printed =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 800);
    const std::string text(buffer, printed.ptr);
    const std::size_t e = text.find('e');
    long digits = text[0] - '0';
    for (int i = 2; i <= 6; ++i) {
        digits = digits * 10 + (text[i] - '0');
    }
    int exponent = std::stoi(text.substr(e + 1));
    const std::string rest = text.substr(7, e - 7);
    // rest is the part below the sixth digit, in units of that digit.
    const double below = read_double("0." + rest);
    const double mantissa = read_double(text.substr(0, 20));
    if (below * 1e-5 / mantissa > 1e-12) {
        ++digits;
        if (digits == 1'000'000) {
            digits = 100'000;
            ++exponent;
        }
    }
    return {digits, exponent};
}

std::string written(std::span<const breakpoint> points) {
    return breakpoint_lines(points);
}

// The written file read back through the program's own reader.
struct read_back {
    table_result result;
    band b;
    std::unique_ptr<psd_table> table = std::make_unique<psd_table>();
};

read_back read_written(const std::string& text) {
    read_back r;
    memory_source in(text);
    r.result = read_psd_table(in, *r.table, r.b);
    return r;
}

}  // namespace

// Each value worked out on its exact decimal expansion (Python's decimal module).
TEST(breakpoint_writer_test, rounds_up_to_six_digits) {
    struct row {
        double value;
        const char* text;
    };
    const row rows[] = {
        // The double nearest 0.04 lies above it by 8e-19: the decimal stands for it.
        {0.04, "0.04"},
        {0.007, "0.007"},
        {0.026, "0.026"},
        {0.1, "0.1"},
        {0.5, "0.5"},
        {1.0, "1"},
        // Within 1e-12 above a 6-digit decimal: that decimal; beyond it: rounded up.
        {0.04 + 2e-14, "0.04"},
        {0.04 * (1 + 0.9e-12), "0.04"},
        {0.04 * (1 + 1.1e-12), "0.0400001"},
        {0.04 + 1e-13, "0.0400001"},
        // Below a 6-digit decimal: that decimal, the nearest above.
        {0.04 - 1e-13, "0.04"},
        {0.0400001, "0.0400001"},
        {0.00999999, "0.00999999"},
        // Rounding up carries into the next power of ten.
        {0.009999991, "0.01"},
        {0.0099999951, "0.01"},
        {0.999999001, "1"},
        {999999.5, "1e+006"},
        {1.0 / 3.0, "0.333334"},
        {2.0 / 3.0, "0.666667"},
        {123456.0, "123456"},
        {123456.5, "123457"},
        {1234567.0, "1.23457e+006"},
        {12345.75, "12345.8"},
        {12345.25, "12345.3"},
        {1.000005, "1.00001"},
        // "%g" switches to an exponent below 1e-4 and from 1e6, with three digits.
        {0.0001, "0.0001"},
        {0.000123456, "0.000123456"},
        {0.0000123456, "1.23456e-005"},
        {1.5e-5, "1.5e-005"},
        {1e-300, "1e-300"},
        {1e22, "1e+022"},
        // The smallest double: its nearest decimal lies above it.
        {5e-324, "4.94066e-324"},
        // The largest rounds up beyond what a double holds, as the contract warns.
        // The decimal above would lie beyond the doubles: the nearest stands.
        {1.7976931348623157e308, "1.79769e+308"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(rounded_up_psd_text(r.value), r.text) << r.value;
    }
}

// Random values over the normal range, and values just beside 6-digit decimals: the
// text is the rule's decimal, printed as the program prints "%.6g", and reads back no
// lower than 1e-12 below the value.
TEST(breakpoint_writer_test, rounding_up_on_random_values) {
    std::mt19937_64 random(6);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-307, 307);
    std::uniform_int_distribution<long> six(100'000, 999'999);
    const double offsets[] = {0.0, 1e-16, -1e-16, 5e-13, -5e-13, 2e-12, -2e-12, 1e-9, -1e-9};
    for (int trial = 0; trial < 40'000; ++trial) {
        double value = mantissa(random) * std::pow(10.0, exponent(random));
        if (trial % 2 == 1) {
            const double decimal = read_double(std::to_string(six(random)) + "e" +
                                               std::to_string(exponent(random) - 5));
            value = decimal * (1.0 + offsets[trial / 2 % 9]);
        }
        if (!(value > 0.0 && value < 1.79769e308 && value >= 2.3e-308)) {
            continue;
        }
        const std::string text = rounded_up_psd_text(value);
        const auto [digits, exponent10] = expected_digits(value);
        const double expected =
            read_double(std::to_string(digits) + "e" + std::to_string(exponent10 - 5));
        ASSERT_EQ(read_double(text), expected) << text << " for " << value;
        ASSERT_EQ(text, format_g(expected, 1, 6)) << value;
        const double back = read_double(text);
        ASSERT_TRUE(back >= value || value - back <= 1e-12 * value) << text << " for " << value;
        ASSERT_LT(back - value, 1e-5 * value) << text << " for " << value;
    }
}

TEST(breakpoint_writer_test, writes_one_line_per_point) {
    const breakpoint points[] = {{20, 0.01, true},          {80, 0.04, false},
                                 {350, 0.04, false},        {2000, 0.007, false},
                                 {2001, 0.009999991, true}, {3000, 1.5e-5, false}};
    EXPECT_EQ(written(points),
              "20\t0.01\n80\t0.04\n350\t0.04\n2000\t0.007\n2001\t0.01\n3000\t1.5e-005\n");
    EXPECT_EQ(written({}), "");
}

// Written fits of full-size results read back through the program's own reader to the
// same frequencies and values at or above the fitted ones; resampled as the program
// resamples a table, the written profile stays on or above the equivalent PSD and within
// the tolerance.
TEST(breakpoint_writer_test, written_fits_read_back_within_the_tolerance) {
    auto work = std::make_unique<resample_work>();
    auto grid = std::make_unique<psd_grid>();
    std::vector<grid_warning> warnings;
    std::vector<std::vector<mission_table>> missions{example_mission()};
    for (const std::uint32_t seed : {7u, 11u}) {
        missions.push_back(measured_like_mission(seed, 19, 2000));
    }
    for (const auto& mission : missions) {
        band b;
        const std::vector<double> psd_eq = equivalent_psd(mission, b);
        for (const double tolerance : {0.01, 0.1, 0.5, 3.0}) {
            const breakpoint_fit fit = fit_breakpoints(psd_eq, b, tolerance);
            const read_back r = read_written(written(fit.points));
            ASSERT_EQ(r.result.status, table_status::ok);
            ASSERT_EQ(r.result.stop_line, 0);
            ASSERT_EQ(r.table->last_index + 1, static_cast<int>(fit.points.size()));
            for (std::size_t p = 0; p < fit.points.size(); ++p) {
                ASSERT_EQ(r.table->freq[p], fit.points[p].hz);
                const double psd = fit.points[p].psd;
                ASSERT_TRUE(r.table->amp[p] >= psd || psd - r.table->amp[p] <= 1e-12 * psd) << p;
            }
            interpolate_psd(*r.table, r.b, *work, *grid, warnings);
            ASSERT_TRUE(warnings.empty());
            for (int k = b.first; k <= b.last; ++k) {
                ASSERT_GE((*grid)[k], psd_eq[k] * (1.0 - 1e-9)) << k;
                ASSERT_LE(10.0 * std::log10((*grid)[k] / psd_eq[k]), tolerance + 1e-9) << k;
            }
        }
    }
}

// A table of straight segments comes back as its own file, and the table shows no excess.
TEST(breakpoint_writer_test, straight_segments_round_trip) {
    const mission_table navmat = example_mission()[0];
    band b;
    const std::vector<double> psd_eq = equivalent_psd({{navmat.freq, navmat.amp, 1.0}}, b);
    const breakpoint_fit fit = fit_breakpoints(psd_eq, b, 0.5);
    EXPECT_EQ(written(fit.points), "20\t0.01\n80\t0.04\n350\t0.04\n2000\t0.007\n");
    std::vector<double> profile(psd_eq.size());
    evaluate_profile(fit, profile);
    const double rms = std::sqrt(psd_eq_total(psd_eq));
    const double profile_rms = std::sqrt(psd_eq_total(profile));
    const breakpoint_figures figures{0.5,         0,
                                     true,        largest_excess_db(profile, psd_eq, b),
                                     profile_rms, rms_excess_percent(profile_rms, rms)};
    EXPECT_EQ(breakpoint_table(fit, figures),
              "\n breakpoints (tolerance 0.5 dB): 4 \n"
              "     Hz          PSD   dB/octave \n"
              "     20         0.01           - \n"
              "     80         0.04       +3.01 \n"
              "    350         0.04       +0.00 \n"
              "   2000        0.007       -3.01 \n"
              " largest excess over the equivalent PSD: 0.000 dB \n"
              " breakpoint rms=   6.059, +0.0 % over PSDeq rms \n");
}

TEST(breakpoint_writer_test, table_headings_gaps_and_figures) {
    breakpoint_fit fit;
    fit.points = {{20, 0.01, true}, {80, 0.04, false}, {200, 0.02, true}, {400, 1.5e-5, false}};
    fit.gaps = {{81, 199}};
    const std::string rows =
        "     Hz          PSD   dB/octave \n"
        "     20         0.01           - \n"
        "     80         0.04       +3.01 \n"
        "        (no value from 81 to 199 Hz) \n"
        "    200         0.02           - \n"
        "    400     1.5e-005      -31.25 \n";
    struct row {
        breakpoint_figures figures;
        std::string heading;
        std::string figures_text;
    };
    const row rows_of_figures[] = {
        {{0.07, 8, true, 0.0634, 1.234, rms_excess_percent(1.234, 1.2)},
         "\n breakpoints (tolerance 0.07 dB, the smallest for at most 8): 4 \n",
         " largest excess over the equivalent PSD: 0.063 dB \n"
         " breakpoint rms=   1.234, +2.8 % over PSDeq rms \n"},
        {{2.57, 3, false, 2.5699, 1.5e-5, rms_excess_percent(1.5e-5, 1.2e-5)},
         "\n breakpoints (tolerance 2.57 dB, the fewest any tolerance gives): 4 \n",
         " largest excess over the equivalent PSD: 2.570 dB \n"
         " breakpoint rms=1.5e-005, +25.0 % over PSDeq rms \n"},
        // A sum a hair below the equivalent PSD's shows as no excess, not "-0.0".
        {{1e-5, 0, true, 0.0, 13.2 * (1 - 1e-15), rms_excess_percent(13.2 * (1 - 1e-15), 13.2)},
         "\n breakpoints (tolerance 1e-005 dB): 4 \n",
         " largest excess over the equivalent PSD: 0.000 dB \n"
         " breakpoint rms=    13.2, +0.0 % over PSDeq rms \n"},
    };
    for (const row& r : rows_of_figures) {
        EXPECT_EQ(breakpoint_table(fit, r.figures), r.heading + rows + r.figures_text);
    }
}

TEST(breakpoint_writer_test, warnings) {
    EXPECT_EQ(gap_warning({101, 199}),
              "warning: the equivalent PSD has no value from 101 to 199 Hz: the breakpoints "
              "stop at 100 Hz and resume at 200 Hz");
    EXPECT_EQ(steep_warning({499, 500, 2084.493650433755}),
              "warning: breakpoints 499 to 500 Hz: slope +2084.49 dB/octave, steeper than 24 "
              "dB/octave");
    EXPECT_EQ(steep_warning({999, 1000, -4171.07492630379}),
              "warning: breakpoints 999 to 1000 Hz: slope -4171.07 dB/octave, steeper than "
              "24 dB/octave");
    EXPECT_EQ(zero_hz_warning(),
              "warning: the equivalent PSD at 0 Hz is left out of the breakpoints: no log-log "
              "line reaches 0 Hz");
    EXPECT_EQ(unmet_count_warning(3, 5, 2.57),
              "warning: no tolerance gives at most 3 breakpoints: the fewest is 5, at "
              "tolerance 2.57 dB");
}

}  // namespace corvadel
