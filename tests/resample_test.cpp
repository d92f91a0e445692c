#include "spectrum/resample.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "reference/resample.hpp"

namespace corvadel {

namespace {

struct point {
    double freq;
    double amp;
};

struct fixture_tables {
    std::unique_ptr<psd_table> table = std::make_unique<psd_table>();
    std::unique_ptr<resample_work> work = std::make_unique<resample_work>();
    std::unique_ptr<psd_grid> grid = std::make_unique<psd_grid>();
    std::vector<grid_warning> warnings;
};

band band_of(const std::vector<point>& points) {
    return {static_cast<std::int32_t>(points.front().freq),
            static_cast<std::int32_t>(points.back().freq)};
}

void load(psd_table& table, const std::vector<point>& points) {
    for (std::size_t j = 0; j < points.size(); ++j) {
        table.freq[j] = points[j].freq;
        table.amp[j] = points[j].amp;
    }
    table.last_index = static_cast<std::int32_t>(points.size()) - 1;
}

// Resamples points over their own band; returns the table and the warnings.
fixture_tables resample(const std::vector<point>& points) {
    fixture_tables t;
    load(*t.table, points);
    interpolate_psd(*t.table, band_of(points), *t.work, *t.grid, t.warnings);
    return t;
}

// The reference evaluation over the points' own band.
std::vector<double> plain_reference(const std::vector<point>& p, band b) {
    std::vector<double> freq;
    std::vector<double> amp;
    for (const point& q : p) {
        freq.push_back(q.freq);
        amp.push_back(q.amp);
    }
    std::vector<double> values;
    for (int m = b.first; m <= b.last; ++m) {
        values.push_back(reference::resampled_value(freq, amp, m));
    }
    return values;
}

std::uint64_t bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

double ulps_apart(double a, double b) {
    return std::fabs(static_cast<double>(static_cast<std::int64_t>(bits(a)) -
                                         static_cast<std::int64_t>(bits(b))));
}

}  // namespace

TEST(resample_test, two_points_give_a_straight_line_on_log_axes) {
    const fixture_tables t = resample({{10, 0.01}, {20, 0.04}});
    EXPECT_LE(ulps_apart((*t.grid)[15], 0.0225), 4);
    EXPECT_EQ((*t.grid)[20], 0.04);                 // the point's own value
    EXPECT_LE(ulps_apart((*t.grid)[10], 0.01), 4);  // from the segment's formula
    EXPECT_TRUE(t.warnings.empty());
    for (int m = 11; m < 20; ++m) {
        EXPECT_LE(ulps_apart((*t.grid)[m], 0.0001 * m * m), 8) << m;  // slope 2
    }
    EXPECT_EQ(t.table->freq[1], 20.0);
    EXPECT_EQ(t.table->last_index, 1);
}

TEST(resample_test, a_fractional_first_frequency_extends_the_first_segment_down) {
    const fixture_tables t = resample({{20.5, 1.0}, {41.0, 4.0}});
    const double expected = (20.0 / 20.5) * (20.0 / 20.5);
    EXPECT_LE(ulps_apart((*t.grid)[20], expected), 8);
    EXPECT_EQ((*t.grid)[41], 4.0);
}

TEST(resample_test, non_rising_tables_use_the_first_point_at_or_above) {
    // Point 0 is never matched itself: 30 Hz lies on the segment from 10 to 40 Hz.
    const fixture_tables t = resample({{30, 1}, {10, 2}, {40, 4}});
    EXPECT_LE(ulps_apart((*t.grid)[30], 2 * std::sqrt(3.0)), 4);
    EXPECT_EQ((*t.grid)[40], 4.0);
    EXPECT_TRUE(t.warnings.empty());
}

TEST(resample_test, empty_and_single_integer_bands) {
    fixture_tables empty = resample({{21.5, 1}, {20.3, 2}});
    EXPECT_TRUE(empty.warnings.empty());
    EXPECT_EQ((*empty.grid)[20], 0.0);  // nothing delivered
    EXPECT_EQ((*empty.grid)[21], 0.0);

    // Both ends truncate to 20 Hz: the band is 20 Hz alone, on the first segment extended
    // down from 20.7 Hz. Slope ln 2 / ln(20.3 / 20.7) = -35.5227; (20 / 20.7)^slope.
    const fixture_tables one = resample({{20.7, 1}, {20.3, 2}});
    EXPECT_NEAR((*one.grid)[20], 3.3940720254314842, 3.394 * 1e-13);
}

TEST(resample_test, values_not_above_zero_are_listed) {
    const double inf = std::numeric_limits<double>::infinity();
    // One point: no segment at all, so value 0 and grid frequency 0.
    const fixture_tables single = resample({{15, 3}});
    ASSERT_EQ(single.warnings.size(), 1u);
    EXPECT_EQ(single.warnings[0].m, 15);
    EXPECT_EQ(single.warnings[0].value, 0.0);
    EXPECT_EQ(single.warnings[0].grid_freq, 0.0);
    EXPECT_EQ((*single.grid)[15], 0.0);

    // 0 Hz in the band: log10 0 is -inf, and the first segment's direction decides.
    const fixture_tables rising = resample({{0.5, 1}, {10, 2}});
    ASSERT_EQ(rising.warnings.size(), 1u);
    EXPECT_EQ(rising.warnings[0].m, 0);
    EXPECT_EQ(rising.warnings[0].value, 0.0);

    const fixture_tables falling = resample({{0.5, 2}, {10, 1}});
    EXPECT_TRUE(falling.warnings.empty());
    EXPECT_EQ((*falling.grid)[0], inf);

    const fixture_tables flat = resample({{0.5, 2}, {10, 2}});
    ASSERT_EQ(flat.warnings.size(), 1u);
    EXPECT_TRUE(std::isnan(flat.warnings[0].value));
    EXPECT_EQ(flat.warnings[0].grid_freq, 0.0);  // m itself, which is 0 here

    // A last point below 0 Hz: nothing at or above 0 Hz, so no segment is found.
    const fixture_tables none = resample({{0.5, 1}, {-0.5, 1}});
    ASSERT_EQ(none.warnings.size(), 1u);
    EXPECT_EQ(none.warnings[0].value, 0.0);

    // A segment from a NaN frequency gives NaN at the grid frequency it serves.
    const fixture_tables nan_point =
        resample({{5, 1}, {std::numeric_limits<double>::quiet_NaN(), 1}, {8, 1}});
    ASSERT_EQ(nan_point.warnings.size(), 3u);
    EXPECT_EQ(nan_point.warnings[0].m, 5);
    EXPECT_EQ(nan_point.warnings[0].grid_freq, 5.0);
    EXPECT_TRUE(std::isnan(nan_point.warnings[2].value));
    EXPECT_EQ((*nan_point.grid)[8], 1.0);
}

// The forward-only search must pick the same point as restarting at point 1, on tables
// whose frequencies jump back and forth, repeat, or are not numbers at all.
TEST(resample_test, matches_the_plain_search_bit_for_bit) {
    std::mt19937_64 rng(2026);
#ifdef CORVADEL_SLOW_TESTS
    const int tables = 200000;
#else
    const int tables = 3000;
#endif
    std::uniform_real_distribution<double> amp(1e-6, 10.0);
    std::uniform_int_distribution<int> size(1, 40);
    std::uniform_int_distribution<int> kind(0, 9);
    fixture_tables t;
    for (int n = 0; n < tables; ++n) {
        std::vector<point> p(static_cast<std::size_t>(size(rng)));
        for (point& q : p) {
            switch (kind(rng)) {
                case 0:
                    q.freq = std::uniform_int_distribution<int>(0, 60)(rng);  // exact matches
                    break;
                case 1:
                    q.freq = std::numeric_limits<double>::quiet_NaN();
                    break;
                case 2:
                    q.freq = -std::uniform_real_distribution<double>(0, 1e3)(rng);
                    break;
                default:
                    q.freq = std::uniform_real_distribution<double>(0, 60)(rng);
            }
            q.amp = amp(rng);
        }
        p.front().freq = std::uniform_real_distribution<double>(0, 60)(rng);
        p.back().freq = std::uniform_real_distribution<double>(0, 60)(rng);
        const band b = band_of(p);
        load(*t.table, p);
        interpolate_psd(*t.table, b, *t.work, *t.grid, t.warnings);
        const std::vector<double> expected = plain_reference(p, b);
        std::size_t warned = 0;
        for (int m = b.first; m <= b.last; ++m) {
            const double want = expected[static_cast<std::size_t>(m - b.first)];
            ASSERT_TRUE(reference::same_value((*t.grid)[m], want))
                << "table " << n << " m " << m << ": " << (*t.grid)[m] << " vs " << want;
            if (!(want > 0)) {
                ASSERT_LT(warned, t.warnings.size());
                EXPECT_EQ(t.warnings[warned].m, m);
                ++warned;
            }
        }
        EXPECT_EQ(warned, t.warnings.size());
    }
}

}  // namespace corvadel
