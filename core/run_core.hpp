// One whole run of the program, from the list's name to the result, as a function: the
// console program, the tests and the tools all call it. It reads its files and writes its
// output through run_files, sends every line of the transcript to a sink as it goes, and
// returns what it found as data.
#pragma once

#include <array>
#include <functional>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_files.hpp"
#include "core/run_result.hpp"
#include "io/prompt_token.hpp"
#include "spectrum/damage.hpp"
#include "spectrum/psd_table.hpp"
#include "spectrum/resample.hpp"
#include "spectrum/store.hpp"
#include "spectrum/tailoring.hpp"

namespace corvadel {

// Entries one batch list may hold.
inline constexpr int max_files = 100;

// How many tables of a list may be worked on before the dialogue reaches them: the one it
// reaches and those after it.
inline constexpr std::size_t tables_in_flight = 4;

// What the work on one table found that the dialogue reports when it reaches the table:
// the resampling warnings, and the moments the checks asked for, by f0 - 1 for f0 = 1 ..
// output_last_hz.
struct table_findings {
    std::vector<grid_warning> warnings;
    std::vector<response_moment> moments;         // of the table's whole band
    std::vector<response_moment> moments_inside;  // of its band cut to 0 .. output_last_hz
    summary_moments moments_at_q;                 // at each summary Q of the FDS synthesis
};

// Every table of a run, once (about 13 MB). Give it static storage where it lives for the
// program's life: that costs no memory until a page is used. Any state may be used for any
// number of runs, one after the other: every stage overwrites what it reads.
struct run_state {
    psd_table table;     // the table of the file being processed, reused per file
    resample_work work;  // the resampler's scratch space, shared by both threads
    psd_grid grid;       // the file's resampled PSD, by Hz
    std::array<stored_psd, max_files> psd_store;  // the files in list order, rows 0 ..
    psd_eq_sums sums;                             // the combination before its final power
    // The damage check's scratch space, one file's moments and the mission's damage, by
    // f0 - 1 for f0 = 1 .. output_last_hz. The sums of each table are made in the memory
    // of its points, which the table has filled (a large one, page by page) and which is
    // not read again once it is resampled: that saves mapping their 1.2 MB anew.
    std::pmr::monotonic_buffer_resource table_memory{table.freq.data(), sizeof(table.freq)};
    damage_work damage{&table_memory};
    std::vector<response_moment> moments;
    std::vector<response_moment> result_moments;  // the equivalent PSD's, for the damage check
    std::vector<damage_sum> mission_damage;
    // The mission's damage with every file's band cut to the output's widest band, 0 ..
    // output_last_hz: what the damage check needs when a file reaches beyond the output.
    std::vector<damage_sum> mission_damage_inside;
    // The same table, grid and scratch space for the second thread, which works on other
    // tables of the list meanwhile.
    psd_table table_ahead;
    psd_grid grid_ahead;
    std::pmr::monotonic_buffer_resource table_ahead_memory{table_ahead.freq.data(),
                                                           sizeof(table_ahead.freq)};
    damage_work damage_ahead{&table_ahead_memory};
    // What was found in the tables in flight: the list's entry n in findings[n %
    // tables_in_flight], whichever thread worked on it.
    std::array<table_findings, tables_in_flight> findings;
    mission_ers mission_extremes;  // the mission's ERS, by f0 - 1
    fds_state fds;                 // the FDS synthesis's, when it is asked for
};

// Receives the transcript, piece by piece, in order.
using transcript_sink = std::function<void(std::string_view)>;

// The answer to the output prompt, asked once the prompt is out.
struct prompt_answer {
    token_status status = token_status::end;
    std::string name;
};
using output_prompt = std::function<prompt_answer()>;

// Runs the list named list_name: opens it, reads, resamples and stores each table,
// combines them, asks for the output's name and writes the result, then the report when
// one is asked for (also after a failure; then it replaces no existing file but an earlier
// report). Two of the run's names that lead to one file (the list, the output, the files
// beside it: file_names.hpp) fail the run at once, and nothing is written, no report
// either. Every message goes to say. state is overwritten.
run_result run_core(run_state& state, const std::string& list_name, const run_settings& settings,
                    run_files& files, const transcript_sink& say, const output_prompt& ask);

// The same with the list's name as a prompt answers it: a name too long to be read fails
// the run (and the report says so, when one is asked for).
run_result run_core(run_state& state, const prompt_answer& list, const run_settings& settings,
                    run_files& files, const transcript_sink& say, const output_prompt& ask);

}  // namespace corvadel
