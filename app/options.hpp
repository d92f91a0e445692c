// The command line: corvadel [OPTIONS] [LIST [OUTPUT]].
#pragma once

#include <optional>
#include <string>

#include "core/run_result.hpp"
#include "spectrum/store.hpp"

namespace corvadel {

// The fatigue exponents -b accepts: from a linear damage law to far beyond the steepest
// S-N curves in use.
inline constexpr double min_fatigue_exponent = 1.0;
inline constexpr double max_fatigue_exponent = 100.0;

struct options {
    std::optional<std::string> list_name;    // answers the first prompt
    std::optional<std::string> output_name;  // answers the second prompt
    double fatigue_exponent = default_fatigue_exponent;
    band_mode band = band_mode::last;
    std::optional<std::string> report_name;       // --report FILE
    std::optional<std::string> breakpoints_name;  // --breakpoints FILE
    std::optional<double> tolerance_db;           // --tolerance DB
    std::optional<int> max_breakpoints;           // --max-breakpoints N
    std::optional<bool> free_fit;                 // --fit on-curve|free
    std::optional<double> envelope_octaves;       // --envelope OCT
    std::string envelope_text;                    // OCT as the transcript shows it
    std::optional<double> max_slope;              // --max-slope DB
    std::optional<std::string> damage_name;       // --damage FILE
    std::optional<double> q;                      // --q Q
    std::optional<time_unit> durations;           // --durations UNIT
    std::optional<duration> test_duration;        // --test-duration T
    std::optional<double> max_over_db;            // --max-over DB
    std::optional<std::string> ers_name;          // --ers FILE
    std::optional<double> ers_margin_db;          // --ers-margin DB
    // --synthesis pointwise|fds
    synthesis_method synthesis = synthesis_method::pointwise;
    std::optional<std::string> html_name;  // --html FILE
    std::optional<std::string> svg_name;   // --svg FILE
    std::optional<std::string> title;      // --title TEXT
    std::optional<std::string> units;      // --units NAME
    bool help = false;
    bool version = false;
};

struct parsed_options {
    options given;
    std::string error;  // empty when the command line is sound; else one line, no line end
};

// Reads argv[1 .. argc-1]: -b B / --fatigue-exponent B (also -bB, --fatigue-exponent=B),
// -h / --help, --version, then at most two names; "--" ends the options, so that a name
// may start with '-'; options may also follow the names. B must be a decimal number
// from min_fatigue_exponent to max_fatigue_exponent. Nothing is read or written.
parsed_options parse_options(int argc, char* const argv[]);

// The run settings the options ask for: each option given, its default otherwise.
run_settings settings_of(const options& given);

// The usage synopsis, one line with its line end.
extern const char* const usage_synopsis;

// The whole --help text.
std::string help_text();

// The --version text.
std::string version_text();

}  // namespace corvadel
