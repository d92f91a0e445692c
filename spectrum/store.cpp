#include "spectrum/store.hpp"

#include <algorithm>
#include <cmath>

namespace corvadel {

double store_band(store_row& row, std::span<const double, grid_size_hz> grid, band b) {
    double sum = 0.0;
    for (int k = b.band_first; k <= b.band_last; ++k) {
        sum = sum + grid[k];
    }
    const int copy_last = std::min(b.band_last, psd_eq_bins - 1);
    for (int k = b.band_first; k <= copy_last; ++k) {
        row[k] = grid[k];
    }
    return sum;
}

void accumulate_psd_eq(std::span<double, psd_eq_bins> psd_eq_sum,
                       std::span<const store_row> psd_store, std::span<const double> time_ratio,
                       int count, band b, double fatigue_exponent) {
    std::fill(psd_eq_sum.begin(), psd_eq_sum.end(), 0.0);
    const int first = std::max(b.band_first, 0);
    const int last = std::min(b.band_last, psd_eq_bins - 1);
    if (count <= 0 || first > last) {
        return;
    }
    const double half_exponent = fatigue_exponent / 2.0;
    for (int slot = 1; slot <= count; ++slot) {
        const store_row& row = psd_store[slot];
        const double ratio = time_ratio[slot];
        if (fatigue_exponent == 4.0) {
            for (int k = first; k <= last; ++k) {
                psd_eq_sum[k] = psd_eq_sum[k] + (row[k] * row[k]) * ratio;
            }
        } else {
            for (int k = first; k <= last; ++k) {
                psd_eq_sum[k] = psd_eq_sum[k] + std::pow(row[k], half_exponent) * ratio;
            }
        }
    }
}

}  // namespace corvadel
