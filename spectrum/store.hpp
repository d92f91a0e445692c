// The spectrum store and the time-weighted equivalent PSD.
#pragma once

#include <cmath>
#include <span>

#include "spectrum/psd_table.hpp"

namespace corvadel {

// Copies grid[band_first .. band_last] (values at those Hz) into row, columns within
// 0 .. psd_eq_bins-1 only (the row's other columns are left as they are), and returns the
// plain ascending sum of grid over the whole band: the file's mean square over 1 Hz bins.
// An empty band copies nothing and returns 0. The band must lie within 0 .. grid_size_hz-1.
double store_band(store_row& row, std::span<const double, grid_size_hz> grid, band b);

// The S-N fatigue exponent b of the combination unless the user chooses another: the
// equivalent PSD is (sum of ratio * PSD^(b/2))^(2/b), for b = 4 sqrt(sum of ratio * PSD^2).
inline constexpr double default_fatigue_exponent = 4.0;

// psd_eq_sum[k] = sum over slot = 1 .. count of (psd_store[slot][k]^(b/2)) * time_ratio[slot],
// for k in band clipped to 0 .. psd_eq_bins-1; every other entry is 0. With b = 4 the power
// is the square psd_store[slot][k] * psd_store[slot][k]. All psd_eq_bins entries are
// overwritten. psd_store and time_ratio are indexed by slot (1-based; entry 0 is unused)
// and must hold at least count + 1 entries. b must be finite and greater than 0.
void accumulate_psd_eq(std::span<double, psd_eq_bins> psd_eq_sum,
                       std::span<const store_row> psd_store, std::span<const double> time_ratio,
                       int count, band b, double fatigue_exponent = default_fatigue_exponent);

// The equivalent PSD at one frequency from its entry of psd_eq_sum: sum^(2/b), which for
// b = 4 is sqrt(sum). NaN for a negative sum.
inline double psd_eq_from_sum(double sum, double fatigue_exponent = default_fatigue_exponent) {
    return fatigue_exponent == 4.0 ? std::sqrt(sum) : std::pow(sum, 2.0 / fatigue_exponent);
}

}  // namespace corvadel
