#include "spectrum/damage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <memory_resource>
#include <random>
#include <vector>

#include "reference/damage_moments.hpp"
#include "spectrum/resample.hpp"
#include "spectrum/store.hpp"
#include "tests/equivalent_psd.hpp"

namespace corvadel {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int output_last = 2000;  // the program's output ends there

// One PSD as the numerics see it: values by Hz over a band.
struct model {
    std::unique_ptr<psd_grid> grid = std::make_unique<psd_grid>();  // zeroed
    band b{0, -1};
};

model flat(band b, double value) {
    model m;
    m.b = b;
    for (int k = b.first; k <= b.last; ++k) {
        (*m.grid)[k] = value;
    }
    return m;
}

using point = table_point;

// The table of points resampled by the program's own resampler over its band.
model resampled(const std::vector<point>& points) {
    model m;
    m.b = {static_cast<std::int32_t>(points.front().freq),
           static_cast<std::int32_t>(points.back().freq)};
    resample_points(points, m.b, *m.grid);
    return m;
}

std::vector<response_moment> moments_of(std::span<const double> grid, band b, double q,
                                        int f0_first, int f0_last) {
    damage_work work;
    std::vector<response_moment> out(f0_last - f0_first + 1);
    response_moments(grid, b, q, f0_first, f0_last, work, out);
    return out;
}

std::vector<response_moment> moments_of(const model& m, double q, int f0_first = 1,
                                        int f0_last = output_last) {
    return moments_of(*m.grid, m.b, q, f0_first, f0_last);
}

double omega4(double f0) {
    const double omega = 2.0 * pi * f0;
    return omega * omega * omega * omega;
}

// Primitives in h of 1/D(h) and h^2/D(h), D = (1 - h^2)^2 + (h/q)^2, from the partial
// fractions over h^2 +- beta h + 1, beta = sqrt(4 - 1/q^2).
double primitive0(double h, double q) {
    const double beta = std::sqrt(4.0 - 1.0 / (q * q));
    return 0.5 * (std::log((h * h + beta * h + 1.0) / (h * h - beta * h + 1.0)) / (2.0 * beta) +
                  q * (std::atan((2.0 * h + beta) * q) + std::atan((2.0 * h - beta) * q)));
}
double primitive2(double h, double q) {
    const double beta = std::sqrt(4.0 - 1.0 / (q * q));
    return -std::log((h * h + beta * h + 1.0) / (h * h - beta * h + 1.0)) / (4.0 * beta) +
           0.5 * q * (std::atan((2.0 * h + beta) * q) + std::atan((2.0 * h - beta) * q));
}

// Exact moments of a flat PSD g over [from, to] Hz.
response_moment flat_moments(double from, double to, double g, double q, double f0) {
    return {g * f0 * (primitive0(to / f0, q) - primitive0(from / f0, q)) / omega4(f0),
            g * f0 * f0 * f0 * (primitive2(to / f0, q) - primitive2(from / f0, q)) / omega4(f0)};
}

// The model integrated plainly: each segment cut into pieces no wider than 1/32 Hz, a
// twentieth of the distance to f0 (at least f0/(2q)) and a quarter of 1/|slope|, each by
// 8-point Gauss-Legendre, with G from std::pow.
response_moment dense_quadrature(std::span<const double> grid, band b, double q, double f0) {
    constexpr std::array<double, 4> node = {0.18343464249564980, 0.52553240991632899,
                                            0.79666647741362674, 0.96028985649753623};
    constexpr std::array<double, 4> weight = {0.36268378337836198, 0.31370664587788729,
                                              0.22238103445337447, 0.10122853629037626};
    const double half_band = f0 / (2.0 * q);
    double m0 = 0.0;
    double m2 = 0.0;
    for (int m = std::max(b.first, 1); m < b.last; ++m) {
        const double g0 = grid[m];
        const double g1 = grid[m + 1];
        if (!(g0 > 0.0 && g1 > 0.0 && std::isfinite(g0) && std::isfinite(g1))) {
            continue;
        }
        const double slope = std::log(g1 / g0);
        const double alpha = slope / std::log((m + 1.0) / m);
        for (double x = m; x < m + 1.0;) {
            const double near = std::max(std::fabs(x - f0), half_band);
            const double width =
                std::min({1.0 / 32.0, near / 20.0, 0.25 / std::max(std::fabs(slope), 1.0)});
            const double to = std::min(m + 1.0, x + width);
            const double c = 0.5 * (x + to);
            const double half = 0.5 * (to - x);
            for (int i = 0; i < 4; ++i) {
                for (const double f : {c - half * node[i], c + half * node[i]}) {
                    const double h = f / f0;
                    const double d = (1.0 - h * h) * (1.0 - h * h) + (h / q) * (h / q);
                    const double v = weight[i] * half * g0 * std::pow(f / m, alpha) / d;
                    m0 += v;
                    m2 += v * f * f;
                }
            }
            x = to;
        }
    }
    return {m0 / omega4(f0), m2 / omega4(f0)};
}

void expect_relative(double value, double expected, double tolerance) {
    EXPECT_NEAR(value / expected, 1.0, tolerance) << value << " against " << expected;
}

// A mission run through the program's own stages: each file stored as the run stores it,
// the equivalent PSD over the last file's band up to 2,000 Hz, then the check.
struct mission_file {
    const model* psd;
    double ratio;
};

struct check {
    std::vector<damage_row> rows;
    std::vector<damage_sum> mission;  // by f0 - 1
    double share = 0.0;
    band output;
};

check run_check(const std::vector<mission_file>& files, double q, double b) {
    const std::size_t count = files.size();
    std::vector<stored_psd> rows(count);
    std::vector<double> whole_sum(count);
    check result;
    result.mission.assign(output_last, damage_sum{});
    damage_work work;
    std::vector<response_moment> moments(output_last);
    for (std::size_t n = 0; n < count; ++n) {
        const model& m = *files[n].psd;
        whole_sum[n] = store_band(rows[n], *m.grid, m.b, files[n].ratio);
        response_moments(*m.grid, m.b, q, 1, output_last, work, moments);
        add_mission_damage(result.mission, moments, rows[n].time_ratio, b);
    }
    const band last = files.back().psd->b;
    result.output = {std::max(last.first, 0), std::min(last.last, output_last)};
    auto sums = std::make_unique<psd_eq_sums>();
    auto values = std::make_unique<psd_eq_table>();
    form_psd_eq(*sums, rows, last, b, *values);
    std::vector<double> psd_eq(output_last + 1, 0.0);
    for (int k = result.output.first; k <= result.output.last; ++k) {
        psd_eq[k] = (*values)[k];
    }
    response_moments(psd_eq, result.output, q, 1, output_last, work, moments);
    result.rows = damage_rows(psd_eq, result.output, 1, result.mission, moments, b);
    result.share = share_outside(rows, whole_sum, result.output);
    return result;
}

// A table of random shape: log-spaced points from `from` to `to` Hz with log-uniform
// amplitudes, and now and then a narrow peak.
model random_table(std::mt19937& rng, double from, double to) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int n = 3 + static_cast<int>(unit(rng) * 12);
    std::vector<point> points;
    for (int j = 0; j < n; ++j) {
        const double f = from * std::pow(to / from, static_cast<double>(j) / (n - 1));
        points.push_back({f, std::pow(10.0, -4.0 + 3.0 * unit(rng))});
    }
    if (unit(rng) < 0.5) {
        const double centre = from + (to - from) * (0.2 + 0.6 * unit(rng));
        std::vector<point> peaked;
        for (const point& p : points) {
            if (p.freq < centre - 3.0 || p.freq > centre + 3.0) {
                peaked.push_back(p);
            }
        }
        peaked.push_back({centre - 3.0, 1e-3});
        peaked.push_back({centre, 1.0});
        peaked.push_back({centre + 3.0, 1e-3});
        std::sort(peaked.begin(), peaked.end(),
                  [](const point& a, const point& c) { return a.freq < c.freq; });
        points = peaked;
    }
    return resampled(points);
}

}  // namespace

TEST(damage_test, flat_psd_matches_the_closed_form) {
    struct flat_case {
        band b;
        double q;
    };
    for (const flat_case& c :
         {flat_case{{20, 2000}, 10.0}, flat_case{{20, 2000}, 1.0}, flat_case{{20, 2000}, 100.0},
          flat_case{{20, 2000}, 1000.0}, flat_case{{1, grid_size_hz - 1}, 10.0},
          flat_case{{280, 320}, 10.0}}) {
        const model m = flat(c.b, 0.04);
        const std::vector<response_moment> got = moments_of(m, c.q);
        for (const int f0 : {50, 300, 1500}) {
            SCOPED_TRACE(testing::Message() << "band " << c.b.first << ".." << c.b.last << ", Q "
                                            << c.q << ", f0 " << f0);
            const response_moment exact =
                flat_moments(std::max(c.b.first, 1), c.b.last, 0.04, c.q, f0);
            expect_relative(got[f0 - 1].m0, exact.m0, 2e-5);
            expect_relative(got[f0 - 1].m2, exact.m2, 2e-5);
        }
    }
}

TEST(damage_test, flat_psd_over_the_whole_grid_approaches_the_infinite_band) {
    const model m = flat({1, grid_size_hz - 1}, 0.04);
    const std::vector<response_moment> got = moments_of(m, 10.0);
    // The model has nothing below 1 Hz, 1/(300 pi Q/2) = 2e-4 of M0 at f0 = 300.
    for (const int f0 : {300, 1500}) {
        SCOPED_TRACE(f0);
        expect_relative(got[f0 - 1].m0, pi * 10.0 * f0 * 0.04 / (2.0 * omega4(f0)), 1e-3);
        expect_relative(std::sqrt(got[f0 - 1].m2 / got[f0 - 1].m0), f0, 1e-3);
    }
}

TEST(damage_test, steep_and_jagged_tables_match_a_dense_quadrature) {
    // A random walk from 1 to 2,500 Hz with a jump by 10^6 within 703..704 Hz, and a point
    // that cannot be drawn (0) at 1,200 Hz.
    model m;
    m.b = {1, 2500};
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> step(-0.2, 0.2);
    double a = 0.01;
    for (int k = 1; k <= 2500; ++k) {
        a *= std::exp(step(rng));
        (*m.grid)[k] = k >= 704 ? 1e6 * a : a;
    }
    (*m.grid)[1200] = 0.0;
    for (const double q : {1.0, 10.0, 100.0, 1000.0}) {
        const std::vector<response_moment> got = moments_of(m, q);
        for (const int f0 : {1, 2, 7, 150, 703, 1200, 1999}) {
            SCOPED_TRACE(testing::Message() << "Q " << q << ", f0 " << f0);
            const response_moment dense = dense_quadrature(*m.grid, m.b, q, f0);
            expect_relative(got[f0 - 1].m0, dense.m0, 2e-5);
            expect_relative(got[f0 - 1].m2, dense.m2, 2e-5);
        }
    }
}

// Tables that reach far above the output band: a measured-like random walk over the whole
// grid (as the benchmark's full-size tables), one that jumps by 10^6 above 6 kHz with a
// point that cannot be drawn there, and one that falls steeply (by more than 1/8 of the
// sum of two neighbours) in its tail. The tail above max(3 f0, 4,096 Hz) is integrated lane
// by lane from the grid values: within 1e-10 of the integration that took a logarithm of
// every value. Tables inside 4 kHz give the same moments to the bit.
model far_reaching(int kind) {
    model m;
    std::mt19937 rng(30 + kind);
    std::uniform_real_distribution<double> step(-0.02, 0.02);
    switch (kind) {
        case 0: {
            std::vector<point> points;
            double a = 0.01;
            for (int j = 0; j < 200'000; ++j) {
                a *= std::pow(10.0, step(rng) / 2.0);
                points.push_back({std::pow(199'999.0, j / 199'999.0), a});
            }
            return resampled(points);
        }
        case 1: {
            m.b = {5, 40'000};
            double a = 0.01;
            for (int k = m.b.first; k <= m.b.last; ++k) {
                a *= std::exp(step(rng));
                (*m.grid)[k] = k >= 7'001 ? 1e6 * a : a;
            }
            (*m.grid)[9'000] = 0.0;
            return m;
        }
        default: {
            m.b = {20, 12'000};
            for (int k = m.b.first; k <= m.b.last; ++k) {
                (*m.grid)[k] = k < 8'000 ? 0.04 : 0.04 * std::pow(0.7, k - 8'000);
            }
            return m;
        }
    }
}

TEST(damage_test, the_tail_keeps_to_the_logarithm_integration) {
    for (int kind = 0; kind < 3; ++kind) {
        const model m = far_reaching(kind);
        for (const double q : {1.0, 10.0, 1000.0}) {
            SCOPED_TRACE(testing::Message() << "table " << kind << ", Q " << q);
            const std::vector<response_moment> got = moments_of(m, q);
            damage_work work;
            std::vector<response_moment> before(output_last);
            reference::response_moments(*m.grid, m.b, q, 1, output_last, work, before);
            for (int i = 0; i < output_last; ++i) {
                EXPECT_NEAR(got[i].m0 / before[i].m0, 1.0, 1e-10) << "f0 " << i + 1;
                EXPECT_NEAR(got[i].m2 / before[i].m2, 1.0, 1e-10) << "f0 " << i + 1;
            }
        }
    }
    std::mt19937 rng(33);
    for (int n = 0; n < 4; ++n) {
        const model inside = random_table(rng, 1.0 + 50.0 * n, 4000.0);
        const std::vector<response_moment> got = moments_of(inside, 10.0);
        damage_work work;
        std::vector<response_moment> before(output_last);
        reference::response_moments(*inside.grid, inside.b, 10.0, 1, output_last, work, before);
        for (int i = 0; i < output_last; ++i) {
            EXPECT_EQ(got[i].m0, before[i].m0) << "f0 " << i + 1;
            EXPECT_EQ(got[i].m2, before[i].m2) << "f0 " << i + 1;
        }
    }
}

TEST(damage_test, a_tail_far_above_the_band_matches_a_dense_quadrature) {
    // 10^6 times higher above 7 kHz: there the tail is most of M0 at every f0 of the output.
    const model m = far_reaching(1);
    for (const int f0 : {1, 150, 1999}) {
        SCOPED_TRACE(f0);
        const response_moment dense = dense_quadrature(*m.grid, m.b, 10.0, f0);
        const std::vector<response_moment> got = moments_of(m, 10.0, f0, f0);
        expect_relative(got[0].m0, dense.m0, 2e-5);
        expect_relative(got[0].m2, dense.m2, 2e-5);
    }
}

TEST(damage_test, a_point_that_cannot_be_drawn_drops_its_two_segments) {
    model whole = flat({20, 2000}, 0.04);
    (*whole.grid)[500] = std::nan("");
    const model below = flat({20, 499}, 0.04);
    const model above = flat({501, 2000}, 0.04);
    const std::vector<response_moment> got = moments_of(whole, 10.0);
    const std::vector<response_moment> low = moments_of(below, 10.0);
    const std::vector<response_moment> high = moments_of(above, 10.0);
    for (int i = 0; i < output_last; ++i) {
        expect_relative(got[i].m0, low[i].m0 + high[i].m0, 1e-9);
        expect_relative(got[i].m2, low[i].m2 + high[i].m2, 1e-9);
    }
}

TEST(damage_test, reused_work_gives_the_same_moments) {
    const model m = flat({20, 2000}, 0.04);
    damage_work work;
    std::vector<response_moment> out(output_last);
    response_moments(*m.grid, m.b, 100.0, 1, output_last, work, out);
    std::vector<response_moment> part(11);
    response_moments(*m.grid, m.b, 10.0, 290, 300, work, part);
    response_moments(*m.grid, m.b, 10.0, 1, output_last, work, out);
    const std::vector<response_moment> fresh = moments_of(m, 10.0);
    for (int i = 0; i < output_last; ++i) {
        EXPECT_EQ(out[i].m0, fresh[i].m0);
        EXPECT_EQ(out[i].m2, fresh[i].m2);
    }
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(part[i].m0, fresh[289 + i].m0);
    }
}

// The steps that let two threads share the work: the tail's sums made apart from the rest,
// then f0 ranges cut anywhere, give every f0 the moments of one call, to the bit.
TEST(damage_test, moments_in_steps_are_those_of_one_call) {
    std::mt19937 rng(30);
    std::vector<model> models;
    models.push_back(far_reaching(0));
    models.push_back(far_reaching(1));
    models.push_back(flat({20, 2000}, 0.04));
    models.push_back(random_table(rng, 3.0, 150'000.0));
    for (const model& m : models) {
        for (const double q : {1.0, 10.0, 1000.0}) {
            const std::vector<response_moment> whole = moments_of(m, q);
            damage_work work;
            prepare_response_moments_below_tail(*m.grid, m.b, q, 1, output_last, work);
            add_response_tail_sums(response_tail_sums(*m.grid, m.b, output_last), output_last,
                                   work);
            std::vector<response_moment> parts(output_last);
            std::uniform_int_distribution<int> length(1, 300);
            for (int from = 1; from <= output_last;) {
                const int to = std::min(from + length(rng) - 1, output_last);
                response_moments_of(*m.grid, m.b, q, 1, from, to, work, parts);
                from = to + 1;
            }
            for (int i = 0; i < output_last; ++i) {
                ASSERT_EQ(parts[i].m0, whole[i].m0) << "f0 " << i + 1 << ", Q " << q;
                ASSERT_EQ(parts[i].m2, whole[i].m2) << "f0 " << i + 1 << ", Q " << q;
            }
        }
    }
}

// A table and the same table cut short, worked out in one pass: each the moments of its
// own call, to the bit (and the cut within 1e-10 of the plain reference integration),
// wherever the cut falls (inside a block, on a quadrature piece,
// before a zero or a NaN of the grid, at or beyond the tail's start), and the work left
// with the whole table's sums.
TEST(damage_test, a_table_and_its_cut_in_one_pass_are_two_calls) {
    std::mt19937 rng(31);
    std::vector<model> models;
    models.push_back(far_reaching(0));
    models.push_back(far_reaching(1));
    models.push_back(far_reaching(2));
    models.push_back(random_table(rng, 3.0, 150'000.0));
    models.push_back(random_table(rng, 700.0, 9'000.0));
    models.push_back(flat({0, 3000}, 0.04));
    (*models.back().grid)[1500] = 0.0;
    (*models.back().grid)[2500] = std::nan("");
    for (const model& m : models) {
        for (const double q : {1.0, 3.0, 10.0, 50.0, 1000.0}) {
            damage_work layout;
            make_response_layout(q, 1, output_last, layout);
            for (const int cut_last : {2000, 1999, 1501, 700, 666, 400, 5999, 6000, 6001}) {
                SCOPED_TRACE(testing::Message() << "band " << m.b.first << " .. " << m.b.last
                                                << ", Q " << q << ", cut at " << cut_last);
                std::vector<response_moment> whole(output_last);
                std::vector<response_moment> cut(output_last);
                damage_work work;
                response_moments_laid_out_with_cut(*m.grid, m.b, cut_last, q, 1, output_last, work,
                                                   layout, whole, cut);
                std::vector<response_moment> again(output_last);
                response_moments_again(*m.grid, m.b, q, 1, output_last, work, layout, again);
                const std::vector<response_moment> whole_alone = moments_of(m, q);
                const std::vector<response_moment> cut_alone =
                    moments_of(*m.grid, {m.b.first, cut_last}, q, 1, output_last);
                // And the cut against the plain integration, segment by segment and block
                // by block, with no tail short-cut: within the tail's bound, as the whole.
                damage_work plain_work;
                std::vector<response_moment> cut_plain(output_last);
                reference::response_moments(*m.grid, {m.b.first, cut_last}, q, 1, output_last,
                                            plain_work, cut_plain);
                for (int i = 0; i < output_last; ++i) {
                    ASSERT_EQ(whole[i].m0, whole_alone[i].m0) << "f0 " << i + 1;
                    ASSERT_EQ(whole[i].m2, whole_alone[i].m2) << "f0 " << i + 1;
                    ASSERT_EQ(again[i].m0, whole_alone[i].m0) << "f0 " << i + 1;
                    if (std::isnan(cut_alone[i].m0)) {
                        ASSERT_TRUE(std::isnan(cut[i].m0)) << "f0 " << i + 1;
                        continue;
                    }
                    ASSERT_EQ(cut[i].m0, cut_alone[i].m0) << "f0 " << i + 1;
                    ASSERT_EQ(cut[i].m2, cut_alone[i].m2) << "f0 " << i + 1;
                    if (cut_plain[i].m0 > 0.0) {
                        ASSERT_NEAR(cut[i].m0 / cut_plain[i].m0, 1.0, 1e-10) << "f0 " << i + 1;
                        ASSERT_NEAR(cut[i].m2 / cut_plain[i].m2, 1.0, 1e-10) << "f0 " << i + 1;
                    } else {
                        ASSERT_EQ(cut[i].m0, 0.0) << "f0 " << i + 1;
                    }
                }
            }
        }
    }
}

// Sums made in lent memory that its owner overwrites between calls, as a run's next table
// does: every call gives the moments of a work of its own, to the bit, and the sums do lie
// in the memory lent.
TEST(damage_test, sums_in_lent_memory_survive_its_reuse_between_calls) {
    std::mt19937 rng(5);
    std::vector<model> models;
    models.push_back(far_reaching(0));
    models.push_back(random_table(rng, 3.0, 150'000.0));
    models.push_back(random_table(rng, 700.0, 9'000.0));
    std::vector<double> lent(max_points);
    std::pmr::monotonic_buffer_resource memory(lent.data(), lent.size() * sizeof(double));
    damage_work work(&memory);
    damage_work layout;
    make_response_layout(10.0, 1, output_last, layout);
    for (int round = 0; round < 2; ++round) {
        for (const model& m : models) {
            std::fill(lent.begin(), lent.end(), std::nan(""));
            std::vector<response_moment> whole(output_last);
            std::vector<response_moment> cut(output_last);
            response_moments_laid_out_with_cut(*m.grid, m.b, output_last, 10.0, 1, output_last,
                                               work, layout, whole, cut);
            const std::vector<response_moment> whole_alone = moments_of(m, 10.0);
            const std::vector<response_moment> cut_alone =
                moments_of(*m.grid, {m.b.first, output_last}, 10.0, 1, output_last);
            for (int i = 0; i < output_last; ++i) {
                ASSERT_EQ(whole[i].m0, whole_alone[i].m0) << "f0 " << i + 1;
                ASSERT_EQ(whole[i].m2, whole_alone[i].m2) << "f0 " << i + 1;
                ASSERT_EQ(cut[i].m0, cut_alone[i].m0) << "f0 " << i + 1;
                ASSERT_EQ(cut[i].m2, cut_alone[i].m2) << "f0 " << i + 1;
            }
        }
    }
    const auto inside = [&](const void* p) {
        const std::less<const void*> before;
        return !before(p, lent.data()) && before(p, lent.data() + lent.size());
    };
    EXPECT_TRUE(inside(work.middle_sum.data()));
    EXPECT_TRUE(inside(work.high_sum.data()));
    EXPECT_TRUE(inside(work.cut_high_sum.data()));
}

TEST(damage_test, damage_rate_is_the_formula) {
    // sqrt(2/0.5) * (2 * 0.5)^(b/2) * Gamma(1 + b/2) = 2 Gamma(1 + b/2).
    EXPECT_NEAR(damage_rate({0.5, 2.0}, 4.0), 4.0, 1e-15);
    EXPECT_NEAR(damage_rate({0.5, 2.0}, 3.0), 2.0 * 0.75 * std::sqrt(pi), 1e-14);
    // sqrt(9e-10/1e-14) * (2e-14)^2 * 2 = 300 * 8e-28.
    EXPECT_NEAR(damage_rate({1e-14, 9e-10}, 4.0) / 2.4e-25, 1.0, 1e-14);
    EXPECT_EQ(damage_rate({0.0, 0.0}, 4.0), 0.0);
}

TEST(damage_test, identical_tables_give_a_ratio_of_one) {
    std::mt19937 rng(4);
    const model table = random_table(rng, 20.0, 2000.0);
    struct identical_case {
        std::vector<double> ratios;
        double b;
    };
    for (const identical_case& c :
         {identical_case{{0.2, 0.3, 0.5}, 4.0}, identical_case{{1.0, 1.5, 2.5}, 4.0},
          identical_case{{0.5, 0.5}, 8.0}, identical_case{{2.0, 3.0}, 3.0}}) {
        std::vector<mission_file> files;
        for (const double r : c.ratios) {
            files.push_back({&table, r});
        }
        const check result = run_check(files, 10.0, c.b);
        ASSERT_EQ(result.rows.size(), 1981u);
        for (const damage_row& row : result.rows) {
            EXPECT_NEAR(row.ratio, 1.0, 1e-9) << "f0 " << row.f0 << ", b " << c.b;
        }
        // Rounding alone does not pick the f0 the transcript names.
        const damage_extremes extremes = find_damage_extremes(result.rows);
        EXPECT_EQ(extremes.least.f0, 20);
        EXPECT_EQ(extremes.greatest.f0, 20);
        EXPECT_EQ(result.share, 0.0);
    }
}

TEST(damage_test, damage_scales_with_the_level_and_the_ratio) {
    std::mt19937 rng(5);
    const model table = random_table(rng, 20.0, 2000.0);
    model scaled;
    scaled.b = table.b;
    for (int k = table.b.first; k <= table.b.last; ++k) {
        (*scaled.grid)[k] = 3.0 * (*table.grid)[k];
    }
    const std::vector<response_moment> base = moments_of(table, 10.0);
    const std::vector<response_moment> tripled = moments_of(scaled, 10.0);
    for (const double b : {2.0, 4.0, 8.0}) {
        std::vector<damage_sum> once(output_last);
        std::vector<damage_sum> quarter(output_last);
        add_mission_damage(once, base, 1.0, b);
        add_mission_damage(quarter, base, 0.25, b);
        for (int i = 0; i < output_last; ++i) {
            const double d = std::exp(log_of(once[i]));
            expect_relative(damage_rate(tripled[i], b), std::pow(3.0, b / 2.0) * d, 1e-9);
            expect_relative(std::exp(log_of(quarter[i])), 0.25 * d, 1e-13);
        }
    }
}

TEST(damage_test, missions_inside_the_band_never_get_less_damage) {
    std::mt19937 rng(6);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const double b : {2.0, 4.0, 8.0}) {
        for (int mission = 0; mission < 3; ++mission) {
            std::vector<model> tables;
            const int count = 2 + mission;
            for (int n = 0; n + 1 < count; ++n) {
                const double from = 10.0 + 500.0 * unit(rng);
                tables.push_back(random_table(rng, from, from + 100.0 + 1400.0 * unit(rng)));
            }
            tables.push_back(random_table(rng, 10.0, 2000.0));
            std::vector<mission_file> files;
            for (const model& t : tables) {
                files.push_back({&t, 0.05 + unit(rng)});
            }
            const check result = run_check(files, 10.0, b);
            ASSERT_EQ(result.rows.size(), 1991u);
            double least = 2.0;
            for (const damage_row& row : result.rows) {
                least = std::min(least, row.ratio);
            }
            EXPECT_GE(least, 1.0 - 1e-9) << "b " << b << ", mission " << mission;
            EXPECT_EQ(result.share, 0.0);
        }
    }
}

TEST(damage_test, content_beyond_2000_hz_lowers_the_ratio_near_it) {
    const model wide = flat({20, 5000}, 0.04);
    const check result = run_check({{&wide, 1.0}}, 10.0, 4.0);
    ASSERT_EQ(result.rows.size(), 1981u);
    // The equivalent is the same flat PSD cut at 2,000 Hz: ratio (M2'/M2)^(1/2) (M0'/M0)^(3/2).
    for (const int f0 : {100, 1000, 1990, 2000}) {
        const response_moment cut = flat_moments(20, 2000, 0.04, 10.0, f0);
        const response_moment all = flat_moments(20, 5000, 0.04, 10.0, f0);
        const double expected = std::sqrt(cut.m2 / all.m2) * std::pow(cut.m0 / all.m0, 1.5);
        const damage_row& row = result.rows[f0 - 20];
        ASSERT_EQ(row.f0, f0);
        EXPECT_NEAR(row.ratio, expected, 1e-4) << f0;
    }
    EXPECT_LT(result.rows.back().ratio, 0.5);
    EXPECT_GT(result.rows.front().ratio, 0.999);
    // 3,000 of the 4,981 bins of 0.04 lie above 2,000 Hz.
    EXPECT_NEAR(result.share, 3000.0 / 4981.0, 1e-12);
}

TEST(damage_test, a_narrow_peak_in_one_table_shows_as_a_bump) {
    // Two tables at 0.04 from 20 to 2,000 Hz, half the time each; the second rises on
    // log-log lines to 0.4 at 300 Hz (grid values 0.04 * 10^(1 - |m - 300|/10) for m in
    // 290 .. 310). With b = 4 and Q = 10, at f0 = 300 Hz: mission damage (d1 + d2)/2 with
    // d1 = 5.29006009e-19, d2 = 2.53032255e-18, equivalent 1.66644237e-18, ratio
    // 1.08941706, worked out at 30 digits by tests/data/damage_bump.py.
    const model flat_table = flat({20, 2000}, 0.04);
    model peaked = flat({20, 2000}, 0.04);
    for (int k = 290; k <= 310; ++k) {
        (*peaked.grid)[k] = 0.04 * std::pow(10.0, 1.0 - std::abs(k - 300) / 10.0);
    }
    const check result = run_check({{&flat_table, 0.5}, {&peaked, 0.5}}, 10.0, 4.0);
    const damage_row& at_peak = result.rows[300 - 20];
    ASSERT_EQ(at_peak.f0, 300);
    expect_relative(at_peak.mission, 0.5 * (5.29006009e-19 + 2.53032255e-18), 2e-5);
    expect_relative(at_peak.equivalent, 1.66644237e-18, 2e-5);
    EXPECT_NEAR(at_peak.ratio, 1.08941706, 2e-5);
    // The ratio is greatest on either flank of the peak (291 and 309 Hz, 1.0912 and 1.0914).
    const damage_extremes extremes = find_damage_extremes(result.rows);
    EXPECT_GE(extremes.greatest.f0, 285);
    EXPECT_LE(extremes.greatest.f0, 315);
    EXPECT_GT(extremes.greatest.ratio, at_peak.ratio);
    EXPECT_LT(extremes.greatest.ratio, 1.1);
    // Far from the peak both tables are the same: the ratio returns to 1.
    EXPECT_NEAR(result.rows[1500 - 20].ratio, 1.0, 1e-3);
    EXPECT_GE(extremes.least.ratio, 1.0 - 1e-9);
    const response_moment dense = dense_quadrature(*peaked.grid, peaked.b, 10.0, 300.0);
    const std::vector<response_moment> got = moments_of(peaked, 10.0, 300, 300);
    expect_relative(got[0].m0, dense.m0, 2e-5);
    expect_relative(got[0].m2, dense.m2, 2e-5);
}

TEST(damage_test, rows_cover_the_output_where_the_equivalent_is_positive) {
    std::vector<double> psd_eq(output_last + 1, 0.0);
    for (int k = 0; k <= 40; ++k) {
        psd_eq[k] = k == 30 ? 0.0 : 1.0;
    }
    // A mission damage of 2 at every f0: one term of 1, counted twice.
    std::vector<damage_sum> mission(output_last, damage_sum{0.0, 2.0});
    std::vector<response_moment> equivalent(output_last, response_moment{0.5, 2.0});
    const std::vector<damage_row> rows = damage_rows(psd_eq, {0, 40}, 1, mission, equivalent, 4.0);
    ASSERT_EQ(rows.size(), 39u);  // 1 .. 40 without 30: no f0 = 0
    EXPECT_EQ(rows.front().f0, 1);
    EXPECT_EQ(rows[29].f0, 31);
    EXPECT_EQ(rows.back().f0, 40);
    EXPECT_NEAR(rows.back().mission, 2.0, 1e-15);
    EXPECT_NEAR(rows.back().equivalent, 4.0, 1e-14);
    EXPECT_NEAR(rows.back().ratio, 2.0, 1e-14);
}

TEST(damage_test, extremes_take_the_first_f0_of_equal_ratios_and_pass_over_nan) {
    const std::vector<damage_row> rows = {{5, 1, 1, std::nan("")}, {6, 1, 1, 1.2},
                                          {7, 1, 1, 0.9},          {8, 1, 1, 1.2},
                                          {9, 1, 1, 0.9},          {10, 1, 1, std::nan("")}};
    const damage_extremes found = find_damage_extremes(rows);
    ASSERT_TRUE(found.found);
    EXPECT_EQ(found.least.f0, 7);
    EXPECT_EQ(found.greatest.f0, 6);
    // Equal but for rounding: the first row stands for both.
    const std::vector<damage_row> level = {
        {20, 1, 1, 1.0}, {21, 1, 1, 1.0 + 4e-16}, {22, 1, 1, 1.0 - 4e-16}, {23, 1, 1, 1.0}};
    const damage_extremes flat_found = find_damage_extremes(level);
    EXPECT_EQ(flat_found.least.f0, 20);
    EXPECT_EQ(flat_found.greatest.f0, 20);
    const std::vector<damage_row> apart = {{20, 1, 1, 1.0}, {21, 1, 1, 1.0 + 1e-8}};
    EXPECT_EQ(find_damage_extremes(apart).greatest.f0, 21);
    EXPECT_FALSE(find_damage_extremes(std::vector<damage_row>{{5, 0, 0, std::nan("")}}).found);
    EXPECT_FALSE(find_damage_extremes({}).found);
}

TEST(damage_test, share_outside_weighs_each_file_by_its_ratio) {
    const model inside = flat({100, 200}, 1.0);
    const model low = flat({10, 59}, 2.0);     // 50 bins, 10 of them below 20 Hz
    const model last = flat({20, 3000}, 0.5);  // 1,000 of 2,981 bins above 2,000 Hz
    std::vector<stored_psd> rows(3);
    std::vector<double> whole(3);
    const std::vector<double> ratio = {0.5, 0.25, 1.0};
    std::size_t n = 0;
    for (const model* m : {&inside, &low, &last}) {
        whole[n] = store_band(rows[n], *m->grid, m->b, ratio[n]);
        ++n;
    }
    const band output{20, 2000};
    const double outside = 0.25 * 10 * 2.0 + 1.0 * 1000 * 0.5;
    const double all = 0.5 * 101 * 1.0 + 0.25 * 50 * 2.0 + 1.0 * 2981 * 0.5;
    EXPECT_NEAR(share_outside(rows, whole, output), outside / all, 1e-15);
    EXPECT_EQ(share_outside(std::span<const stored_psd>(rows).first(1), whole, output), 0.0);
}

}  // namespace corvadel
