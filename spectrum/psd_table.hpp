// Plain tables shared by the readers, the numerics and the run driver.
#pragma once

#include <array>
#include <cstdint>

namespace corvadel {

// Points one table holds; a longer file is read up to this many points.
inline constexpr int max_points = 200'000;
// Integer frequencies 0 .. grid_size_hz-1 Hz can be resampled. A table's band must lie
// there: the table reader refuses first or last frequencies outside (-1, grid_size_hz).
inline constexpr int grid_size_hz = 200'000;
// The equivalent PSD is written and judged over 0 .. output_last_hz Hz.
inline constexpr int output_last_hz = 2'000;
// Integer frequencies 0 .. psd_eq_bins-1 Hz take part in the combination: those of the
// output. A stored row keeps only these columns: nothing above them is read once a file's
// rms is known.
inline constexpr int psd_eq_bins = output_last_hz + 1;

// One PSD as read from a file, indexed by point: points 0 .. last_index are valid
// (last_index is -1 for a file with no points).
struct psd_table {
    std::array<double, max_points> freq;  // Hz, in file order
    std::array<double, max_points> amp;   // PSD units of the input, never converted
    std::int32_t last_index = -1;
};

// Integer frequencies (Hz) of the most recently read table. An empty band has
// first > last. A band handed to the numerics lies within 0 .. grid_size_hz-1.
struct band {
    std::int32_t first = 0;
    std::int32_t last = -1;
};

// One row of the spectrum store: grid values at 0 .. psd_eq_bins-1 Hz.
using store_row = std::array<double, psd_eq_bins>;

// One file in the spectrum store: its resampled PSD, its time ratio and its band.
struct stored_psd {
    store_row psd;  // 0 outside file_band
    double time_ratio = 0.0;
    band file_band;
};

// The equivalent PSD at 0 .. output_last_hz Hz, by Hz.
using psd_eq_table = std::array<double, psd_eq_bins>;

}  // namespace corvadel
