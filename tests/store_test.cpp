#include "spectrum/store.hpp"

#include "spectrum/resample.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace corvadel {

namespace {

constexpr int files = 4;

struct store_tables {
    std::unique_ptr<psd_grid> amp = std::make_unique<psd_grid>();
    std::vector<store_row> psd_store = std::vector<store_row>(files + 1);
    std::vector<double> time_ratio = std::vector<double>(files + 1);
    std::unique_ptr<std::array<double, psd_eq_bins>> psd_eq_sum =
        std::make_unique<std::array<double, psd_eq_bins>>();
};

// Stores value(k) over b as the file in slot, with its ratio.
double store_file(store_tables& t, int slot, band b, double ratio, double (*value)(int)) {
    for (int k = b.band_first; k <= b.band_last; ++k) {
        (*t.amp)[k] = value(k);
    }
    t.time_ratio[slot] = ratio;
    return store_band(t.psd_store[slot], *t.amp, b);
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

void accumulate(store_tables& t, int count, band b) {
    accumulate_psd_eq(*t.psd_eq_sum, t.psd_store, t.time_ratio, count, b);
}

}  // namespace

TEST(store_test, stores_the_band_and_sums_it_in_order) {
    store_tables t;
    const band b{20, 2000};
    const double sum = store_file(t, 1, b, 1.0, rising);
    double expected = 0.0;
    for (int k = 20; k <= 2000; ++k) {
        expected = expected + rising(k);
    }
    EXPECT_EQ(sum, expected);
    EXPECT_EQ(t.psd_store[1][19], 0.0);
    EXPECT_EQ(t.psd_store[1][20], rising(20));
    EXPECT_EQ(t.psd_store[1][2000], rising(2000));
    EXPECT_EQ(t.psd_store[1][2001], 0.0);
    EXPECT_EQ(store_band(t.psd_store[2], *t.amp, band{30, 29}), 0.0);
}

TEST(store_test, sums_beyond_the_kept_columns) {
    store_tables t;
    const band b{9990, grid_size_hz - 1};
    const double sum = store_file(t, 1, b, 1.0, falling);
    double expected = 0.0;
    for (int k = b.band_first; k <= b.band_last; ++k) {
        expected = expected + falling(k);
    }
    EXPECT_EQ(sum, expected);
    EXPECT_EQ(t.psd_store[1][psd_eq_bins - 1], falling(psd_eq_bins - 1));
}

TEST(store_test, weighs_squares_by_time_ratio) {
    const band b{10, 3000};
    // Values and ratios that binary fractions hold exactly, so every sum is exact.
    struct mix {
        double ratio_1;  // of a file that holds 0.5 everywhere
        double ratio_2;  // of a file that holds 0.25 everywhere
        double sum;      // psd_eq_sum worked out by hand
    };
    for (const mix& m : {mix{1.0, 0.0, 0.25}, mix{0.5, 0.5, 0.15625}, mix{4.0, 0.0, 1.0},
                         mix{0.25, 0.75, 0.109375}, mix{0.0, 0.0, 0.0}}) {
        store_tables t;
        store_file(t, 1, b, m.ratio_1, half);
        store_file(t, 2, b, m.ratio_2, quarter);
        accumulate(t, 2, b);
        for (int k = 10; k <= 3000; ++k) {
            ASSERT_EQ((*t.psd_eq_sum)[k], m.sum) << k;
        }
        EXPECT_EQ((*t.psd_eq_sum)[9], 0.0);
        EXPECT_EQ((*t.psd_eq_sum)[3001], 0.0);
    }
    // Equal files at half the time each give the file back; ratio 4 doubles it.
    for (const auto& [r1, r2, scale] : {std::array{0.5, 0.5, 1.0}, std::array{4.0, 0.0, 2.0}}) {
        store_tables t;
        store_file(t, 1, b, r1, rising);
        store_file(t, 2, b, r2, rising);
        accumulate(t, 2, b);
        for (int k = 10; k <= 3000; ++k) {
            EXPECT_NEAR(std::sqrt((*t.psd_eq_sum)[k]), scale * rising(k), 1e-15) << k;
        }
    }
}

// Other fatigue exponents: (sum of ratio * PSD^(b/2))^(2/b), on values whose powers binary
// fractions hold exactly.
TEST(store_test, other_fatigue_exponents) {
    const band b{10, 20};
    struct mix {
        double exponent;
        double sum;     // 0.25 * 0.5^(b/2) + 0.75 * 0.25^(b/2), by hand
        double psd_eq;  // sum^(2/b)
    };
    for (const mix& m : {mix{8.0, 0.25 * 0.0625 + 0.75 * 0.00390625, 0.0}, mix{2.0, 0.3125, 0.3125},
                         mix{4.0, 0.109375, std::sqrt(0.109375)}}) {
        store_tables t;
        store_file(t, 1, b, 0.25, half);
        store_file(t, 2, b, 0.75, quarter);
        accumulate_psd_eq(*t.psd_eq_sum, t.psd_store, t.time_ratio, 2, b, m.exponent);
        EXPECT_EQ((*t.psd_eq_sum)[15], m.sum) << m.exponent;
        if (m.psd_eq > 0) {
            EXPECT_EQ(psd_eq_from_sum((*t.psd_eq_sum)[15], m.exponent), m.psd_eq);
        }
    }
    // A single file comes back unchanged whatever the exponent.
    for (const double exponent : {3.0, 5.5, 12.0}) {
        store_tables t;
        store_file(t, 1, b, 1.0, half);
        accumulate_psd_eq(*t.psd_eq_sum, t.psd_store, t.time_ratio, 1, b, exponent);
        EXPECT_NEAR(psd_eq_from_sum((*t.psd_eq_sum)[15], exponent), 0.5, 1e-15) << exponent;
    }
    EXPECT_TRUE(std::isnan(psd_eq_from_sum(-1.0, 8.0)));
}

TEST(store_test, uses_the_last_files_band_for_every_row) {
    store_tables t;
    store_file(t, 1, band{10, 2000}, 1.0, rising);
    store_file(t, 2, band{20, 500}, 1.0, falling);
    accumulate(t, 2, band{20, 500});
    EXPECT_EQ((*t.psd_eq_sum)[19], 0.0);
    EXPECT_EQ((*t.psd_eq_sum)[501], 0.0);
    EXPECT_EQ((*t.psd_eq_sum)[20], rising(20) * rising(20) + falling(20) * falling(20));

    // A wider last band: the narrower first file gives 0 outside its own band.
    store_tables w;
    store_file(w, 1, band{100, 200}, 1.0, rising);
    store_file(w, 2, band{50, 300}, 1.0, falling);
    accumulate(w, 2, band{50, 300});
    EXPECT_EQ((*w.psd_eq_sum)[60], falling(60) * falling(60));
}

TEST(store_test, accumulation_stays_inside_the_bins) {
    store_tables t;
    store_file(t, 1, band{9000, 150000}, 1.0, falling);
    (*t.psd_eq_sum).fill(7.0);
    accumulate(t, 1, band{9000, 150000});
    EXPECT_EQ((*t.psd_eq_sum)[8999], 0.0);
    EXPECT_EQ((*t.psd_eq_sum)[psd_eq_bins - 1],
              falling(psd_eq_bins - 1) * falling(psd_eq_bins - 1));

    // No files, or an empty band: everything cleared, nothing added.
    (*t.psd_eq_sum).fill(7.0);
    accumulate(t, 0, band{9000, 9999});
    EXPECT_EQ((*t.psd_eq_sum)[9500], 0.0);
    (*t.psd_eq_sum).fill(7.0);
    accumulate(t, 1, band{9500, 9499});
    EXPECT_EQ((*t.psd_eq_sum)[9500], 0.0);
}

TEST(store_test, a_negative_ratio_can_make_the_sum_negative) {
    store_tables t;
    store_file(t, 1, band{10, 20}, -1.0, rising);
    accumulate(t, 1, band{10, 20});
    EXPECT_LT((*t.psd_eq_sum)[15], 0.0);
    EXPECT_TRUE(std::isnan(std::sqrt((*t.psd_eq_sum)[15])));
}

}  // namespace corvadel
