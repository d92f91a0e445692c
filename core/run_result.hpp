// What a run is asked to compute and what it gives back, as data: the settings, the
// warnings and the results of each stage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fds_synthesis.hpp"
#include "spectrum/breakpoints.hpp"
#include "spectrum/damage.hpp"
#include "spectrum/psd_table.hpp"
#include "spectrum/store.hpp"
#include "spectrum/tailoring.hpp"

namespace corvadel {

// The exit status of a run that wrote its result but printed a warning: a script never
// takes a partial result for the whole.
inline constexpr int written_with_warnings = 3;

// The transcript's last line when the run ends asking for a key press.
inline constexpr std::string_view key_wait_line = "\n Press any key to exit.\n\n";

// The band the equivalent PSD is formed over, within 0 .. output_last_hz: the last
// table's, or from the lowest first to the highest last frequency of all tables (each
// table counting 0 outside its own band).
enum class band_mode { last, all };

// The test report page (HTML) and the main chart (SVG): their files, empty for none, and
// what they show besides the run's figures.
struct page_settings {
    std::string html_name;
    std::string svg_name;
    std::string title;  // empty: named after the list
    std::string units;  // the tables' unit, for labels only; empty: none named
    std::string date;   // the page's date line as the caller words it
};

// What a run computes beyond the files themselves, and what else it writes.
struct run_settings {
    double fatigue_exponent = default_fatigue_exponent;
    band_mode band = band_mode::last;
    std::string report_name;  // the JSON report's file; empty for none
    // The breakpoint specification's file, empty for none; its fit tolerance, or, when
    // max_breakpoints > 0, the count the smallest tolerance is searched for.
    std::string breakpoints_name;
    double tolerance_db = 0.5;
    int max_breakpoints = 0;
    // The free fit (spectrum/free_breakpoints.hpp) instead of the on-curve one, over the
    // peak-hold envelope of envelope_octaves (0: none; envelope_text as typed, "1/6") and
    // within max_slope_db_per_octave (0: no limit).
    bool free_fit = false;
    double envelope_octaves = 0.0;
    std::string envelope_text;
    double max_slope_db_per_octave = 0.0;
    // The damage check's file, empty for none, and the oscillators' quality factor.
    std::string damage_name;
    double quality_factor = default_quality_factor;
    // Test tailoring. With durations the list's numbers are each table's duration in that
    // unit, and test_duration is given; with test_duration alone they stay ratios, and each
    // table lasts its ratio times the test.
    std::optional<time_unit> durations;
    std::optional<duration> test_duration;
    // The most the equivalent PSD may lie above every table of the mission before a warning.
    double max_over_db = 3.0;
    // The extreme response check's file, empty for none (there is none without
    // test_duration; Q is quality_factor), and how far in dB the test's ERS may lie from the
    // mission's.
    std::string ers_name;
    double ers_margin_db = 1.0;
    // A second thread may work for the run: it reads and resamples tables (regular files)
    // further down the list while the run's thread works on others, and takes one of the
    // free fit's first two searches. The same transcript, files and result as the serial
    // run.
    bool second_thread = false;
    // How the result is formed; the FDS synthesis at quality_factor.
    synthesis_method synthesis = synthesis_method::pointwise;
    page_settings page;
};

enum class warning_kind {
    no_time_ratio,              // a list entry without its ratio (line: of its name)
    ratio_not_on_its_line,      // a ratio read from a later line than its name
    text_after_ratio,           // a ratio followed directly by text (line: of the ratio)
    negative_time_ratio,        // a ratio below 0 (line: of the ratio)
    amplitude_not_on_its_line,  // a table point split over two lines
    frequency_falls,            // a table whose frequencies go down somewhere
    reading_stopped,            // text that is not a number ended a table early
    too_many_points,            // a table longer than max_points
    grid_value,                 // a resampled value not greater than 0 (line: its frequency in Hz)
    beyond_output,              // a table reaching outside the range of the output
    breakpoint_gap,             // the equivalent PSD has no value inside its band (line: first Hz)
    steep_segment,              // a breakpoint segment steeper than 24 dB/octave (line: first Hz)
    zero_hz_left_out,           // 0 Hz has a value that no breakpoint can carry
    breakpoint_count,           // no tolerance gives as few breakpoints as asked for
    tolerance_above_limit,      // the tolerance found for a count is above max_tolerance_db
    over_mission,               // the result above every table (line: first Hz)
    ers_above_mission,          // the test's ERS above the mission's (line: first f0)
    ers_below_mission,          // the test's ERS below the mission's (line: first f0)
    all_ratios_zero,            // every time ratio of the list is 0: the result is empty
    synthesis_not_converged,    // the FDS synthesis missed the mission's damage somewhere
};

struct run_warning {
    warning_kind kind;
    std::int64_t line = 0;  // in the file the warning names; 0 where none applies
    std::string text;       // as printed, without the line ends around it
};

// The transcript prints every warning; a result keeps the first this many of each kind for
// each file (and for the run as a whole), and counts the rest, so that a flood of warnings
// (a table spanning 200,000 Hz with a NaN in it) takes bounded memory.
inline constexpr std::int64_t kept_warnings_per_kind = 100;

// How many warnings of a kind were printed but not kept.
struct warning_count {
    warning_kind kind;
    std::int64_t count = 0;
};

// One file of the list, as far as the run got with it.
struct file_result {
    std::string name;
    std::int64_t list_line = 0;  // the line of the entry's name in the list
    double time_ratio = 0.0;
    std::int64_t points = 0;  // points read from the table
    band file_band;
    bool resampled = false;    // the table was read and resampled: rms holds its figure
    double mean_square = 0.0;  // the sum of its resampled values over its whole band
    double rms = 0.0;
    std::vector<run_warning> warnings;             // as kept: kept_warnings_per_kind of each kind
    std::vector<warning_count> warnings_not_kept;  // the rest, in the order first left out
};

// The breakpoint specification of a run's result.
struct breakpoint_result {
    std::string file;
    double tolerance_db = 0.0;  // the tolerance used: given, or found for max_breakpoints
    bool met = true;            // max_breakpoints was kept to
    std::vector<breakpoint> points;
    double largest_excess_db = 0.0;
    double rms = 0.0;  // of the profile over 1 Hz bins, as PSDeq rms
    double rms_excess_percent = 0.0;
    psd_eq_table profile{};  // the profile's value by Hz, 0 where it has none
    // The free fit's: the curve fitted (the envelope, else the equivalent PSD), by Hz, the
    // largest excess over it, and where the slope limit lifts the profile beyond the
    // tolerance over it, with the largest excess there.
    bool free_fit = false;
    psd_eq_table fitted{};
    double fitted_excess_db = 0.0;
    std::vector<hz_range> beyond_tolerance;
    double beyond_excess_db = 0.0;
};

// The damage check of a run's result.
struct damage_result {
    std::string file;
    double quality_factor = 0.0;
    std::vector<damage_row> rows;          // the equivalent PSD against the mission
    std::vector<damage_row> profile_rows;  // the breakpoint profile's, when there is one
    std::optional<double> outside_share;   // when a table reaches outside the output band
    // The largest share of the mission's damage at an f0 of the output band that comes from
    // outside it; likewise.
    std::optional<outside_damage> outside_damage_share;
};

// The mission and the test, when the test's duration is known.
struct tailoring_result {
    time_unit unit = time_unit::s;  // of the durations: the list's, or else the test's
    duration test;
    std::vector<double> durations;  // each table's, in list order
    double mission = 0.0;           // their sum
    compression time_compression;   // when the list had an entry
};

// The extreme response check of a run's result.
struct ers_result {
    std::string file;
    double quality_factor = 0.0;
    double margin_db = 0.0;
    std::vector<ers_row> rows;          // the equivalent PSD against the mission
    std::vector<ers_row> profile_rows;  // the breakpoint profile's, when there is one
};

struct run_result {
    std::string list_name;
    std::string folder;  // the folder the run's relative names are opened from; empty: unknown
    std::vector<file_result> files;
    std::vector<run_warning> warnings;  // those that concern no single file, as kept
    std::vector<warning_count> warnings_not_kept;
    std::vector<std::string> notes;  // as printed, without the line ends around them
    std::string output_name;         // empty until the output is named
    band result_band;                // the band the equivalent PSD is formed over
    psd_eq_table psd_eq{};           // the equivalent PSD by Hz; all 0 until it is formed
    double psd_eq_rms = 0.0;
    std::string failure;      // the failure's message as printed; empty for a run that succeeded
    bool key_wait = false;    // the transcript ends asking for a key press
    int exit_status = 0;      // 0: result written; 1: failed
    bool has_result = false;  // the equivalent PSD was formed
    bool report_written = false;                   // the report was written and kept
    std::optional<breakpoint_result> breakpoints;  // when asked for and the output was written
    std::optional<damage_result> damage;           // likewise
    std::optional<tailoring_result> tailoring;     // when the test's duration is given
    std::optional<ers_result> ers;                 // when asked for and the output was written
    std::optional<synthesis_result> synthesis;     // when the result was synthesised
};

}  // namespace corvadel
