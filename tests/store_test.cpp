#include "spectrum/store.hpp"

#include "spectrum/resample.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <vector>

namespace corvadel {

namespace {

constexpr int files = 4;

struct store_tables {
    std::unique_ptr<psd_grid> grid = std::make_unique<psd_grid>();
    std::vector<stored_psd> psd_store = std::vector<stored_psd>(files);
    std::unique_ptr<psd_eq_sums> sums = std::make_unique<psd_eq_sums>();
    std::unique_ptr<psd_eq_table> psd_eq = std::make_unique<psd_eq_table>();
};

// Stores value(k) over b as file n, with its ratio; returns store_band's sum.
double store_file(store_tables& t, int n, band b, double ratio, double (*value)(int)) {
    for (int k = b.first; k <= b.last; ++k) {
        (*t.grid)[k] = value(k);
    }
    return store_band(t.psd_store[n], *t.grid, b, ratio);
}

// Combines the first count files over b; the equivalent PSD by Hz is in *t.psd_eq.
void combine(store_tables& t, int count, band b, double fatigue_exponent = 4.0) {
    form_psd_eq(*t.sums, std::span<const stored_psd>(t.psd_store.data(), count), b,
                fatigue_exponent, *t.psd_eq);
}

double rising(int k) {
    return 1e-3 * k;
}
double falling(int k) {
    return 5.0 / k;
}
double half(int) {
    return 0.5;
}
double quarter(int) {
    return 0.25;
}
double thousandth(int) {
    return 0.001;
}

}  // namespace

TEST(store_test, stores_the_band_and_sums_it_in_order) {
    store_tables t;
    const band b{20, 1500};
    const double sum = store_file(t, 0, b, 0.25, rising);
    double expected = 0.0;
    for (int k = 20; k <= 1500; ++k) {
        expected = expected + rising(k);
    }
    EXPECT_EQ(sum, expected);
    EXPECT_EQ(t.psd_store[0].psd[19], 0.0);
    EXPECT_EQ(t.psd_store[0].psd[20], rising(20));
    EXPECT_EQ(t.psd_store[0].psd[1500], rising(1500));
    EXPECT_EQ(t.psd_store[0].psd[1501], 0.0);
    EXPECT_EQ(t.psd_store[0].time_ratio, 0.25);
    EXPECT_EQ(t.psd_store[0].file_band.first, 20);
    EXPECT_EQ(t.psd_store[0].file_band.last, 1500);
    EXPECT_EQ(store_file(t, 1, band{30, 29}, 1.0, rising), 0.0);
}

TEST(store_test, sums_beyond_the_kept_columns) {
    store_tables t;
    const band b{1990, grid_size_hz - 1};
    const double sum = store_file(t, 0, b, 1.0, falling);
    double expected = 0.0;
    for (int k = b.first; k <= b.last; ++k) {
        expected = expected + falling(k);
    }
    EXPECT_EQ(sum, expected);
    EXPECT_EQ(t.psd_store[0].psd[psd_eq_bins - 1], falling(psd_eq_bins - 1));
}

// A row that held another file before holds only the new one: nothing depends on memory
// that starts zeroed.
TEST(store_test, a_row_is_written_whole) {
    for (const band b :
         {band{100, 200}, band{30, 29}, band{1990, 2500}, band{12000, 15000}, band{0, 0}}) {
        store_tables t;
        t.psd_store[0].psd.fill(7.0);
        store_file(t, 0, b, 1.0, half);
        for (int k = 0; k < psd_eq_bins; ++k) {
            const bool inside = k >= b.first && k <= b.last;
            ASSERT_EQ(t.psd_store[0].psd[k], inside ? 0.5 : 0.0) << b.first << " " << k;
        }
    }
}

// Values and ratios that binary fractions hold exactly, so every sum is exact; for each
// fatigue exponent, 0.25 * 0.5^(b/2) + 0.75 * 0.25^(b/2) and its power 2/b worked by hand.
TEST(store_test, weighs_powers_by_time_ratio) {
    const band b{10, 3000};
    struct mix {
        double exponent;
        double ratio_1;  // of a file that holds 0.5 everywhere
        double ratio_2;  // of a file that holds 0.25 everywhere
        double psd_eq;
    };
    for (const mix& m : {mix{4.0, 1.0, 0.0, 0.5}, mix{4.0, 0.5, 0.5, std::sqrt(0.15625)},
                         mix{4.0, 4.0, 0.0, 1.0}, mix{4.0, 0.25, 0.75, std::sqrt(0.109375)},
                         mix{4.0, 0.0, 0.0, 0.0}, mix{2.0, 0.25, 0.75, 0.3125},
                         mix{8.0, 0.25, 0.75, 0.5 * std::pow(0.25 + 0.75 * 0.0625, 0.25)}}) {
        store_tables t;
        store_file(t, 0, b, m.ratio_1, half);
        store_file(t, 1, b, m.ratio_2, quarter);
        combine(t, 2, b, m.exponent);
        for (int k = 10; k <= 2000; ++k) {
            ASSERT_EQ((*t.psd_eq)[k], m.psd_eq) << m.exponent << " " << k;
        }
        EXPECT_EQ((*t.psd_eq)[9], 0.0);
    }
    // Equal files at half the time each give the file back; ratio 4 doubles it; one file
    // comes back whatever the exponent.
    struct same {
        double exponent;
        double r1;
        double r2;
        double scale;
    };
    for (const same& s :
         {same{4.0, 0.5, 0.5, 1.0}, same{4.0, 4.0, 0.0, 2.0}, same{3.0, 1.0, 0.0, 1.0},
          same{5.5, 0.5, 0.5, 1.0}, same{12.0, 1.0, 0.0, 1.0}}) {
        store_tables t;
        store_file(t, 0, b, s.r1, rising);
        store_file(t, 1, b, s.r2, rising);
        combine(t, 2, b, s.exponent);
        for (int k = 10; k <= 2000; ++k) {
            EXPECT_NEAR((*t.psd_eq)[k], s.scale * rising(k), 1e-15) << s.exponent << " " << k;
        }
    }
}

// The powers of small values underflow and those of large ones overflow for a large
// exponent: the sum is formed relative to the largest value, so the result stays sound.
TEST(store_test, large_exponents_neither_underflow_nor_overflow) {
    const band b{10, 20};
    for (const double exponent : {1.0, 100.0, 400.0, 600.0}) {
        for (double (*const value)(int) : {thousandth, +[](int) { return 1e30; }}) {
            store_tables t;
            store_file(t, 0, b, 0.5, value);
            store_file(t, 1, b, 0.5, value);
            combine(t, 2, b, exponent);
            EXPECT_NEAR((*t.psd_eq)[15] / value(15), 1.0, 1e-14) << exponent;
        }
        // A much smaller second file counts for nothing but does not spoil the sum.
        store_tables t;
        store_file(t, 0, b, 1.0, thousandth);
        store_file(
            t, 1, b, 1.0, +[](int) { return 1e-200; });
        combine(t, 2, b, exponent);
        EXPECT_EQ((*t.psd_eq)[15], 0.001) << exponent;
    }
}

// At b = 4 the plain formula stands wherever its squares stay normal doubles; where they
// would not, the frequency is evaluated scaled, which a closed form checks: one file comes
// back unchanged, and two give s * sqrt(0.5 + 0.5 (v / s)^2).
TEST(store_test, b4_squares_beyond_the_doubles_are_scaled) {
    const band b{10, 20};
    for (double (*const value)(int) :
         {+[](int) { return 1e-200; }, +[](int) { return 1e300; }, +[](int) { return 4.9e-324; },
          +[](int k) { return std::pow(10.0, -30.0 * k); }}) {
        store_tables t;
        store_file(t, 0, b, 1.0, value);
        combine(t, 1, b);
        for (int k = b.first; k <= b.last; ++k) {
            EXPECT_EQ((*t.psd_eq)[k], value(k)) << k;
        }
    }
    store_tables t;
    store_file(
        t, 0, b, 0.5, +[](int) { return 1e-200; });
    store_file(
        t, 1, b, 0.5, +[](int) { return 1e-201; });
    combine(t, 2, b);
    EXPECT_NEAR((*t.psd_eq)[15] / 1e-200, std::sqrt(0.5 + 0.5 * 0.01), 1e-15);
    // Ordinary values: the plain formula to the last bit.
    store_tables plain;
    store_file(plain, 0, b, 0.3, rising);
    store_file(plain, 1, b, 0.7, falling);
    combine(plain, 2, b);
    for (int k = b.first; k <= b.last; ++k) {
        EXPECT_EQ((*plain.psd_eq)[k],
                  std::sqrt(0.0 + (rising(k) * rising(k)) * 0.3 + (falling(k) * falling(k)) * 0.7));
    }
}

// A file of time ratio 0 adds nothing, whatever its values: the result is bit for bit that
// of the list without it, at every b and for values on both sides of the doubles' range.
// (Its 1e10 once set the scale of a frequency evaluated scaled, and a 1e-300 beside it
// vanished: 1,788 of 1,981 rows of a real run lost.)
TEST(store_test, a_file_of_ratio_0_changes_nothing) {
    const band b{10, 20};
    for (const double exponent : {4.0, 3.0, 6.0, 12.0}) {
        for (double (*const value)(int) :
             {rising, +[](int) { return 1e-300; }, +[](int k) { return std::pow(10.0, -20.0 * k); },
              +[](int) { return 1e200; }}) {
            for (double (*const idle)(int) :
                 {+[](int) { return 1e10; }, +[](int) { return 1e-310; }, half}) {
                SCOPED_TRACE(testing::Message() << "b " << exponent << ", value at 15 Hz "
                                                << value(15) << ", idle file " << idle(15));
                store_tables alone;
                store_file(alone, 0, b, 0.75, value);
                combine(alone, 1, b, exponent);
                store_tables with_idle;
                store_file(with_idle, 0, b, 0.0, idle);
                store_file(with_idle, 1, b, 0.75, value);
                store_file(with_idle, 2, b, 0.0, idle);
                combine(with_idle, 3, b, exponent);
                for (int k = b.first; k <= b.last; ++k) {
                    ASSERT_EQ((*with_idle.psd_eq)[k], (*alone.psd_eq)[k]) << k;
                }
            }
        }
    }
}

TEST(store_test, uses_the_last_files_band_for_every_row) {
    store_tables t;
    store_file(t, 0, band{10, 2000}, 1.0, rising);
    store_file(t, 1, band{20, 500}, 1.0, falling);
    combine(t, 2, band{20, 500});
    EXPECT_EQ(t.sums->psd_eq_sum[19], 0.0);
    EXPECT_EQ(t.sums->psd_eq_sum[501], 0.0);
    EXPECT_EQ(t.sums->psd_eq_sum[20], rising(20) * rising(20) + falling(20) * falling(20));

    // A wider last band: the narrower first file gives 0 outside its own band.
    store_tables w;
    store_file(w, 0, band{100, 200}, 1.0, rising);
    store_file(w, 1, band{50, 300}, 1.0, falling);
    combine(w, 2, band{50, 300});
    EXPECT_EQ(w.sums->psd_eq_sum[60], falling(60) * falling(60));
}

TEST(store_test, accumulation_stays_inside_the_bins) {
    store_tables t;
    store_file(t, 0, band{1900, 150000}, 1.0, falling);
    t.sums->psd_eq_sum.fill(7.0);
    combine(t, 1, band{1900, 150000});
    EXPECT_EQ(t.sums->psd_eq_sum[1899], 0.0);
    EXPECT_EQ(t.sums->psd_eq_sum[psd_eq_bins - 1],
              falling(psd_eq_bins - 1) * falling(psd_eq_bins - 1));

    // No files, or an empty band: everything cleared, nothing added.
    t.sums->psd_eq_sum.fill(7.0);
    combine(t, 0, band{1900, 1999});
    EXPECT_EQ(t.sums->psd_eq_sum[1950], 0.0);
    t.sums->psd_eq_sum.fill(7.0);
    combine(t, 1, band{1950, 1949});
    EXPECT_EQ(t.sums->psd_eq_sum[1950], 0.0);
}

TEST(store_test, a_negative_ratio_gives_nan) {
    for (const double exponent : {4.0, 8.0}) {
        store_tables t;
        store_file(t, 0, band{10, 20}, -1.0, rising);
        combine(t, 1, band{10, 20}, exponent);
        EXPECT_LT(t.sums->psd_eq_sum[15], 0.0);
        EXPECT_TRUE(std::isnan((*t.psd_eq)[15])) << exponent;
    }
}

TEST(store_test, the_total_is_the_plain_sum_nan_included) {
    store_tables t;
    t.psd_eq->fill(0.0);
    (*t.psd_eq)[3] = 0.5;
    (*t.psd_eq)[2000] = 0.25;
    EXPECT_EQ(psd_eq_total(*t.psd_eq), 0.75);
    (*t.psd_eq)[7] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(psd_eq_total(*t.psd_eq)));
}

}  // namespace corvadel
