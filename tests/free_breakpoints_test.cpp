#include "spectrum/free_breakpoints.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "io/breakpoint_writer.hpp"
#include "tests/equivalent_psd.hpp"

namespace corvadel {

namespace {

constexpr double ln10_over_10 = 0.23025850929940458;

// The lowest curve on or above curve[first .. last] whose log-log slope between any two
// whole Hz stays within slope (ln per ln), by its definition: the highest of the cones
// below every value.
std::vector<double> slope_ceiling(const std::vector<double>& curve, int first, int last,
                                  double slope) {
    std::vector<double> base(curve.size(), 0.0);
    for (int k = first; k <= last; ++k) {
        double highest = -1e300;
        for (int m = first; m <= last; ++m) {
            highest = std::max(highest, std::log(curve[m]) - slope * std::fabs(std::log(1.0 * k) -
                                                                               std::log(1.0 * m)));
        }
        base[k] = highest;
    }
    return base;
}

// What the free fit's contract asks of a run [first, last] at a limit (ln): the ln floor,
// the ln ceiling, and the slope bound of a segment of ln span d.
struct contract {
    std::vector<double> floor;
    std::vector<double> ceiling;
    double max_slope;  // ln per ln; infinity for none
};

contract contract_of(const std::vector<double>& curve, int first, int last, double limit_ln,
                     double slope_db) {
    contract c;
    c.max_slope = slope_db / db_per_octave_per_log_slope;
    c.floor.assign(curve.size(), 0.0);
    c.ceiling.assign(curve.size(), 0.0);
    std::vector<double> base(curve.size(), 0.0);
    if (std::isfinite(slope_db)) {
        const double margin = 1.0001e-5 / (std::log(1.0 * last) - std::log(last - 1.0));
        base = slope_ceiling(curve, first, last, c.max_slope - margin);
    }
    for (int k = first; k <= last; ++k) {
        c.floor[k] = std::log(curve[k]);
        c.ceiling[k] = (std::isfinite(slope_db) ? base[k] : c.floor[k]) + limit_ln;
    }
    return c;
}

// A linear program's rows, a . z <= b, over a handful of unknowns.
struct row {
    std::vector<double> a;
    double b;
};

// Solves the square system by Gaussian elimination with partial pivoting; false when it
// is singular.
bool solve(std::vector<std::vector<double>> m, std::vector<double> rhs, std::vector<double>& z) {
    const std::size_t n = rhs.size();
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < n; ++r) {
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) {
                pivot = r;
            }
        }
        if (std::fabs(m[pivot][col]) < 1e-12) {
            return false;
        }
        std::swap(m[pivot], m[col]);
        std::swap(rhs[pivot], rhs[col]);
        for (std::size_t r = 0; r < n; ++r) {
            if (r != col) {
                const double f = m[r][col] / m[col][col];
                for (std::size_t c = col; c < n; ++c) {
                    m[r][c] -= f * m[col][c];
                }
                rhs[r] -= f * rhs[col];
            }
        }
    }
    z.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        z[i] = rhs[i] / m[i][i];
    }
    return true;
}

// The least value of objective . z over the vertices of {z : rows hold}, found by trying
// every choice of as many tight rows as unknowns; +infinity when no vertex holds. The
// region is bounded in every use here, so it has a vertex when it is not empty.
double least_over_vertices(const std::vector<row>& rows, const std::vector<double>& objective) {
    const std::size_t n = objective.size();
    double least = HUGE_VAL;
    std::vector<std::size_t> pick(n);
    for (std::size_t i = 0; i < n; ++i) {
        pick[i] = i;
    }
    if (rows.size() < n) {
        return least;
    }
    for (;;) {
        std::vector<std::vector<double>> m;
        std::vector<double> rhs;
        for (const std::size_t r : pick) {
            m.push_back(rows[r].a);
            rhs.push_back(rows[r].b);
        }
        std::vector<double> z;
        if (solve(m, rhs, z)) {
            bool holds = true;
            for (const row& r : rows) {
                double lhs = 0.0;
                for (std::size_t i = 0; i < n; ++i) {
                    lhs += r.a[i] * z[i];
                }
                holds = holds && lhs <= r.b + 1e-9;
            }
            if (holds) {
                double value = 0.0;
                for (std::size_t i = 0; i < n; ++i) {
                    value += objective[i] * z[i];
                }
                least = std::min(least, value);
            }
        }
        // The next choice of n rows, in lexicographic order.
        std::size_t i = n;
        while (i > 0 && pick[i - 1] == rows.size() - n + i - 1) {
            --i;
        }
        if (i == 0) {
            return least;
        }
        ++pick[i - 1];
        for (std::size_t j = i; j < n; ++j) {
            pick[j] = pick[j - 1] + 1;
        }
    }
}

// The rows of a profile through the given whole Hz (first and last included), unknowns:
// the ln value at each point, then, when with_excess, an excess t added to every ceiling.
std::vector<row> rows_of(const contract& c, const std::vector<int>& at, bool with_excess) {
    const std::size_t n = at.size() + (with_excess ? 1 : 0);
    std::vector<row> rows;
    for (std::size_t p = 0; p + 1 < at.size(); ++p) {
        const double x0 = std::log(1.0 * at[p]);
        const double x1 = std::log(1.0 * at[p + 1]);
        for (int k = at[p]; k <= at[p + 1]; ++k) {
            const double lambda = (std::log(1.0 * k) - x0) / (x1 - x0);
            row low{std::vector<double>(n, 0.0), -c.floor[k]};
            low.a[p] = -(1.0 - lambda);
            low.a[p + 1] = -lambda;
            row high{std::vector<double>(n, 0.0), c.ceiling[k]};
            high.a[p] = 1.0 - lambda;
            high.a[p + 1] = lambda;
            if (with_excess) {
                high.a[n - 1] = -1.0;
            }
            rows.push_back(low);
            rows.push_back(high);
        }
        if (std::isfinite(c.max_slope)) {
            const double rise = c.max_slope * (x1 - x0) - 1.0001e-5;
            row up{std::vector<double>(n, 0.0), rise};
            up.a[p] = -1.0;
            up.a[p + 1] = 1.0;
            row down{std::vector<double>(n, 0.0), rise};
            down.a[p] = 1.0;
            down.a[p + 1] = -1.0;
            rows.push_back(up);
            rows.push_back(down);
        }
    }
    if (with_excess) {
        row t{std::vector<double>(n, 0.0), 0.0};  // t >= 0 bounds the region
        t.a[n - 1] = -1.0;
        rows.push_back(t);
    }
    return rows;
}

// Every set of count whole Hz from first to last, both included.
std::vector<std::vector<int>> point_sets(int first, int last, int count) {
    std::vector<std::vector<int>> sets;
    const int inner = last - first - 1;
    for (std::uint32_t mask = 0; mask < (1u << inner); ++mask) {
        if (std::popcount(mask) != count - 2) {
            continue;
        }
        std::vector<int> at = {first};
        for (int i = 0; i < inner; ++i) {
            if ((mask >> i & 1u) != 0) {
                at.push_back(first + 1 + i);
            }
        }
        at.push_back(last);
        sets.push_back(at);
    }
    return sets;
}

// The fewest points of a free profile over the run, by every set of points in turn and
// the vertices of each set's values.
int brute_force_fewest(const contract& c, int first, int last) {
    for (int count = 2; count <= last - first; ++count) {
        for (const std::vector<int>& at : point_sets(first, last, count)) {
            if (least_over_vertices(rows_of(c, at, false), std::vector<double>(at.size(), 0.0)) <
                HUGE_VAL) {
                return count;
            }
        }
    }
    return last - first + 1;
}

// The least largest excess over the ceilings of c any set of count points allows.
double brute_force_least_excess(const contract& c, int first, int last, int count) {
    double least = HUGE_VAL;
    for (const std::vector<int>& at : point_sets(first, last, count)) {
        std::vector<double> objective(at.size() + 1, 0.0);
        objective.back() = 1.0;
        least = std::min(least, least_over_vertices(rows_of(c, at, true), objective));
    }
    return least;
}

// The profile of fit at every whole Hz of band b, in ln, by its own straight lines.
std::vector<double> ln_profile(const breakpoint_fit& fit, std::size_t size) {
    std::vector<double> profile(size, 0.0);
    evaluate_profile(fit, profile);
    for (double& v : profile) {
        v = v > 0.0 ? std::log(v) : 0.0;
    }
    return profile;
}

// Everything the free fit promises over curve's single run [first, last] at tolerance_db
// and slope_db, with the values as the breakpoint file writes them too.
void check_free_fit(const breakpoint_fit& fit, const std::vector<double>& curve, int first,
                    int last, double tolerance_db, double slope_db) {
    const double limit_ln = std::max(tolerance_db - written_margin_db, 0.0) * ln10_over_10;
    const contract c = contract_of(curve, first, last, limit_ln, slope_db);
    ASSERT_FALSE(fit.points.empty());
    EXPECT_EQ(fit.points.front().hz, first);
    EXPECT_EQ(fit.points.back().hz, last);
    const std::vector<double> profile = ln_profile(fit, curve.size());
    for (int k = first; k <= last; ++k) {
        ASSERT_GE(profile[k], c.floor[k] - 1e-9) << k;
        ASSERT_LE(profile[k], c.ceiling[k] + 1e-9) << k;
    }
    std::vector<breakpoint> written = fit.points;
    for (breakpoint& p : written) {
        p.psd = std::stod(rounded_up_psd_text(p.psd));
    }
    for (std::size_t p = 1; p < written.size(); ++p) {
        ASSERT_LT(written[p - 1].hz, written[p].hz);
        if (std::isfinite(slope_db)) {
            EXPECT_LE(std::fabs(slope_db_per_octave(written[p - 1], written[p])), slope_db)
                << written[p].hz;
        }
    }
}

// A short random curve of a handful of points, some smooth, some rough.
std::vector<double> random_run(std::mt19937& random, int first, int n) {
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> curve(first + n + 1, 0.0);
    double ln_psd = std::log(0.01);
    double ln_step = 0.8 * (uniform(random) - 0.5);
    const double rough = uniform(random);
    for (int k = first; k < first + n; ++k) {
        curve[k] = std::exp(ln_psd);
        ln_step = rough * 0.8 * (uniform(random) - 0.5) + (1.0 - rough) * ln_step;
        ln_psd += ln_step;
    }
    return curve;
}

}  // namespace

// Short random curves, with and without a slope limit: the count against every set of
// points (each set's values by the vertices of its linear program), and the largest excess
// over the ceiling against the least any profile of that count has, within the 0.001 dB
// the tie rule resolves.
TEST(free_breakpoints_test, fewest_points_and_least_excess_against_brute_force) {
    std::mt19937 random(27);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const double tolerances[] = {0.2, 0.5, 1.0, 3.0};
    const double slopes[] = {no_slope_limit, 6.0, 24.0};
    std::set<int> counts;
    for (int trial = 0; trial < 90; ++trial) {
        SCOPED_TRACE(trial);
        const int n = 4 + trial % 4;
        const int first = 2 + static_cast<int>(uniform(random) * 60);
        const int last = first + n - 1;
        const std::vector<double> curve = random_run(random, first, n);
        const double tolerance = tolerances[trial % 4];
        const double slope = slopes[trial % 3];
        const breakpoint_fit fit = fit_free_breakpoints(curve, {first, last}, tolerance, slope);
        check_free_fit(fit, curve, first, last, tolerance, slope);
        const double limit_ln = std::max(tolerance - written_margin_db, 0.0) * ln10_over_10;
        const int fewest =
            brute_force_fewest(contract_of(curve, first, last, limit_ln, slope), first, last);
        ASSERT_EQ(static_cast<int>(fit.points.size()), fewest);
        counts.insert(fewest);
        if (fewest < 3 || fewest > 4) {
            continue;
        }
        const contract base = contract_of(curve, first, last, 0.0, slope);
        const double least = brute_force_least_excess(base, first, last, fewest);
        const std::vector<double> profile = ln_profile(fit, curve.size());
        double largest = 0.0;
        for (int k = first; k <= last; ++k) {
            largest = std::max(largest, profile[k] - base.ceiling[k]);
        }
        EXPECT_GE(largest, least - 1e-9);
        EXPECT_LE(largest, least + 0.0011 * ln10_over_10);
    }
    EXPECT_EQ(*counts.begin(), 2);
    EXPECT_GE(counts.size(), 3u);
}

// A noisy measured-looking table: 2.5 Hz spacing from 10 to 2,000 Hz, each value the
// scatter of a 30-average estimate (a chi-square of 60 degrees of freedom over 60) of a
// flat level with two resonances.
mission_table noisy_measured_table(std::uint32_t seed) {
    std::mt19937 random(seed);
    std::gamma_distribution<double> estimate(30.0, 1.0 / 30.0);
    mission_table t{{}, {}, 1.0};
    for (double f = 10.0; f <= 2000.0; f += 2.5) {
        double level = 0.01;
        for (const auto& [f0, q, gain] : {std::tuple{180.0, 8.0, 20.0}, {720.0, 12.0, 10.0}}) {
            const double r = f / f0;
            level *= 1.0 + (gain - 1.0) / (1.0 + q * q * (r - 1.0 / r) * (r - 1.0 / r));
        }
        t.freq.push_back(f);
        t.amp.push_back(level * estimate(random));
    }
    return t;
}

// The profile of fit at every Hz of b lies on or above psd_eq (to 1e-9 relative).
void check_on_or_above(const breakpoint_fit& fit, const std::vector<double>& psd_eq, band b) {
    std::vector<double> profile(psd_eq.size());
    evaluate_profile(fit, profile);
    for (int k = b.first; k <= b.last; ++k) {
        ASSERT_GE(profile[k], psd_eq[k] * (1.0 - 1e-9)) << k;
    }
}

TEST(free_breakpoints_test, noisy_table_with_an_envelope) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        band b;
        const std::vector<double> psd_eq = equivalent_psd({noisy_measured_table(seed)}, b);
        std::vector<double> envelope(psd_eq.size());
        peak_hold(psd_eq, b, 1.0 / 6.0, envelope);
        const breakpoint_fit fit = fit_free_breakpoints(envelope, b, 3.0);
        EXPECT_LE(fit.points.size(), 30u) << seed;
        check_on_or_above(fit, psd_eq, b);
        check_free_fit(fit, envelope, b.first, b.last, 3.0, no_slope_limit);
        const breakpoint_fit limited = fit_free_breakpoints(envelope, b, 3.0, 24.0);
        check_on_or_above(limited, psd_eq, b);
        check_free_fit(limited, envelope, b.first, b.last, 3.0, 24.0);
        EXPECT_TRUE(steep_segments(limited).empty());
    }
}

// With a second thread the first two searches of a run go side by side, the second without
// a bound on its count: the same points to the bit, whether the refinement then stops at
// once (noisy curves, the whole tolerance needed) or goes on halving (the examples).
TEST(free_breakpoints_test, a_second_thread_gives_the_same_fit) {
    const auto check_same = [](const breakpoint_fit& alone, const breakpoint_fit& side_by_side) {
        ASSERT_EQ(alone.points.size(), side_by_side.points.size());
        for (std::size_t p = 0; p < alone.points.size(); ++p) {
            EXPECT_EQ(alone.points[p].hz, side_by_side.points[p].hz) << p;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(alone.points[p].psd),
                      std::bit_cast<std::uint64_t>(side_by_side.points[p].psd))
                << p;
            EXPECT_EQ(alone.points[p].starts_run, side_by_side.points[p].starts_run) << p;
        }
        EXPECT_EQ(alone.gaps.size(), side_by_side.gaps.size());
    };
    for (const auto& mission :
         {example_mission(), std::vector<mission_table>{noisy_measured_table(1)}}) {
        band b;
        const std::vector<double> psd_eq = equivalent_psd(mission, b);
        std::vector<double> envelope(psd_eq.size());
        peak_hold(psd_eq, b, 1.0 / 6.0, envelope);
        const std::array<const std::vector<double>*, 2> curves = {&psd_eq, &envelope};
        for (const std::vector<double>* curve : curves) {
            for (const double tolerance : {0.5, 3.0}) {
                for (const double slope : {no_slope_limit, 24.0}) {
                    SCOPED_TRACE(testing::Message() << "tolerance " << tolerance << ", slope "
                                                    << slope << ", points " << curve->size());
                    check_same(fit_free_breakpoints(*curve, b, tolerance, slope, false),
                               fit_free_breakpoints(*curve, b, tolerance, slope, true));
                }
            }
            if (curve != &envelope) {
                continue;
            }
            const tolerance_fit alone = fit_free_at_most(*curve, b, 12, no_slope_limit, false);
            const tolerance_fit side_by_side =
                fit_free_at_most(*curve, b, 12, no_slope_limit, true);
            EXPECT_EQ(alone.tolerance_db, side_by_side.tolerance_db);
            check_same(alone.fit, side_by_side.fit);
        }
    }
}

// The shipped examples need 4 free points at 0.5 dB, where the on-curve rule needs 6; a
// table of straight segments between whole Hz gives back its own corners and values; a
// looser tolerance never needs more points.
TEST(free_breakpoints_test, examples_corners_and_monotone_counts) {
    band b;
    const std::vector<double> psd_eq = equivalent_psd(example_mission(), b);
    const breakpoint_fit fit = fit_free_breakpoints(psd_eq, b, 0.5);
    std::vector<int> hz;
    for (const breakpoint& p : fit.points) {
        hz.push_back(p.hz);
    }
    EXPECT_EQ(hz, (std::vector<int>{20, 50, 800, 2000}));
    check_free_fit(fit, psd_eq, b.first, b.last, 0.5, no_slope_limit);
    for (const mission_table& table : example_mission()) {
        band one;
        const std::vector<double> alone = equivalent_psd({{table.freq, table.amp, 1.0}}, one);
        const breakpoint_fit corners = fit_free_breakpoints(alone, one, 0.5);
        ASSERT_EQ(corners.points.size(), table.freq.size());
        for (std::size_t p = 0; p < table.freq.size(); ++p) {
            EXPECT_EQ(corners.points[p].hz, table.freq[p]);
            EXPECT_EQ(rounded_up_psd_text(corners.points[p].psd),
                      rounded_up_psd_text(table.amp[p]));
        }
    }
    for (const auto& mission : {example_mission(), measured_like_mission(7, 5, 2000),
                                std::vector<mission_table>{noisy_measured_table(4)}}) {
        band m;
        const std::vector<double> curve = equivalent_psd(mission, m);
        std::size_t previous = SIZE_MAX;
        for (const double tolerance : {0.5, 1.0, 3.0, 6.0}) {
            const std::size_t count = fit_free_breakpoints(curve, m, tolerance).points.size();
            EXPECT_LE(count, previous) << tolerance;
            previous = count;
        }
    }
}

// The peak hold against its definition, point by point.
TEST(free_breakpoints_test, peak_hold_is_the_largest_within_the_window) {
    band b;
    const std::vector<double> psd_eq = equivalent_psd({noisy_measured_table(5)}, b);
    for (const double octaves : {1.0 / 24.0, 1.0 / 3.0, 1.0, 2.0}) {
        std::vector<double> envelope(psd_eq.size());
        peak_hold(psd_eq, b, octaves, envelope);
        for (int k = 1; k < static_cast<int>(psd_eq.size()); ++k) {
            double largest = 0.0;
            for (int m = b.first; m <= b.last; ++m) {
                if (std::fabs(std::log2(1.0 * m / k)) <= octaves / 2.0 + 1e-12) {
                    largest = std::max(largest, psd_eq[m]);
                }
            }
            const bool inside = k >= b.first && k <= b.last;
            ASSERT_EQ(envelope[k], inside ? largest : 0.0) << k << " " << octaves;
        }
    }
}

// The smallest step of tolerance for a count: that step gives at most the count, the step
// below more; a count below the fewest any tolerance gives is not met.
TEST(free_breakpoints_test, at_most_finds_the_smallest_step) {
    band b;
    const std::vector<double> psd_eq = equivalent_psd({noisy_measured_table(6)}, b);
    for (const int wanted : {3, 8}) {
        const tolerance_fit found = fit_free_at_most(psd_eq, b, wanted);
        EXPECT_TRUE(found.met);
        EXPECT_LE(found.fit.points.size(), static_cast<std::size_t>(wanted));
        const double below = found.tolerance_db - 0.01;
        if (below > 0.005) {
            EXPECT_GT(fit_free_breakpoints(psd_eq, b, below).points.size(),
                      static_cast<std::size_t>(wanted));
        }
    }
    const tolerance_fit unmet = fit_free_at_most(psd_eq, b, 1);
    EXPECT_FALSE(unmet.met);
    EXPECT_EQ(unmet.fit.points.size(), 2u);
}

// Stretches beyond the tolerance, with the largest excess in them.
TEST(free_breakpoints_test, ranges_beyond_the_tolerance) {
    const std::vector<double> curve = {0.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    const std::vector<double> profile = {5.0, 1.0, 3.0, 4.0, 1.5, 2.5, 0.0};
    const excess_ranges found = ranges_beyond(profile, curve, {0, 6}, 3.0);
    ASSERT_EQ(found.ranges.size(), 2u);
    EXPECT_EQ(found.ranges[0].first, 2);
    EXPECT_EQ(found.ranges[0].last, 3);
    EXPECT_EQ(found.ranges[1].first, 5);
    EXPECT_EQ(found.ranges[1].last, 5);
    EXPECT_EQ(found.largest_db, 10.0 * std::log10(4.0));
    EXPECT_TRUE(ranges_beyond(profile, curve, {0, 6}, 7.0).ranges.empty());
}

}  // namespace corvadel
