// Tables and equivalent PSDs for the numerics' tests, made by the program's own resampling
// and combination, as a run forms them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "spectrum/psd_table.hpp"
#include "spectrum/resample.hpp"

namespace corvadel {

// A point of a table: frequency in Hz, PSD.
struct table_point {
    double freq;
    double amp;
};

// points (at least one, at most a table's capacity, frequencies rising) resampled by the
// program's own resampler over b into grid, whose entries outside b are left as they are.
void resample_points(std::span<const table_point> points, band b, psd_grid& grid);

// One table of a mission: its points (frequencies rising) and its time ratio.
struct mission_table {
    std::vector<double> freq;
    std::vector<double> amp;
    double ratio;
};

// The equivalent PSD (b = 4) at 0 .. output_last_hz Hz (output_last_hz + 1 entries) of the
// tables over the band of the last one, which is returned in b: each table resampled,
// stored and combined as a run does, then psd_eq_from_sum.
std::vector<double> equivalent_psd(const std::vector<mission_table>& tables, band& b);

// The shipped examples: NAVMAT P-9492 at 0.25 and the qualification level at 0.75.
std::vector<mission_table> example_mission();

// files tables like bench/make_data.py's: points log-spaced from 1 to 2,000 Hz, a random
// log-log walk of at most 0.01 decade a point from 0.01, equal ratios.
std::vector<mission_table> measured_like_mission(std::uint32_t seed, int files, int points);

}  // namespace corvadel
