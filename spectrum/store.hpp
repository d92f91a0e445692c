// The spectrum store and the time-weighted equivalent PSD.
#pragma once

#include <span>

#include "spectrum/psd_table.hpp"

namespace corvadel {

// Copies grid[band_first .. band_last] (values at those Hz) into row, columns within
// 0 .. psd_eq_bins-1 only (the row's other columns are left as they are), and returns the
// plain ascending sum of grid over the whole band: the file's mean square over 1 Hz bins.
// An empty band copies nothing and returns 0. The band must lie within 0 .. grid_size_hz-1.
double store_band(store_row& row, std::span<const double, grid_size_hz> grid, band b);

// psd_eq_sum[k] = sum over slot = 1 .. count of (psd_store[slot][k]^2) * time_ratio[slot],
// for k in b clipped to 0 .. psd_eq_bins-1; every other entry is 0. All psd_eq_bins
// entries are overwritten. psd_store and time_ratio are indexed by slot (1-based; entry 0
// is unused) and must hold at least count + 1 entries.
void accumulate_psd_eq(std::span<double, psd_eq_bins> psd_eq_sum,
                       std::span<const store_row> psd_store, std::span<const double> time_ratio,
                       int count, band b);

}  // namespace corvadel
