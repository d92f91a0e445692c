// Log-log resampling of one PSD table onto the 1 Hz grid of its band.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "spectrum/psd_table.hpp"

// A grid point whose value came out not greater than 0 (zero, negative or NaN).
// grid_freq is m when a point or segment was found for m, and 0 when none was.
struct grid_warning {
    std::int32_t m;
    double value;
    double grid_freq;
};

// Scratch space of the resampler, reused for every file of a run; only the band's entries
// are written, so nothing needs clearing between files.
struct resample_work {
    std::array<double, max_points> grid_psd;    // indexed by integer frequency, Hz
    std::array<double, max_points> log10_grid;  // log10 m for m < log10_ready
    int log10_ready = 0;                        // the same in every file: computed once
};

// Evaluates every integer frequency m of b (ascending) on the first point i >= 1, in
// table order, with m <= freq[i]: the point's own amp[i] when m == freq[i], otherwise
//   10^(log10 amp[i-1] + slope(i-1) * (log10 m - log10 freq[i-1]))
// with slope(k) = (ln amp[k+1] - ln amp[k]) / (ln freq[k+1] - ln freq[k]).
// A frequency with no such point gets 0.
//
// Reads freq[0 .. last_index] and amp[0 .. last_index]; then overwrites
// amp[band_first .. band_last] with the grid values (freq, last_index untouched).
// Band ends outside 0 .. max_points-1 are clipped. `warnings` is replaced by the grid
// points whose value is not greater than 0, in ascending m. Prints nothing.
void interpolate_psd(psd_table& table, band b, resample_work& work,
                     std::vector<grid_warning>& warnings);
