#include "spectrum/tailoring.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "spectrum/damage.hpp"
#include "spectrum/resample.hpp"
#include "spectrum/store.hpp"

namespace corvadel {

namespace {

constexpr double pi = 3.14159265358979323846;

void expect_relative(double got, double want, double tolerance) {
    EXPECT_LE(std::abs(got - want), tolerance * std::abs(want)) << got << " against " << want;
}

std::vector<response_moment> moments_of(std::span<const double> grid, band b, double q) {
    damage_work work;
    std::vector<response_moment> out(output_last_hz);
    response_moments(grid, b, q, 1, output_last_hz, work, out);
    return out;
}

// Rows of the store, each a flat or sloped table over its band (stored up to the output's
// end, as the store keeps them), in a heap block.
std::unique_ptr<stored_psd[]> store_of(std::size_t n) {
    return std::make_unique<stored_psd[]>(n);
}

void fill(stored_psd& row, band b, double ratio, double value_at_100, double slope) {
    row.psd.fill(0.0);
    row.file_band = b;
    row.time_ratio = ratio;
    for (int k = std::max(b.first, 1); k <= std::min(b.last, psd_eq_bins - 1); ++k) {
        row.psd[k] = value_at_100 * std::pow(k / 100.0, slope);
    }
}

std::unique_ptr<psd_eq_table> equivalent_of(std::span<const stored_psd> rows, band b,
                                            double fatigue_exponent) {
    auto sums = std::make_unique<psd_eq_sums>();
    auto psd_eq = std::make_unique<psd_eq_table>();
    form_psd_eq(*sums, rows, b, fatigue_exponent, *psd_eq);
    return psd_eq;
}

}  // namespace

// A flat PSD G on an infinite band gives M0 = pi Q f0 G / (2 (2 pi f0)^4) and nu = f0, so
// ERS = sqrt(pi Q f0 G / 2) sqrt(2 ln(f0 T)); the whole grid, 1 .. 199,999 Hz, comes close.
TEST(tailoring_test, flat_psd_on_a_wide_band_gives_the_closed_form_ers) {
    auto grid = std::make_unique<psd_grid>();
    grid->fill(0.0);
    const double g = 0.04;
    for (int k = 1; k < grid_size_hz; ++k) {
        (*grid)[k] = g;
    }
    for (const double q : {10.0, 50.0}) {
        const std::vector<response_moment> moments = moments_of(*grid, {1, grid_size_hz - 1}, q);
        for (const double seconds : {60.0, 3600.0, 8 * 3600.0}) {
            for (const int f0 : {50, 300, 1500}) {
                SCOPED_TRACE(testing::Message() << "Q " << q << ", T " << seconds << ", f0 " << f0);
                const std::optional<double> ers = extreme_response(moments[f0 - 1], f0, seconds);
                ASSERT_TRUE(ers.has_value());
                const double exact =
                    std::sqrt(pi * q * f0 * g / 2.0) * std::sqrt(2.0 * std::log(f0 * seconds));
                expect_relative(*ers, exact, 0.005);
            }
        }
    }
}

TEST(tailoring_test, extreme_response_needs_e_cycles_and_a_response) {
    const response_moment m{2e-9, 8e-5};  // nu = 200 Hz
    const double omega = 2.0 * pi * 100.0;
    struct row {
        response_moment moment;
        double seconds;
        bool computed;
    };
    for (const row& r : {row{m, 1.0, true}, row{m, std::exp(1.0) / 200.0 * 0.999, false},
                         row{m, std::exp(1.0) / 200.0 * 1.001, true}, row{m, 0.0, false},
                         row{{0.0, 0.0}, 3600.0, false}, row{m, -5.0, false}}) {
        SCOPED_TRACE(r.seconds);
        const std::optional<double> ers = extreme_response(r.moment, 100, r.seconds);
        ASSERT_EQ(ers.has_value(), r.computed);
        if (r.computed) {
            expect_relative(
                *ers,
                omega * omega * std::sqrt(2e-9) * std::sqrt(2.0 * std::log(200.0 * r.seconds)),
                1e-15);
        }
    }
}

TEST(tailoring_test, durations_become_ratios_in_one_unit_or_across_units) {
    struct row {
        double value;
        time_unit unit;
        duration test;
        double ratio;
    };
    for (const row& r : {row{2.0, time_unit::h, {8.0, time_unit::h}, 0.25},
                         row{6.0, time_unit::h, {8.0, time_unit::h}, 0.75},
                         row{30.0, time_unit::min, {1.5, time_unit::h}, 30.0 / 90.0},
                         row{1.0, time_unit::h, {600.0, time_unit::s}, 6.0},
                         row{600.0, time_unit::s, {10.0, time_unit::min}, 1.0},
                         row{0.0, time_unit::min, {8.0, time_unit::h}, 0.0}}) {
        EXPECT_EQ(ratio_of_duration(r.value, r.unit, r.test), r.ratio) << r.value;
    }
    EXPECT_EQ(seconds_of({8.0, time_unit::h}), 28800.0);
    EXPECT_EQ(seconds_of({90.0, time_unit::min}), 5400.0);
}

// A single table with time ratio c is raised by c^(2/b) in PSD: what the compression line
// states, against the program's own combination.
TEST(tailoring_test, compression_raises_one_table_by_c_to_the_2_over_b) {
    auto rows = store_of(1);
    for (const double c : {0.5, 2.0, 11.0, 156.0}) {
        for (const double b : {3.0, 4.0, 8.0, 12.0}) {
            SCOPED_TRACE(testing::Message() << "c " << c << ", b " << b);
            fill(rows[0], {20, 2000}, c, 0.04, -0.5);
            const auto psd_eq = equivalent_of({rows.get(), 1}, {20, 2000}, b);
            const double ratio_list[] = {c};
            const compression got = time_compression(ratio_list, b);
            EXPECT_EQ(got.factor, c);
            expect_relative(got.psd_gain_db, 10.0 * std::log10(std::pow(c, 2.0 / b)), 1e-15);
            expect_relative(got.rms_factor, std::sqrt(std::pow(c, 2.0 / b)), 1e-15);
            for (const int k : {20, 100, 2000}) {
                expect_relative((*psd_eq)[k], rows[0].psd[k] * std::pow(c, 2.0 / b), 4e-16);
            }
            expect_relative(std::pow(10.0, got.psd_gain_db / 10.0) * rows[0].psd[100],
                            (*psd_eq)[100], 1e-14);
        }
    }
}

// A power mean with weights adding up to 1 never exceeds its largest term: generated
// missions never come near any limit, whatever b.
TEST(tailoring_test, excess_never_fires_for_ratios_that_add_up_to_one) {
    std::mt19937 random(26);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto rows = store_of(6);
    for (int mission = 0; mission < 40; ++mission) {
        const int n = 1 + mission % 6;
        std::vector<double> weights(n);
        double total = 0.0;
        for (double& w : weights) {
            w = unit(random) < 0.15 ? 0.0 : unit(random);
            total += w;
        }
        if (total == 0.0) {
            weights[0] = total = 1.0;
        }
        for (int i = 0; i < n; ++i) {
            const int first = static_cast<int>(1 + 300 * unit(random));
            const int last = static_cast<int>(first + 1 + 1999 * unit(random));
            fill(rows[i], {first, last}, weights[i] / total, std::pow(10.0, -4 * unit(random)),
                 -2 + 4 * unit(random));
        }
        const double b = 1 + 11 * unit(random);
        const band whole = {1, 2000};
        const auto psd_eq = equivalent_of({rows.get(), static_cast<std::size_t>(n)}, whole, b);
        EXPECT_TRUE(
            excess_over_mission(*psd_eq, whole, {rows.get(), static_cast<std::size_t>(n)}, 1e-9)
                .empty())
            << "mission " << mission << ", b " << b;
    }
}

// Minutes typed as ratios (30 and 90): the result lies sqrt(30 a^2 + 90 b^2) / max(a, b)
// above the higher table, far beyond 3 dB, over the whole band.
TEST(tailoring_test, minutes_given_as_ratios_lie_above_the_mission) {
    auto rows = store_of(2);
    fill(rows[0], {20, 2000}, 30.0, 0.01, 0.0);
    fill(rows[1], {20, 2000}, 90.0, 0.04, 0.0);
    const auto psd_eq = equivalent_of({rows.get(), 2}, {20, 2000}, 4.0);
    const std::vector<db_range> ranges =
        excess_over_mission(*psd_eq, {20, 2000}, {rows.get(), 2}, 3.0);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].first, 20);
    EXPECT_EQ(ranges[0].last, 2000);
    EXPECT_EQ(ranges[0].largest_at, 20);
    expect_relative(ranges[0].largest_db,
                    10.0 * std::log10(std::sqrt(30 * 0.01 * 0.01 + 90 * 0.04 * 0.04) / 0.04),
                    1e-13);
}

// Only where the result rises above the highest table by more than the limit; a table with
// ratio 0 is no environment of the mission.
TEST(tailoring_test, excess_names_each_range_and_passes_over_tables_without_time) {
    auto rows = store_of(3);
    fill(rows[0], {20, 2000}, 1.0, 0.01, 0.0);
    fill(rows[1], {100, 199}, 10.0, 0.01, 0.0);
    fill(rows[2], {300, 400}, 0.0, 1.0, 0.0);  // no time: not the highest table
    auto psd_eq = std::make_unique<psd_eq_table>();
    psd_eq->fill(0.0);
    for (int k = 20; k <= 2000; ++k) {
        (*psd_eq)[k] = 0.01;
    }
    for (int k = 150; k <= 160; ++k) {
        (*psd_eq)[k] = 0.04;
    }
    for (int k = 350; k <= 351; ++k) {
        (*psd_eq)[k] = 0.03;
    }
    (*psd_eq)[155] = 0.05;
    const std::vector<db_range> ranges =
        excess_over_mission(*psd_eq, {20, 2000}, {rows.get(), 3}, 3.0);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].first, 150);
    EXPECT_EQ(ranges[0].last, 160);
    EXPECT_EQ(ranges[0].largest_at, 155);
    EXPECT_DOUBLE_EQ(ranges[0].largest_db, 10.0 * std::log10(5.0));
    EXPECT_EQ(ranges[1].first, 350);
    EXPECT_EQ(ranges[1].last, 351);
    EXPECT_TRUE(excess_over_mission(*psd_eq, {20, 2000}, {rows.get(), 3}, 7.0).empty());
}

// Extremes do not add up: the mission's ERS is its strongest environment's, each over its
// own time; an equal one keeps the earlier table.
TEST(tailoring_test, mission_ers_is_the_largest_of_its_tables) {
    mission_ers mission;
    start_mission_ers(mission);
    std::vector<response_moment> weak(output_last_hz, {1e-9, 1e-5});
    std::vector<response_moment> strong(output_last_hz, {4e-9, 4e-5});
    weak[9] = {0.0, 0.0};  // no response at 10 Hz
    add_to_mission_ers(mission, weak, 0, 3600.0);
    add_to_mission_ers(mission, strong, 1, 1.0);   // nu = 100 Hz: 100 cycles only
    add_to_mission_ers(mission, strong, 2, 1.0);   // the same again
    add_to_mission_ers(mission, strong, 3, 0.01);  // 1 cycle: none
    const double omega = 2.0 * pi * 500.0;
    const double from_weak = omega * omega * std::sqrt(1e-9) * std::sqrt(2 * std::log(360000.0));
    const double from_strong = omega * omega * std::sqrt(4e-9) * std::sqrt(2 * std::log(100.0));
    ASSERT_GT(from_strong, from_weak);
    EXPECT_EQ(mission.table[499], 1);
    EXPECT_EQ(mission.value[499], from_strong);
    EXPECT_EQ(mission.table[9], 1);

    // The rows: listed f0 only; one the test cannot reach (no moments) is not computed.
    std::vector<char> listed(output_last_hz, 0);
    listed[9] = listed[499] = listed[500] = 1;
    std::vector<response_moment> test = strong;
    test[500] = {0.0, 0.0};
    const std::vector<ers_row> rows = ers_rows(listed, mission, test, 1.0);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].f0, 500);
    EXPECT_TRUE(rows[1].computed);
    EXPECT_EQ(rows[1].ratio_db, 0.0);  // the same moments over the same time: exactly 0 dB
    EXPECT_FALSE(rows[2].computed);
    EXPECT_TRUE(std::isnan(rows[2].ratio_db));
}

TEST(tailoring_test, ers_extremes_and_margin_ranges) {
    const double nan = std::nan("");
    std::vector<ers_row> rows;
    const double ratios[] = {-3.0, -1.5, -0.5, 0.0, 2.0, 2.5, nan, 1.2, 0.9, 1.5};
    for (int i = 0; i < 10; ++i) {
        rows.push_back({10 + i, !std::isnan(ratios[i]), 1.0, 0, 1.0, ratios[i]});
    }
    rows.push_back({40, true, 1.0, 0, 1.0, 1.5});  // not next to the row before
    const ers_extremes found = find_ers_extremes(rows);
    ASSERT_TRUE(found.found);
    EXPECT_EQ(found.least.f0, 10);
    EXPECT_EQ(found.greatest.f0, 15);
    const std::vector<db_range> above = ers_outside_margin(rows, 1.0, true);
    ASSERT_EQ(above.size(), 4u);  // 14..15, 17, 19, 40: the NaN row and 0.9 dB break runs
    EXPECT_EQ(above[0].first, 14);
    EXPECT_EQ(above[0].last, 15);
    EXPECT_EQ(above[0].largest_db, 2.5);
    EXPECT_EQ(above[1].first, 17);
    EXPECT_EQ(above[2].first, 19);
    EXPECT_EQ(above[3].first, 40);
    const std::vector<db_range> below = ers_outside_margin(rows, 1.0, false);
    ASSERT_EQ(below.size(), 1u);
    EXPECT_EQ(below[0].first, 10);
    EXPECT_EQ(below[0].last, 11);
    EXPECT_EQ(below[0].largest_db, 3.0);
    EXPECT_FALSE(find_ers_extremes(std::span<const ers_row>(rows.data() + 6, 1)).found);
}

// The damage rows over the whole mission: outside the result's band the test does no damage.
TEST(tailoring_test, damage_rows_reach_every_table_and_count_0_outside_the_result) {
    auto psd_eq = std::make_unique<psd_eq_table>();
    psd_eq->fill(0.0);
    for (int k = 20; k <= 40; ++k) {
        (*psd_eq)[k] = 1.0;
    }
    const band bands[] = {{5, 30}, {20, 40}, {1990, 2500}};
    const std::vector<char> listed = mission_frequencies(bands, *psd_eq);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), 1), 36 + 11);
    std::vector<damage_sum> mission(output_last_hz, damage_sum{0.0, 2.0});
    std::vector<response_moment> equivalent(output_last_hz, response_moment{0.5, 2.0});
    const std::vector<damage_row> rows =
        mission_damage_rows(listed, *psd_eq, {20, 40}, mission, equivalent, 4.0);
    ASSERT_EQ(rows.size(), 47u);
    EXPECT_EQ(rows.front().f0, 5);
    EXPECT_EQ(rows.front().equivalent, 0.0);
    EXPECT_EQ(rows.front().ratio, 0.0);
    EXPECT_NEAR(rows.front().mission, 2.0, 1e-15);
    EXPECT_EQ(rows[15].f0, 20);
    EXPECT_NEAR(rows[15].ratio, 2.0, 1e-14);
    EXPECT_EQ(rows[36].f0, 1990);
    EXPECT_EQ(rows.back().f0, 2000);
    EXPECT_EQ(rows.back().ratio, 0.0);

    // The share of the damage from outside, judged inside the band only.
    std::vector<damage_sum> inside = mission;
    inside[19] = {0.0, 0.5};  // 20 Hz: a quarter of its damage inside
    inside[20] = {0.0, 1.0};
    inside[4] = {0.0, 0.0};  // 5 Hz lies outside: not judged
    const outside_damage found = largest_outside_damage(rows, {20, 40}, mission, inside);
    ASSERT_TRUE(found.found);
    EXPECT_EQ(found.f0, 20);
    EXPECT_NEAR(found.share, 0.75, 1e-15);
}

}  // namespace corvadel
