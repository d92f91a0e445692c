#include "spectrum/synthesis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "spectrum/resample.hpp"
#include "spectrum/store.hpp"
#include "tests/equivalent_psd.hpp"

namespace corvadel {

namespace {

constexpr double pi = 3.14159265358979323846;

using point = table_point;

// One table as the run holds it: resampled by the program's own resampler over its band.
struct table {
    std::unique_ptr<psd_grid> grid = std::make_unique<psd_grid>();
    band b{0, -1};
};

table resampled(const std::vector<point>& points) {
    table m;
    m.b = {static_cast<std::int32_t>(std::ceil(points.front().freq)),
           static_cast<std::int32_t>(points.back().freq)};
    resample_points(points, m.b, *m.grid);
    return m;
}

struct mission_file {
    const table* psd;
    double ratio;
};

// A mission through the run's stages: the mission's damage at q, the pointwise result over
// the last table's band, and the synthesis from the same damage.
struct mission {
    band output;
    std::vector<damage_sum> damage;  // by f0 - 1
    std::unique_ptr<psd_eq_table> pointwise = std::make_unique<psd_eq_table>();
    std::unique_ptr<psd_eq_table> synthesized = std::make_unique<psd_eq_table>();
    synthesis_outcome outcome;
};

std::vector<damage_sum> mission_damage(const std::vector<mission_file>& files, double q, double b,
                                       damage_work& work) {
    std::vector<damage_sum> damage(output_last_hz, damage_sum{});
    std::vector<response_moment> moments(output_last_hz);
    for (const mission_file& file : files) {
        response_moments(*file.psd->grid, file.psd->b, q, 1, output_last_hz, work, moments);
        add_mission_damage(damage, moments, file.ratio, b);
    }
    return damage;
}

mission run_mission(const std::vector<mission_file>& files, double q, double b,
                    synthesis_limits limits = {}) {
    mission m;
    damage_work work;
    m.damage = mission_damage(files, q, b, work);
    std::vector<stored_psd> rows(files.size());
    for (std::size_t n = 0; n < files.size(); ++n) {
        store_band(rows[n], *files[n].psd->grid, files[n].psd->b, files[n].ratio);
    }
    const band last = files.back().psd->b;
    m.output = {std::max(last.first, 0), std::min(last.last, output_last_hz)};
    auto sums = std::make_unique<psd_eq_sums>();
    form_psd_eq(*sums, rows, last, b, *m.pointwise);
    *m.synthesized = *m.pointwise;
    synthesis_work synthesis;
    m.outcome = synthesize_fds(m.damage, m.output, q, b, work, synthesis, *m.synthesized, limits);
    return m;
}

// The damage ratios of psd against the mission, by f0 - 1 (as the damage check forms them).
std::vector<damage_row> ratios(const mission& m, const psd_eq_table& psd, double q, double b) {
    damage_work work;
    std::vector<response_moment> moments(output_last_hz);
    response_moments(psd, m.output, q, 1, output_last_hz, work, moments);
    return damage_rows(psd, m.output, 1, m.damage, moments, b);
}

// The peaky mission: a flat floor of 0.01 from 20 to 2,000 Hz, each table with a narrow
// peak of 0.9 at one whole Hz, at 180, 200 and 220 Hz, a third of the time each. Pointwise,
// its damage ratio at Q = 10 reaches 1.62 (b = 4) and 3.71 (b = 8) between the peaks.
std::vector<point> peaked(double centre) {
    return {
        {20.0, 0.01}, {centre - 1.0, 0.01}, {centre, 0.9}, {centre + 1.0, 0.01}, {2000.0, 0.01}};
}

double db(double ratio) {
    return 10.0 * std::log10(ratio);
}

// The largest |dB| difference of a against b over f in [from, to].
double largest_db(const psd_eq_table& a, const psd_eq_table& b, int from, int to) {
    double largest = 0.0;
    for (int f = from; f <= to; ++f) {
        largest = std::max(largest, std::fabs(db(a[f] / b[f])));
    }
    return largest;
}

// Moments of a PSD flat at g from `from` to `to` Hz by plain composite Gauss-Legendre on
// pieces no wider than a tenth of the half-power bandwidth near f0 (no closed form, nothing
// of the program's integration).
response_moment dense_flat(double g, double from, double to, double q, double f0) {
    constexpr std::array<double, 4> node = {0.18343464249564980, 0.52553240991632899,
                                            0.79666647741362674, 0.96028985649753623};
    constexpr std::array<double, 4> weight = {0.36268378337836198, 0.31370664587788729,
                                              0.22238103445337447, 0.10122853629037626};
    double m0 = 0.0;
    double m2 = 0.0;
    for (double x = from; x < to;) {
        const double width = std::max(f0 / q, std::fabs(x - f0)) / 10.0;
        const double end = std::min(to, x + width);
        const double c = 0.5 * (x + end);
        const double half = 0.5 * (end - x);
        for (int i = 0; i < 4; ++i) {
            for (const double f : {c - half * node[i], c + half * node[i]}) {
                const double h = f / f0;
                const double v =
                    weight[i] * half * g / ((1.0 - h * h) * (1.0 - h * h) + (h / q) * (h / q));
                m0 += v;
                m2 += v * f * f;
            }
        }
        x = end;
    }
    const double omega = 2.0 * pi * f0;
    return {m0 / std::pow(omega, 4), m2 / std::pow(omega, 4)};
}

TEST(synthesis_test, narrow_band_inversion_gives_back_a_flat_psd) {
    // Over 1 Hz .. 200 kHz the response of a flat PSD is that of the whole axis but for
    // about (1/f0) / (pi Q/2) of M0 below 1 Hz and (f0/199,999) / (pi Q/2) of M2 above the
    // band (the integrands fall as h^0 and h^-2 there).
    for (const double q : {5.0, 10.0, 50.0}) {
        for (const double b : {2.0, 4.0, 8.0}) {
            for (const double f0 : {50.0, 300.0, 1500.0}) {
                SCOPED_TRACE(testing::Message() << "Q " << q << ", b " << b << ", f0 " << f0);
                const response_moment m = dense_flat(0.04, 1.0, 199'999.0, q, f0);
                const double log_d = log_damage_rate(m, b);
                const double cut = (1.0 / f0 + f0 / 199'999.0) / (pi * q / 2.0);
                EXPECT_NEAR(std::exp(narrow_band_log_psd(log_d, f0, q, b)) / 0.04, 1.0, 1.2 * cut);
            }
        }
    }
    // The closed form itself: G = 1 at f0 = 1 Hz, Q = 1, b = 2 does d = 2 M0 Gamma(2) with
    // M0 = pi / (2 (2 pi)^4).
    const double m0 = pi / (2.0 * std::pow(2.0 * pi, 4));
    EXPECT_NEAR(narrow_band_log_psd(std::log(2.0 * m0), 1.0, 1.0, 2.0), 0.0, 1e-14);
}

// A smooth mission comes back as its pointwise result: within 0.5 dB away from the band's
// first and last 10 %, within 1 dB everywhere.
void expect_back_as_pointwise(const mission& m) {
    EXPECT_TRUE(m.outcome.converged)
        << m.outcome.largest_deviation << " at " << m.outcome.largest_at;
    const int first = m.output.first;
    const int last = m.output.last;
    const int tenth = (last - first) / 10;
    EXPECT_LE(largest_db(*m.synthesized, *m.pointwise, first + tenth, last - tenth), 0.5);
    EXPECT_LE(largest_db(*m.synthesized, *m.pointwise, std::max(first, 1), last), 1.0);
}

TEST(synthesis_test, smooth_missions_come_back_as_their_pointwise_result) {
    const table qualification =
        resampled({{20.0, 0.026}, {50.0, 0.16}, {800.0, 0.16}, {2000.0, 0.026}});
    const table flat = resampled({{20.0, 0.04}, {2000.0, 0.04}});
    const table navmat = resampled({{20.0, 0.01}, {80.0, 0.04}, {350.0, 0.04}, {2000.0, 0.007}});
    for (const double q : {5.0, 10.0, 50.0}) {
        for (const double b : {4.0, 8.0}) {
            for (const table* t : {&qualification, &flat, &navmat}) {
                SCOPED_TRACE(testing::Message()
                             << "Q " << q << ", b " << b << ", table from " << (*t->grid)[20]);
                expect_back_as_pointwise(run_mission({{t, 1.0}}, q, b));
                expect_back_as_pointwise(run_mission({{t, 0.25}, {t, 0.75}}, q, b));
            }
        }
    }
}

TEST(synthesis_test, the_peaky_mission_gets_its_damage_and_no_more) {
    const table t180 = resampled(peaked(180.0));
    const table t200 = resampled(peaked(200.0));
    const table t220 = resampled(peaked(220.0));
    const double q = 10.0;
    struct peaky_case {
        double b;
        double pointwise_greatest;  // at least
    };
    for (const peaky_case& c : {peaky_case{4.0, 1.6}, peaky_case{8.0, 3.7}}) {
        SCOPED_TRACE(testing::Message() << "b " << c.b);
        const mission m =
            run_mission({{&t180, 1.0 / 3.0}, {&t200, 1.0 / 3.0}, {&t220, 1.0 / 3.0}}, q, c.b);
        EXPECT_TRUE(m.outcome.converged);
        EXPECT_LE(m.outcome.evaluations, max_synthesis_evaluations);
        EXPECT_GE(find_damage_extremes(ratios(m, *m.pointwise, q, c.b)).greatest.ratio,
                  c.pointwise_greatest);
        // The band away from its first and last half-power bandwidths: 23 .. 1818 Hz.
        EXPECT_EQ(m.outcome.judged.first, 23);
        EXPECT_EQ(m.outcome.judged.last, 1818);
        for (const damage_row& row : ratios(m, *m.synthesized, q, c.b)) {
            if (row.f0 >= 23 && row.f0 <= 1818) {
                ASSERT_GE(row.ratio, 0.97) << row.f0;
                ASSERT_LE(row.ratio, 1.03) << row.f0;
            }
        }
        // The peak at 220 Hz comes out far lower than the pointwise result's.
        EXPECT_LE(db((*m.synthesized)[220] / (*m.pointwise)[220]), -8.0);
    }
}

// A table of random shape: log-spaced points from `from` to `to` Hz with log-uniform
// amplitudes (slopes up to about 20 dB/octave), and now and then a narrow peak.
std::vector<point> random_points(std::mt19937& rng, double from, double to) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int n = 3 + static_cast<int>(unit(rng) * 10);
    std::vector<point> points;
    for (int j = 0; j < n; ++j) {
        const double f = from * std::pow(to / from, static_cast<double>(j) / (n - 1));
        points.push_back({f, std::pow(10.0, -2.5 + 1.0 * unit(rng))});
    }
    if (unit(rng) < 0.6) {
        const double centre = std::round(from + (to - from) * (0.05 + 0.8 * unit(rng)));
        const double width = 1.0 + std::round(unit(rng) * centre / 20.0);
        std::vector<point> with_peak;
        for (const point& p : points) {
            if (p.freq < centre - width || p.freq > centre + width) {
                with_peak.push_back(p);
            }
        }
        with_peak.push_back({centre - width, 3e-3});
        with_peak.push_back({centre, std::pow(10.0, -1.5 + 1.5 * unit(rng))});
        with_peak.push_back({centre + width, 3e-3});
        std::sort(with_peak.begin(), with_peak.end(),
                  [](const point& a, const point& c) { return a.freq < c.freq; });
        points = with_peak;
    }
    return points;
}

// Missions of 1 to 10 random tables (slopes and peaks), b from 2 to 10, Q from 5 to 50.
// With CORVADEL_MISSION_DIR set, a mission that does not converge is written there as
// missionTRIAL.txt for the offline checks in tools/ (fds_reachability.py, fds_best_fit.py,
// fds_local_minimax.py): the line "Q b first last judged_first judged_last", then "f0 ln(D)
// G_synthesized G_pointwise" for f0 = 1 .. 2000.
void write_mission(const mission& m, double q, double b, int trial) {
    const char* dir = std::getenv("CORVADEL_MISSION_DIR");
    if (dir == nullptr) {
        return;
    }
    const std::string path = std::string(dir) + "/mission" + std::to_string(trial) + ".txt";
    std::FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr) << path;
    std::fprintf(out, "%.17g %.17g %d %d %d %d\n", q, b, m.output.first, m.output.last,
                 m.outcome.judged.first, m.outcome.judged.last);
    for (int f0 = 1; f0 <= output_last_hz; ++f0) {
        std::fprintf(out, "%d %.17g %.17g %.17g\n", f0, log_of(m.damage[f0 - 1]),
                     (*m.synthesized)[f0], (*m.pointwise)[f0]);
    }
    std::fclose(out);
}

// Every outcome states the largest deviation the damage check then shows, and where the
// tolerance is missed. Up to b = 5.5 every one of them converges, and 20 of the 24 in all
// (two of them only with the settling steps, b = 6.6 and 6.9, with steep-sided peaks
// beside notches). The four others (b from 5.9 to 9.96) miss between tables that peak in
// different places, where the mission asks for less damage than the peaks give an
// oscillator between them; the plain fixed point, given 400 evaluations, misses them by
// more, and a search without a budget in a simpler model of G (tools/fds_best_fit.py) ends
// close to where the program does. The outcome says so.
TEST(synthesis_test, generated_missions_converge_or_say_where_not) {
    std::mt19937 rng(28);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int converged = 0;
    for (int trial = 0; trial < 24; ++trial) {
        const int count = 1 + static_cast<int>(unit(rng) * 10);
        const double b = 2.0 + 8.0 * unit(rng);
        const double q = 5.0 * std::pow(10.0, unit(rng));
        std::vector<table> tables;
        std::vector<mission_file> files;
        for (int n = 0; n < count; ++n) {
            tables.push_back(resampled(random_points(rng, 20.0, 2000.0)));
        }
        for (const table& t : tables) {
            files.push_back({&t, unit(rng)});
        }
        SCOPED_TRACE(testing::Message()
                     << "trial " << trial << ": " << count << " tables, b " << b << ", Q " << q);
        const mission m = run_mission(files, q, b);
        const synthesis_outcome& o = m.outcome;
        EXPECT_LE(o.evaluations, max_synthesis_evaluations + synthesis_settle_evaluations);
        if (b <= 5.5) {
            EXPECT_TRUE(o.converged) << o.largest_deviation << " at " << o.largest_at << " Hz";
        }
        converged += o.converged ? 1 : 0;
        double largest = 0.0;
        band beyond{0, -1};
        for (const damage_row& row : ratios(m, *m.synthesized, q, b)) {
            if (row.f0 < o.judged.first || row.f0 > o.judged.last) {
                continue;
            }
            const double deviation = std::fabs(row.ratio - 1.0);
            largest = std::max(largest, deviation);
            if (deviation > synthesis_tolerance) {
                beyond.first = beyond.first > beyond.last ? row.f0 : beyond.first;
                beyond.last = row.f0;
            }
        }
        if (!o.converged) {
            write_mission(m, q, b, trial);
        }
        EXPECT_NEAR(o.largest_deviation, largest, 1e-9 * (1.0 + largest));
        EXPECT_EQ(o.converged, largest <= synthesis_tolerance);
        EXPECT_EQ(o.beyond.first, beyond.first);
        EXPECT_EQ(o.beyond.last, beyond.last);
    }
    EXPECT_GE(converged, 20);
}

// Why the acceleration: on the peaky mission at b = 8 the plain fixed point G <- G (D /
// d_G)^(2/b) is still off by more than 4 % after 60 evaluations; the accelerated one is
// within 1 % in fewer.
TEST(synthesis_test, the_acceleration_beats_the_plain_fixed_point) {
    const table t180 = resampled(peaked(180.0));
    const table t200 = resampled(peaked(200.0));
    const table t220 = resampled(peaked(220.0));
    const std::vector<mission_file> files = {
        {&t180, 1.0 / 3.0}, {&t200, 1.0 / 3.0}, {&t220, 1.0 / 3.0}};
    const mission plain = run_mission(files, 10.0, 8.0, {0, 60, 0, 0});
    const mission accelerated = run_mission(files, 10.0, 8.0);
    EXPECT_GT(plain.outcome.largest_deviation, 0.04);
    EXPECT_TRUE(accelerated.outcome.converged);
    EXPECT_LT(accelerated.outcome.evaluations, max_synthesis_evaluations);
}

// A mission with no damage (all its ratios 0) cannot be synthesised: nothing is written.
TEST(synthesis_test, a_mission_without_damage_leaves_the_psd_alone) {
    const table flat = resampled({{20.0, 0.04}, {2000.0, 0.04}});
    const mission m = run_mission({{&flat, 0.0}}, 10.0, 4.0);
    EXPECT_FALSE(m.outcome.possible);
    EXPECT_EQ(m.outcome.evaluations, 0);
    for (int f = 0; f <= output_last_hz; ++f) {
        ASSERT_EQ((*m.synthesized)[f], (*m.pointwise)[f]) << f;
    }
}

}  // namespace

}  // namespace corvadel
