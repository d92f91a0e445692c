// The whole dialogue of one run, from the banner to the final key press.
#pragma once

#include <array>
#include <vector>

#include "app/options.hpp"
#include "spectrum/psd_table.hpp"
#include "spectrum/resample.hpp"

namespace corvadel {

// Entries one batch list may hold (list positions 1 to max_files).
inline constexpr int max_files = 100;

// Every table of a run, once (about 15 MB). Give it static storage: that starts zeroed
// and costs no memory until a page is used, so a short run never touches the large
// tables' far ends.
struct run_state {
    psd_table table;     // the table of the file being processed, reused per file
    resample_work work;  // the resampler's scratch space
    psd_grid grid;       // the file's resampled PSD, by Hz
    band current_band;   // the band of the file read last
    std::array<band, max_files + 1> file_band;       // by slot, 1-based; entry 0 unused
    std::array<store_row, max_files + 1> psd_store;  // by slot, 1-based; row 0 unused
    std::array<double, max_files + 1> time_ratio;    // by slot, 1-based; entry 0 unused
    std::array<double, psd_eq_bins> psd_eq_sum;      // by Hz
    std::vector<grid_warning> warnings;              // the file's resampling warnings
};

// Reads the prompts' answers from standard input, unless given names answer them, writes
// the transcript to standard output, and returns the process's exit status: 0 for a run
// that writes its result, 1 for every failure (the failure's message has been printed by
// then). The run ends with a key wait only where its transcript is read at a terminal or
// console (platform::end_wait_of_run); with both names given the run is unattended: no
// key wait. state must be fresh (zeroed) and is used for one run only.
int run_corvadel(run_state& state, const options& given);

}  // namespace corvadel
