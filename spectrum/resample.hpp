// Log-log resampling of one PSD table onto the 1 Hz grid of its band.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "spectrum/psd_table.hpp"

namespace corvadel {

// A grid point whose value came out not greater than 0 (zero, negative or NaN).
// grid_freq is m when a point or segment was found for m, and 0 when none was.
struct grid_warning {
    std::int32_t m;
    double value;
    double grid_freq;
};

// The resampled PSD of one table: entry m is the value at m Hz, 0 <= m < grid_size_hz.
// Only the entries of the current band are meaningful.
using psd_grid = std::array<double, grid_size_hz>;

// Scratch space of the resampler, reused for every file of a run. Two threads may resample
// with one work at the same time: the table of logarithms only grows, under a lock, and an
// entry is read only once it is made.
struct resample_work {
    std::array<double, grid_size_hz> log10_grid;  // log10 m, valid for m < log10_ready
    std::atomic<int> log10_ready{0};              // the same in every file: computed once
    std::mutex growing;                           // held while log10_grid grows
};

// Evaluates every integer frequency m of b (ascending) on the first point i >= 1, in
// table order, with m <= freq[i]: the point's own amp[i] when m == freq[i], otherwise
//   10^(log10 amp[i-1] + slope(i-1) * (log10 m - log10 freq[i-1]))
// with slope(k) = (ln amp[k+1] - ln amp[k]) / (ln freq[k+1] - ln freq[k]).
// A frequency with no such point gets 0.
//
// Reads freq[0 .. last_index] and amp[0 .. last_index]; writes grid[b.first .. b.last]
// and nothing else of grid. Band ends outside 0 .. grid_size_hz-1 are clipped.
// `warnings` is replaced by the grid points whose value is not greater than 0, in
// ascending m. Prints nothing.
void interpolate_psd(const psd_table& table, band b, resample_work& work, psd_grid& grid,
                     std::vector<grid_warning>& warnings);

}  // namespace corvadel
