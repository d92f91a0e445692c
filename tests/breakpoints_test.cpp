#include "spectrum/breakpoints.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "spectrum/store.hpp"
#include "tests/equivalent_psd.hpp"

namespace corvadel {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

bool usable(double v) {
    return v > 0.0 && std::isfinite(v);
}

// The runs of values of psd_eq within b, from 1 Hz up, found by a plain scan.
std::vector<hz_range> runs_of(const std::vector<double>& psd_eq, band b) {
    std::vector<hz_range> runs;
    for (int k = std::max(b.first, 1); k <= b.last; ++k) {
        if (!usable(psd_eq[k])) {
            continue;
        }
        if (!runs.empty() && runs.back().last == k - 1) {
            runs.back().last = k;
        } else {
            runs.push_back({k, k});
        }
    }
    return runs;
}

// The straight log-log line through a and b at k Hz, written as a power law.
double line_at(const breakpoint& a, const breakpoint& b, int k) {
    const double exponent = std::log(b.psd / a.psd) / std::log(static_cast<double>(b.hz) / a.hz);
    return a.psd * std::pow(static_cast<double>(k) / a.hz, exponent);
}

// Everything a fit promises about psd_eq over b at tolerance_db: each run's first and
// last frequency among the points, every point on the grid of a run with the equivalent
// PSD's own value, and between the points of a run a line on or above the equivalent PSD
// (to 1e-9) and at most tolerance_db above it; evaluate_profile gives that line, and 0
// outside the runs.
void check_fit(const breakpoint_fit& fit, const std::vector<double>& psd_eq, band b,
               double tolerance_db) {
    const std::vector<hz_range> runs = runs_of(psd_eq, b);
    std::vector<double> profile(psd_eq.size());
    evaluate_profile(fit, profile);
    std::size_t p = 0;
    for (const hz_range& run : runs) {
        ASSERT_LT(p, fit.points.size());
        ASSERT_EQ(fit.points[p].hz, run.first);
        ASSERT_TRUE(fit.points[p].starts_run) << run.first;
        for (;; ++p) {
            const breakpoint& a = fit.points[p];
            ASSERT_EQ(a.psd, psd_eq[a.hz]) << a.hz;
            ASSERT_EQ(profile[a.hz], a.psd) << a.hz;
            if (a.hz == run.last) {
                break;
            }
            ASSERT_LT(p + 1, fit.points.size());
            const breakpoint& c = fit.points[p + 1];
            ASSERT_GT(c.hz, a.hz);
            ASSERT_LE(c.hz, run.last);
            ASSERT_FALSE(c.starts_run) << c.hz;
            for (int k = a.hz + 1; k < c.hz; ++k) {
                const double line = line_at(a, c, k);
                ASSERT_NEAR(profile[k], line, 1e-12 * line) << k;
                ASSERT_GE(profile[k], psd_eq[k] * (1.0 - 1e-9)) << k;
                ASSERT_LE(10.0 * std::log10(profile[k] / psd_eq[k]), tolerance_db + 1e-9) << k;
            }
        }
        ++p;
    }
    ASSERT_EQ(p, fit.points.size());
    for (std::size_t k = 0; k < psd_eq.size(); ++k) {
        const bool in_run = std::any_of(runs.begin(), runs.end(), [&](const hz_range& r) {
            return r.first <= static_cast<int>(k) && static_cast<int>(k) <= r.last;
        });
        if (!in_run) {
            ASSERT_EQ(profile[k], 0.0) << k;
        }
    }
}

// The fewest points of a fit of the single run psd_eq[first .. last], by trying every
// subset of the frequencies between. Each pair of frequencies is judged once by the line
// at every frequency between them, with the fit's bounds: at most line_slack below and at
// most tolerance_db less the written values' margin above. close is set when some pair
// lies within 1e-7 dB of a bound, where the brute force and the fit may judge apart.
int fewest_points_by_subsets(const std::vector<double>& psd_eq, int first, int last,
                             double tolerance_db, bool& close) {
    const int n = last - first + 1;
    const double upper_db = std::max(tolerance_db - written_margin_db, 0.0);
    const double lower_db = 10.0 * std::log10(1.0 - line_slack);
    std::vector<std::vector<bool>> holds(n, std::vector<bool>(n, true));
    close = false;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 2; j < n; ++j) {
            const breakpoint a{first + i, psd_eq[first + i], true};
            const breakpoint c{first + j, psd_eq[first + j], false};
            for (int k = i + 1; k < j; ++k) {
                const double excess_db =
                    10.0 * std::log10(line_at(a, c, first + k) / psd_eq[first + k]);
                holds[i][j] = holds[i][j] && excess_db >= lower_db && excess_db <= upper_db;
                close = close || std::fabs(excess_db - lower_db) < 1e-7 ||
                        std::fabs(excess_db - upper_db) < 1e-7;
            }
        }
    }
    int fewest = n;
    for (std::uint32_t inner = 0; inner < (1u << (n - 2)); ++inner) {
        int previous = 0;
        bool all_hold = true;
        for (int k = 1; k < n && all_hold; ++k) {
            if (k == n - 1 || (inner >> (k - 1) & 1u) != 0) {
                all_hold = holds[previous][k];
                previous = k;
            }
        }
        if (all_hold) {
            fewest = std::min(fewest, 2 + std::popcount(inner));
        }
    }
    return fewest;
}

std::size_t count_at(const std::vector<double>& psd_eq, band b, double tolerance_db) {
    return fit_breakpoints(psd_eq, b, tolerance_db).points.size();
}

}  // namespace

// Short random log-log walks, some with curvature, judged against every subset.
TEST(breakpoints_test, fewest_points_against_every_subset) {
    std::mt19937 random(20);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const double tolerances[] = {0.1, 0.5, 1.0, 3.0};
    std::set<std::size_t> counts;
    int judged = 0;
    for (int trial = 0; trial < 600; ++trial) {
        const int n = 12;
        const int first = 1 + static_cast<int>(uniform(random) * 80);
        std::vector<double> psd_eq(output_last_hz + 1, 0.0);
        double ln_psd = std::log(0.01);
        double ln_step = 0.6 * (uniform(random) - 0.5);
        const double bend = 0.3 * (uniform(random) - 0.5);
        for (int k = first; k < first + n; ++k) {
            psd_eq[k] = std::exp(ln_psd);
            ln_step += bend + 0.25 * (uniform(random) - 0.5);
            ln_psd += ln_step;
        }
        const band b{first, first + n - 1};
        const double tolerance = tolerances[trial % 4];
        const breakpoint_fit fit = fit_breakpoints(psd_eq, b, tolerance);
        check_fit(fit, psd_eq, b, tolerance);
        bool close = false;
        const int fewest = fewest_points_by_subsets(psd_eq, b.first, b.last, tolerance, close);
        if (close) {
            continue;
        }
        ++judged;
        ASSERT_EQ(fit.points.size(), static_cast<std::size_t>(fewest)) << trial;
        counts.insert(fit.points.size());
    }
    EXPECT_GT(judged, 550);
    // The walks reach from straight to every point needed.
    EXPECT_EQ(*counts.begin(), 2u);
    EXPECT_EQ(*counts.rbegin(), 12u);
    EXPECT_GE(counts.size(), 8u);
}

// Full-size results: the shipped examples and measured-like mixes at several tolerances;
// a looser tolerance never needs more points.
TEST(breakpoints_test, full_size_results_hold_and_tolerance_is_monotone) {
    std::vector<std::vector<mission_table>> missions{example_mission()};
    for (const std::uint32_t seed : {7u, 8u, 9u}) {
        missions.push_back(measured_like_mission(seed, 5, 2000));
    }
    for (const auto& mission : missions) {
        band b;
        const std::vector<double> psd_eq = equivalent_psd(mission, b);
        std::size_t previous = SIZE_MAX;
        for (const double tolerance : {0.01, 0.1, 0.5, 3.0, 20.0}) {
            const breakpoint_fit fit = fit_breakpoints(psd_eq, b, tolerance);
            check_fit(fit, psd_eq, b, tolerance);
            EXPECT_LE(fit.points.size(), previous) << tolerance;
            previous = fit.points.size();
        }
    }
}

TEST(breakpoints_test, measured_like_counts_fall_with_the_tolerance) {
    band b;
    const std::vector<double> psd_eq = equivalent_psd(measured_like_mission(7, 19, 2000), b);
    const std::size_t fine = count_at(psd_eq, b, 0.1);
    const std::size_t usual = count_at(psd_eq, b, 0.5);
    const std::size_t coarse = count_at(psd_eq, b, 3.0);
    EXPECT_GT(fine, usual);
    EXPECT_GT(usual, coarse);
    EXPECT_GE(coarse, 2u);
}

// A table made of straight log-log segments between whole-number frequencies, alone at
// ratio 1, gives back exactly its own points at any tolerance, and a profile equal to the
// equivalent PSD bit for bit: no excess, the same sum.
TEST(breakpoints_test, straight_segments_give_back_their_points) {
    for (const mission_table& table : example_mission()) {
        band b;
        const std::vector<double> psd_eq = equivalent_psd({{table.freq, table.amp, 1.0}}, b);
        for (const double tolerance : {0.1, 0.5, 3.0}) {
            const breakpoint_fit fit = fit_breakpoints(psd_eq, b, tolerance);
            ASSERT_EQ(fit.points.size(), table.freq.size());
            for (std::size_t p = 0; p < table.freq.size(); ++p) {
                EXPECT_EQ(fit.points[p].hz, table.freq[p]);
                // The resampler computes a table's first point on its first segment,
                // which may move it by a unit in the last place.
                EXPECT_EQ(fit.points[p].psd, psd_eq[fit.points[p].hz]);
                EXPECT_NEAR(fit.points[p].psd, table.amp[p], 1e-15 * table.amp[p]);
                EXPECT_EQ(fit.points[p].starts_run, p == 0);
            }
            std::vector<double> profile(psd_eq.size());
            evaluate_profile(fit, profile);
            EXPECT_EQ(profile, psd_eq);
            EXPECT_EQ(largest_excess_db(profile, psd_eq, b), 0.0);
            EXPECT_EQ(psd_eq_total(profile), psd_eq_total(psd_eq));
            EXPECT_TRUE(fit.gaps.empty());
            EXPECT_TRUE(steep_segments(fit).empty());
        }
    }
}

// The largest excess is that of the worst frequency, 10 log10(profile / PSD).
TEST(breakpoints_test, largest_excess_and_sum) {
    std::vector<double> psd_eq(8, 0.0);
    std::vector<double> profile(8, 0.0);
    psd_eq[2] = 1.0;  // profile 0: no excess counted
    psd_eq[3] = 1.0;
    profile[3] = 2.0;
    psd_eq[4] = 0.5;
    profile[4] = 0.5;
    psd_eq[5] = 1.0;
    profile[5] = 10.0;  // outside the band below
    EXPECT_EQ(largest_excess_db(profile, psd_eq, {0, 4}), 10.0 * std::log10(2.0));
    EXPECT_EQ(largest_excess_db(profile, psd_eq, {0, 7}), 10.0);
    EXPECT_EQ(largest_excess_db(profile, psd_eq, {4, 4}), 0.0);
    EXPECT_EQ(largest_excess_db(profile, psd_eq, {6, 100}), 0.0);
    EXPECT_EQ(psd_eq_total(std::vector<double>{1e16, 1.0, 1.0, -1e16}), 0.0);
    EXPECT_EQ(psd_eq_total(std::vector<double>{}), 0.0);
}

// The excess the transcript and the report both show: 0 where there is no result to
// exceed, as the report has always said, never NaN.
TEST(breakpoints_test, rms_excess_percent_of_the_profile) {
    struct row {
        double profile_rms;
        double psd_eq_rms;
        double percent;
    };
    for (const row& r : {row{1.234, 1.2, (1.234 - 1.2) / 1.2 * 100.0}, row{1.5e-5, 1.2e-5, 25.0},
                         row{6.059, 6.059, 0.0}, row{0.9, 1.0, -10.0}, row{0.0, 0.0, 0.0},
                         row{1.0, 0.0, 0.0}, row{1.0, -1.0, 0.0}}) {
        EXPECT_NEAR(rms_excess_percent(r.profile_rms, r.psd_eq_rms), r.percent, 1e-12)
            << r.profile_rms << " " << r.psd_eq_rms;
    }
}

// A gap of no value (0, negative or NaN) is never crossed: each run is covered alone, a
// run of one frequency by one point, and the gaps between runs are named.
TEST(breakpoints_test, gaps_split_the_profile) {
    std::vector<double> psd_eq(output_last_hz + 1, 0.0);
    for (int k = 20; k <= 100; ++k) {
        psd_eq[k] = 0.01;
    }
    psd_eq[150] = nan;
    for (int k = 151; k <= 199; ++k) {
        psd_eq[k] = -1.0;
    }
    for (int k = 200; k <= 300; ++k) {
        psd_eq[k] = 0.02;
    }
    psd_eq[400] = 0.05;
    psd_eq[600] = 0.05;  // outside the band
    const band b{10, 500};
    const breakpoint_fit fit = fit_breakpoints(psd_eq, b, 0.5);
    check_fit(fit, psd_eq, b, 0.5);
    ASSERT_EQ(fit.points.size(), 5u);
    const int hz[] = {20, 100, 200, 300, 400};
    const bool starts[] = {true, false, true, false, true};
    for (std::size_t p = 0; p < 5; ++p) {
        EXPECT_EQ(fit.points[p].hz, hz[p]);
        EXPECT_EQ(fit.points[p].starts_run, starts[p]);
    }
    ASSERT_EQ(fit.gaps.size(), 2u);
    EXPECT_EQ(fit.gaps[0].first, 101);
    EXPECT_EQ(fit.gaps[0].last, 199);
    EXPECT_EQ(fit.gaps[1].first, 301);
    EXPECT_EQ(fit.gaps[1].last, 399);
    EXPECT_FALSE(fit.zero_hz_left_out);
    // Two points of different runs never make a segment, however far apart their values.
    EXPECT_TRUE(steep_segments(fit).empty());
}

// A step (a narrower table ending inside the band) is a segment between neighbouring
// frequencies, far steeper than 24 dB/octave: named with its slope, rising or falling.
TEST(breakpoints_test, steps_are_steep_segments) {
    std::vector<double> psd_eq(output_last_hz + 1, 0.0);
    for (int k = 20; k <= 2000; ++k) {
        psd_eq[k] = k >= 500 && k < 1000 ? 0.04 : 0.01;
    }
    const band b{20, 2000};
    const breakpoint_fit fit = fit_breakpoints(psd_eq, b, 0.5);
    check_fit(fit, psd_eq, b, 0.5);
    std::vector<int> hz;
    for (const breakpoint& p : fit.points) {
        hz.push_back(p.hz);
    }
    EXPECT_EQ(hz, (std::vector<int>{20, 499, 500, 999, 1000, 2000}));
    const std::vector<steep_segment> steep = steep_segments(fit);
    ASSERT_EQ(steep.size(), 2u);
    // 10 log10(4) / log2(500 / 499) and 10 log10(1/4) / log2(1000 / 999).
    EXPECT_EQ(steep[0].first_hz, 499);
    EXPECT_EQ(steep[0].last_hz, 500);
    EXPECT_NEAR(steep[0].slope_db_per_octave, 2084.493650433755, 1e-9);
    EXPECT_EQ(steep[1].first_hz, 999);
    EXPECT_EQ(steep[1].last_hz, 1000);
    EXPECT_NEAR(steep[1].slope_db_per_octave, -4171.07492630379, 1e-8);
    // The limit is a bound either way: 6 dB/octave segments pass 24 and fail 5.
    band rising_band;
    const std::vector<double> rising_psd =
        equivalent_psd({{{20, 80, 2000}, {0.01, 0.16, 0.16}, 1.0}}, rising_band);
    const breakpoint_fit rising = fit_breakpoints(rising_psd, rising_band, 0.5);
    EXPECT_TRUE(steep_segments(rising).empty());
    ASSERT_EQ(steep_segments(rising, 5.0).size(), 1u);
    EXPECT_NEAR(steep_segments(rising, 5.0)[0].slope_db_per_octave, 6.020599913279624, 1e-12);
}

TEST(breakpoints_test, slope_in_db_per_octave) {
    struct row {
        breakpoint a;
        breakpoint b;
        double slope;  // worked out by hand
    };
    for (const row& r : {row{{20, 0.01, true}, {40, 0.02, false}, 10.0 * std::log10(2.0)},
                         row{{100, 0.04, true}, {400, 0.04, false}, 0.0},
                         row{{100, 1.0, true}, {1000, 1e-3, false}, -30.0 / std::log2(10.0)}}) {
        EXPECT_NEAR(slope_db_per_octave(r.a, r.b), r.slope, 1e-12);
    }
}

// Values whose quotient leaves the doubles: the slope and the excess are finite, the slope
// of a segment the mirror of its mirror's, and the search for a count settles on a whole
// step (10 log10(1e150 / 1e-160) = 3100 dB, and the step above it).
TEST(breakpoints_test, values_decades_apart) {
    const double slope = 3100.0 / std::log2(12.0 / 10.0);
    const breakpoint low{10, 1e-160, true};
    const breakpoint high{12, 1e150, false};
    EXPECT_NEAR(slope_db_per_octave(low, high), slope, 1e-12 * slope);
    EXPECT_NEAR(slope_db_per_octave(breakpoint{10, 1e150, true}, breakpoint{12, 1e-160, false}),
                -slope, 1e-12 * slope);
    std::vector<double> psd_eq(13, 0.0);
    psd_eq[10] = 1e150;
    psd_eq[11] = 1e-160;
    psd_eq[12] = 1e150;
    const band b{10, 12};
    const tolerance_fit two = fit_at_most(psd_eq, b, 2);
    EXPECT_TRUE(two.met);
    EXPECT_EQ(two.tolerance_db, 3100.01);
    std::vector<double> profile(13);
    evaluate_profile(two.fit, profile);
    EXPECT_NEAR(largest_excess_db(profile, psd_eq, b), 3100.0, 1e-9);
    for (const double extreme : {1e-308, 4.9e-324, 1e308, 1.7976931348623157e308}) {
        psd_eq[11] = extreme;
        const tolerance_fit fit = fit_at_most(psd_eq, b, 2);
        EXPECT_TRUE(std::isfinite(fit.tolerance_db)) << extreme;
        EXPECT_EQ(fit.fit.points.size(), 2u + (extreme > 1e150 ? 1u : 0u)) << extreme;
    }
}

// No log-log line reaches 0 Hz: its value is left out and named; the fit starts at 1 Hz.
TEST(breakpoints_test, zero_hz_is_left_out) {
    std::vector<double> psd_eq(20, 0.5);
    const breakpoint_fit fit = fit_breakpoints(psd_eq, {0, 10}, 0.5);
    EXPECT_TRUE(fit.zero_hz_left_out);
    ASSERT_EQ(fit.points.size(), 2u);
    EXPECT_EQ(fit.points[0].hz, 1);
    EXPECT_EQ(fit.points[1].hz, 10);
    std::vector<double> profile(20);
    evaluate_profile(fit, profile);
    EXPECT_EQ(profile[0], 0.0);
    psd_eq[0] = 0.0;
    EXPECT_FALSE(fit_breakpoints(psd_eq, {0, 10}, 0.5).zero_hz_left_out);
    EXPECT_FALSE(fit_breakpoints(std::vector<double>(20, 0.5), {1, 10}, 0.5).zero_hz_left_out);
    // 0 Hz alone: no point at all.
    const breakpoint_fit alone = fit_breakpoints(std::vector<double>(20, 0.5), {0, 0}, 0.5);
    EXPECT_TRUE(alone.zero_hz_left_out);
    EXPECT_TRUE(alone.points.empty());
}

TEST(breakpoints_test, band_is_clipped_and_may_be_empty) {
    const std::vector<double> psd_eq(2001, 0.5);
    const breakpoint_fit clipped = fit_breakpoints(psd_eq, {1990, 5000}, 0.5);
    ASSERT_EQ(clipped.points.size(), 2u);
    EXPECT_EQ(clipped.points[1].hz, 2000);
    EXPECT_TRUE(fit_breakpoints(psd_eq, {30, 29}, 0.5).points.empty());
    EXPECT_TRUE(fit_breakpoints(std::vector<double>(2001, 0.0), {0, 2000}, 0.5).points.empty());
    const breakpoint_fit one = fit_breakpoints(psd_eq, {7, 7}, 0.5);
    ASSERT_EQ(one.points.size(), 1u);
    EXPECT_TRUE(one.points[0].starts_run);
}

// Three points, the middle one e dB below the line through the outer two: two points
// need a tolerance of e plus the written values' margin, rounded up to 0.01 dB.
TEST(breakpoints_test, at_most_searches_the_smallest_tolerance) {
    struct row {
        double below_db;  // e
        double two;       // the tolerance found for at most 2 points, worked out by hand
    };
    for (const row& r :
         {row{0.237, 0.24}, row{0.2399, 0.24}, row{0.24, 0.25}, row{3.0, 3.01}, row{0.001, 0.01}}) {
        std::vector<double> psd_eq(13, 0.0);
        psd_eq[10] = 0.01;
        psd_eq[12] = 0.0144;  // the line through both: 0.01 (f / 10)^2, 0.0121 at 11 Hz
        psd_eq[11] = 0.0121 * std::pow(10.0, -r.below_db / 10.0);
        const band b{10, 12};
        const tolerance_fit two = fit_at_most(psd_eq, b, 2);
        EXPECT_TRUE(two.met);
        EXPECT_EQ(two.tolerance_db, r.two) << r.below_db;
        EXPECT_EQ(two.fit.points.size(), 2u);
        const tolerance_fit three = fit_at_most(psd_eq, b, 3);
        EXPECT_TRUE(three.met);
        EXPECT_EQ(three.tolerance_db, 0.01);
        EXPECT_EQ(three.fit.points.size(), r.below_db < 0.01 - written_margin_db ? 2u : 3u);
        // One point cannot be: the fewest, two, at the tolerance that gives them.
        const tolerance_fit one = fit_at_most(psd_eq, b, 1);
        EXPECT_FALSE(one.met);
        EXPECT_EQ(one.tolerance_db, r.two);
        EXPECT_EQ(one.fit.points.size(), 2u);
    }
}

// On full-size results: the tolerance found keeps within the limit and the step below it
// does not; it is a whole number of hundredths, and the fit is the one of that tolerance.
TEST(breakpoints_test, at_most_on_full_size_results) {
    for (const auto& mission : {example_mission(), measured_like_mission(7, 19, 2000)}) {
        band b;
        const std::vector<double> psd_eq = equivalent_psd(mission, b);
        const std::size_t fewest = count_at(psd_eq, b, std::numeric_limits<double>::infinity());
        for (const int limit : {2, 3, 5, 6, 8, 12, 20, 40}) {
            const tolerance_fit found = fit_at_most(psd_eq, b, limit);
            const long steps = std::lround(found.tolerance_db * 100);
            ASSERT_EQ(found.tolerance_db, steps / 100.0);
            ASSERT_GE(steps, 1);
            const std::size_t wanted = std::max<std::size_t>(limit, fewest);
            EXPECT_EQ(found.met, static_cast<std::size_t>(limit) >= fewest) << limit;
            EXPECT_LE(found.fit.points.size(), wanted) << limit;
            EXPECT_EQ(found.fit.points.size(), count_at(psd_eq, b, found.tolerance_db));
            if (steps > 1) {
                EXPECT_GT(count_at(psd_eq, b, (steps - 1) / 100.0), wanted) << limit;
            }
            check_fit(found.fit, psd_eq, b, found.tolerance_db);
        }
    }
}

}  // namespace corvadel
