/*
 * Parses the command line with getopt_long into an options value, checking each option's value as
 * it comes (apply_option) and, once all are read, the positional names and the options that need
 * or exclude one another (check_combinations). The first error ends the parse and is returned as
 * the message that main prints. settings_of then turns the options into run_settings, with
 * run_settings' own defaults for anything not given. The help text takes its limits and defaults
 * from the same constants the checks use.
 */
#include "app/options.hpp"

#include <getopt.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "core/version.hpp"
#include "io/number_format.hpp"

namespace corvadel {

namespace {

// The widest peak-hold envelope, in octaves, and the slope limits, in dB/octave, taken.
constexpr double max_envelope_octaves = 4.0;
// The range --max-slope accepts, both ends included.
constexpr double min_slope_limit = 1.0;
constexpr double max_slope_limit = 100.0;
// The breakpoint counts --max-breakpoints accepts: a line needs two, and the output has
// no more bins than this.
constexpr int min_breakpoints = 2;
// Bins 0 through output_last_hz on the 1 Hz grid make output_last_hz + 1 of them.
constexpr int max_breakpoints_limit = output_last_hz + 1;

// A limit as the messages show it: "%g".
std::string limit_text(double value) {
    return format_g(value, 0, 6);
}

// A finite decimal number from low to high (both included); low_open excludes low.
bool read_number(const char* text, double low, double high, bool low_open, double& value) {
    // from_chars accepts no leading blank or '+', and a number followed by any other character
    // fails the end check: "3x" stops at 'x' and is refused.
    const char* end = text + std::strlen(text);
    double v = 0.0;
    const auto [ptr, ec] = std::from_chars(text, end, v);
    // The comparisons are written negated so that a parsed "nan" fails them all; "inf" fails v <=
    // high, and a number too large for a double sets ec. value is left untouched on failure, so a
    // field passed in directly keeps its earlier value.
    if (ec != std::errc() || ptr != end || !(low_open ? v > low : v >= low) || !(v <= high)) {
        return false;
    }
    value = v;
    return true;
}

// Decibels a limit of --max-over or --ers-margin may take.
constexpr double max_limit_db = 100.0;

// A unit of time as --durations and --test-duration name it: "s", "min" or "h".
std::optional<time_unit> read_unit(std::string_view text) {
    if (text == "s") {
        return time_unit::s;
    }
    if (text == "min") {
        return time_unit::min;
    }
    if (text == "h") {
        return time_unit::h;
    }
    return std::nullopt;
}

// A finite number greater than 0 followed at once by its unit: "8h", "90min", "600s".
std::optional<duration> read_duration(const char* text) {
    const char* end = text + std::strlen(text);
    double v = 0.0;
    // The number is parsed as a prefix and the rest must be exactly a unit: "90min" gives 90 and
    // "min", while "8 h" leaves " h" and is refused.
    const auto [ptr, ec] = std::from_chars(text, end, v);
    const std::optional<time_unit> unit = read_unit(std::string_view(ptr, end));
    // When from_chars fails, ptr stays at text and ec refuses it; "nan" fails v > 0, and "1e400h"
    // fails by its range error.
    if (ec != std::errc() || !unit || !(v > 0.0) || std::isinf(v)) {
        return std::nullopt;
    }
    return duration{v, *unit};
}

// The options that only make sense with another one, and those that exclude each other.
std::string check_combinations(const options& given) {
    // An empty name is no file: as for the output, a usage error. A new file option joins
    // with one line.
    const std::pair<const char*, const std::optional<std::string>*> file_options[] = {
        {"--report", &given.report_name}, {"--breakpoints", &given.breakpoints_name},
        {"--damage", &given.damage_name}, {"--ers", &given.ers_name},
        {"--html", &given.html_name},     {"--svg", &given.svg_name},
    };
    // The checks run in this order, so when several problems exist only the first one found is
    // reported.
    for (const auto& [option, name] : file_options) {
        if (*name && (*name)->empty()) {
            return std::string(option) + " needs a file name, not ''";
        }
    }
    // A missing --breakpoints is reported before the clash between --tolerance and
    // --max-breakpoints.
    if ((given.tolerance_db || given.max_breakpoints) && !given.breakpoints_name) {
        return given.tolerance_db ? "--tolerance needs --breakpoints FILE"
                                  : "--max-breakpoints needs --breakpoints FILE";
    }
    if (given.tolerance_db && given.max_breakpoints) {
        return "--tolerance and --max-breakpoints exclude each other: the count chooses the "
               "tolerance";
    }
    if (given.free_fit && !given.breakpoints_name) {
        return "--fit needs --breakpoints FILE";
    }
    // --fit on-curve given explicitly leaves free_fit false, so it rejects --envelope and
    // --max-slope just as a missing --fit does.
    if ((given.envelope_octaves || given.max_slope) && !given.free_fit.value_or(false)) {
        return given.envelope_octaves ? "--envelope needs --fit free"
                                      : "--max-slope needs --fit free";
    }
    // Q is used only by the damage check, the extreme response spectrum and the fds synthesis, so
    // it needs one of them.
    if (given.q && !given.damage_name && !given.ers_name &&
        given.synthesis != synthesis_method::fds) {
        return "--q needs --damage FILE, --ers FILE or --synthesis fds";
    }
    // Durations become ratios only by dividing by the test's length, and the extreme response
    // spectrum is stated over it as well.
    if (given.durations && !given.test_duration) {
        return "--durations needs --test-duration T";
    }
    if (given.ers_name && !given.test_duration) {
        return "--ers needs --test-duration T";
    }
    if (given.ers_margin_db && !given.ers_name) {
        return "--ers-margin needs --ers FILE";
    }
    if ((given.title || given.units) && !given.html_name && !given.svg_name) {
        return given.title ? "--title needs --html FILE or --svg FILE"
                           : "--units needs --html FILE or --svg FILE";
    }
    return "";
}

// --envelope's value: a fraction of an octave as a test lab names it, or a number.
std::string read_envelope(const char* text, options& given) {
    // The fractions are matched before the number, because from_chars would stop at '/' and refuse
    // them.
    static const char* const fractions[] = {"1/3", "1/6", "1/12", "1/24"};
    for (const char* fraction : fractions) {
        if (std::strcmp(text, fraction) == 0) {
            // The denominator is read after "1/": "1/12" gives 12, so the envelope is 1/12 octave,
            // about 0.0833; the text keeps the fraction as typed.
            given.envelope_octaves = 1.0 / std::strtod(fraction + 2, nullptr);
            given.envelope_text = fraction;
            return "";
        }
    }
    double v = 0.0;
    // Any other value must be a number of octaves above 0 and at most max_envelope_octaves.
    if (read_number(text, 0.0, max_envelope_octaves, true, v)) {
        given.envelope_octaves = v;
        given.envelope_text = format_g(v, 1, 6);
        return "";
    }
    return concat(
        {"--envelope takes 1/3, 1/6, 1/12, 1/24 or a number of octaves greater than 0 "
         "and at most ",
         limit_text(max_envelope_octaves), ", not '", text, "'"});
}

// Takes option c (as getopt_long returns it; seen: as typed) with its value text into
// given; returns an error message, empty when the option and its value are sound.
std::string apply_option(int c, const char* text, const std::string& seen, options& given) {
    double v = 0.0;
    switch (c) {
        case 'b':
            // The value is read straight into the field, which read_number leaves at its default
            // on failure.
            if (read_number(text, min_fatigue_exponent, max_fatigue_exponent, false,
                            given.fatigue_exponent)) {
                return "";
            }
            return concat({"the fatigue exponent must be a number from ",
                           limit_text(min_fatigue_exponent), " to ",
                           limit_text(max_fatigue_exponent), ", not '", text, "'"});
        case 'R':
            // File names are stored as typed; an empty one is refused later, in
            // check_combinations.
            given.report_name = text;
            return "";
        case 'P':
            given.breakpoints_name = text;
            return "";
        case 'D':
            given.damage_name = text;
            return "";
        case 'H':
            given.html_name = text;
            return "";
        case 'W':
            given.svg_name = text;
            return "";
        case 'I':
            given.title = text;
            return "";
        case 'K':
            given.units = text;
            return "";
        case 'h':
            given.help = true;
            return "";
        case 'V':
            given.version = true;
            return "";
        // Returned by getopt_long for a missing value, because the option string starts with ':'.
        case ':':
            return "option '" + seen + "' needs a value";
        case 'B':
            if (std::strcmp(text, "last") == 0 || std::strcmp(text, "all") == 0) {
                // Only the exact words are taken; their first letters differ, so one letter
                // chooses.
                given.band = text[0] == 'a' ? band_mode::all : band_mode::last;
                return "";
            }
            return std::string("--band takes 'last' or 'all', not '") + text + "'";
        case 'T':
            // A value in range is taken; a value above 0 but below min_tolerance_db gets a message
            // explaining that floor; anything else, non-numbers included, gets the general
            // message.
            if (read_number(text, min_tolerance_db, max_tolerance_db, false, v)) {
                given.tolerance_db = v;
                return "";
            }
            if (read_number(text, 0.0, min_tolerance_db, true, v)) {
                return concat({"the tolerance must be at least ", limit_text(min_tolerance_db),
                               " dB: the file's values, rounded up to 6 digits, may lie 0.00004 "
                               "dB above the fit, not '",
                               text, "'"});
            }
            return concat({"the tolerance must be a number of decibels greater than 0 and at most ",
                           limit_text(max_tolerance_db), ", not '", text, "'"});
        case 'N':
            // Read as a decimal and then required to be whole, so "5.0" and "1e1" give 5 and 10
            // while "5.5" is refused.
            if (read_number(text, min_breakpoints, max_breakpoints_limit, false, v) &&
                v == std::floor(v)) {
                given.max_breakpoints = static_cast<int>(v);
                return "";
            }
            return concat({"the breakpoint count must be a whole number from ",
                           format_ld(min_breakpoints), " to ", format_ld(max_breakpoints_limit),
                           ", not '", text, "'"});
        case 'F':
            if (std::strcmp(text, "on-curve") == 0 || std::strcmp(text, "free") == 0) {
                // 'f' is free and the only other accepted word is on-curve.
                given.free_fit = text[0] == 'f';
                return "";
            }
            return std::string("--fit takes 'on-curve' or 'free', not '") + text + "'";
        case 'E':
            return read_envelope(text, given);
        case 'S':
            if (read_number(text, min_slope_limit, max_slope_limit, false, v)) {
                given.max_slope = v;
                return "";
            }
            return concat({"the slope limit must be a number of dB/octave from ",
                           limit_text(min_slope_limit), " to ", limit_text(max_slope_limit),
                           ", not '", text, "'"});
        case 'Z':
            if (std::strcmp(text, "pointwise") == 0 || std::strcmp(text, "fds") == 0) {
                given.synthesis =
                    text[0] == 'f' ? synthesis_method::fds : synthesis_method::pointwise;
                return "";
            }
            return std::string("--synthesis takes 'pointwise' or 'fds', not '") + text + "'";
        case 'Q':
            if (read_number(text, min_quality_factor, max_quality_factor, false, v)) {
                given.q = v;
                return "";
            }
            return concat({"the quality factor Q must be a number from ",
                           limit_text(min_quality_factor), " to ", limit_text(max_quality_factor),
                           ", not '", text, "'"});
        case 'U':
            // On a bad unit the field is left empty, and the returned message ends the parse.
            given.durations = read_unit(text);
            if (given.durations) {
                return "";
            }
            return std::string("--durations takes 's', 'min' or 'h', not '") + text + "'";
        case 'Y':
            given.test_duration = read_duration(text);
            if (given.test_duration) {
                return "";
            }
            return std::string(
                       "the test duration must be a number greater than 0 with its unit s, min "
                       "or h (as 8h, 90min, 600s), not '") +
                   text + "'";
        case 'X':
            given.ers_name = text;
            return "";
        case 'M':
        case 'G':
            // --max-over and --ers-margin share the range 0 to max_limit_db with 0 included; c
            // picks the field to set and the name for the message.
            if (read_number(text, 0.0, max_limit_db, false, v)) {
                (c == 'M' ? given.max_over_db : given.ers_margin_db) = v;
                return "";
            }
            return std::string(c == 'M' ? "--max-over" : "--ers-margin") +
                   " must be a number of decibels from 0 to " + limit_text(max_limit_db) +
                   ", not '" + text + "'";
    }
    // Reached for an unknown or ambiguous option, or a value given to --help or --version.
    return "unknown option '" + seen + "'";
}

// The long options and their getopt codes (one each; a short option shares its letter).
constexpr option long_options[] = {
    {"fatigue-exponent", required_argument, nullptr, 'b'},
    {"band", required_argument, nullptr, 'B'},
    {"report", required_argument, nullptr, 'R'},
    {"breakpoints", required_argument, nullptr, 'P'},
    {"tolerance", required_argument, nullptr, 'T'},
    {"max-breakpoints", required_argument, nullptr, 'N'},
    {"fit", required_argument, nullptr, 'F'},
    {"envelope", required_argument, nullptr, 'E'},
    {"max-slope", required_argument, nullptr, 'S'},
    {"damage", required_argument, nullptr, 'D'},
    {"q", required_argument, nullptr, 'Q'},
    {"durations", required_argument, nullptr, 'U'},
    {"test-duration", required_argument, nullptr, 'Y'},
    {"max-over", required_argument, nullptr, 'M'},
    {"ers", required_argument, nullptr, 'X'},
    {"ers-margin", required_argument, nullptr, 'G'},
    {"synthesis", required_argument, nullptr, 'Z'},
    {"html", required_argument, nullptr, 'H'},
    {"svg", required_argument, nullptr, 'W'},
    {"title", required_argument, nullptr, 'I'},
    {"units", required_argument, nullptr, 'K'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Whether every option's code differs from every other's: two long options sharing a code
// would silently take one for the other.
constexpr bool codes_distinct(std::span<const option> table) {
    // Compares every pair, the terminating entry included, so an option with code 0 would also be
    // caught; this runs only at compile time.
    for (std::size_t i = 0; i < table.size(); ++i) {
        for (std::size_t j = i + 1; j < table.size(); ++j) {
            if (table[i].val == table[j].val) {
                return false;
            }
        }
    }
    return true;
}
static_assert(codes_distinct(long_options), "two long options share a getopt code");

}  // namespace

// Printed after every usage error and at the top of the help text.
const char* const usage_synopsis =
    "Usage: corvadel [-b B] [--band last|all] [--report FILE] [--breakpoints FILE "
    "[--tolerance DB | --max-breakpoints N] [--fit on-curve|free [--envelope OCT] "
    "[--max-slope DB]]] [--damage FILE [--q Q]] [--durations UNIT] [--test-duration T] "
    "[--max-over DB] [--ers FILE [--ers-margin DB]] [--synthesis pointwise|fds] "
    "[--html FILE] [--svg FILE] [--title TEXT] [--units NAME] [-h | --help] [--version] "
    "[--] [LIST [OUTPUT]]\n";

parsed_options parse_options(int argc, char* const argv[]) {
    parsed_options parsed;
    opterr = 0;  // every message is ours, in one form
    optind = 0;  // a fresh scan, also when called again
    for (;;) {
        int index = -1;
        // The leading ':' makes a missing value return ':' rather than '?'; only -b and -h have
        // short forms.
        const int c = getopt_long(argc, argv, ":b:h", long_options, &index);
        if (c == -1) {
            break;
        }
        // The option as typed: a long one as it stands, a short one by its letter.
        const char* typed = argv[optind - 1];
        const bool long_form = std::strncmp(typed, "--", 2) == 0;
        const std::string seen = long_form || optopt == 0
                                     ? std::string(typed)
                                     : std::string("-") + static_cast<char>(optopt);
        // The first bad option ends the parse; later options are not examined.
        parsed.error = apply_option(c, optarg, seen, parsed.given);
        if (!parsed.error.empty()) {
            return parsed;
        }
    }
    // The names left after the options fill LIST, then OUTPUT; with "a b c", 'c' is one name too
    // many.
    for (int i = optind; i < argc; ++i) {
        if (!parsed.given.list_name) {
            parsed.given.list_name = argv[i];
        } else if (!parsed.given.output_name) {
            parsed.given.output_name = argv[i];
        } else {
            parsed.error = std::string("one name too many: '") + argv[i] + "'";
            return parsed;
        }
    }
    // Checked only after everything is read, since an option may come after the option it needs.
    parsed.error = check_combinations(parsed.given);
    return parsed;
}

// Names not given become empty strings; the tolerance, Q, --max-over and --ers-margin keep
// run_settings' defaults, and the breakpoint count, envelope and slope limit become 0 when not
// given.
run_settings settings_of(const options& given) {
    run_settings settings;
    settings.fatigue_exponent = given.fatigue_exponent;
    settings.band = given.band;
    settings.report_name = given.report_name.value_or("");
    settings.breakpoints_name = given.breakpoints_name.value_or("");
    settings.tolerance_db = given.tolerance_db.value_or(settings.tolerance_db);
    settings.max_breakpoints = given.max_breakpoints.value_or(0);
    settings.free_fit = given.free_fit.value_or(false);
    settings.envelope_octaves = given.envelope_octaves.value_or(0.0);
    settings.envelope_text = given.envelope_text;
    settings.max_slope_db_per_octave = given.max_slope.value_or(0.0);
    settings.damage_name = given.damage_name.value_or("");
    settings.quality_factor = given.q.value_or(settings.quality_factor);
    settings.durations = given.durations;
    settings.test_duration = given.test_duration;
    settings.max_over_db = given.max_over_db.value_or(settings.max_over_db);
    settings.ers_name = given.ers_name.value_or("");
    settings.ers_margin_db = given.ers_margin_db.value_or(settings.ers_margin_db);
    settings.synthesis = given.synthesis;
    // The page's fifth field is left empty here.
    settings.page = {given.html_name.value_or(""), given.svg_name.value_or(""),
                     given.title.value_or(""), given.units.value_or(""), ""};
    return settings;
}

std::string help_text() {
    // The limits and defaults are formatted from the same constants that the checks use, and the
    // tolerance default from a fresh run_settings, so the text stays in step with them.
    return std::string(usage_synopsis) +
           "\n"
           "Combines PSD tables, each weighted by its time ratio, into one fatigue-equivalent\n"
           "PSD on a 1 Hz grid, written over the last table's band within 0 to 2,000 Hz:\n"
           "  psd_eq(f) = (sum of ratio * PSD(f)^(b/2))^(2/b)\n"
           "which for the default b = 4 is sqrt(sum of ratio * PSD(f)^2).\n"
           "\n"
           "  LIST     the batch list (asked for at a prompt when not given)\n"
           "  OUTPUT   the file the equivalent PSD is written to (asked for when not given);\n"
           "           with both names given the run is unattended: no final key wait\n"
           "  -b, --fatigue-exponent B\n"
           "           the S-N fatigue exponent b, a number from " +
           limit_text(min_fatigue_exponent) + " to " + limit_text(max_fatigue_exponent) +
           " (usually 3 to\n"
           "           12; default " +
           limit_text(default_fatigue_exponent) +
           ")\n"
           "      --band last|all\n"
           "           the band of the equivalent PSD: the last table's (default), or from\n"
           "           the lowest to the highest frequency of all tables (each counting 0\n"
           "           outside its own band); always within 0 to 2,000 Hz\n"
           "      --report FILE\n"
           "           also writes everything the run printed, as data, to FILE (JSON),\n"
           "           after a failure too, with the folder the run started in; of each\n"
           "           kind of warning it keeps the first " +
           limit_text(static_cast<double>(kept_warnings_per_kind)) +
           " per file and counts the rest\n"
           "      --breakpoints FILE\n"
           "           also writes the equivalent PSD as a test specification: the fewest\n"
           "           breakpoints whose straight log-log lines lie on or above it and at\n"
           "           most DB decibels above it\n"
           "      --tolerance DB\n"
           "           that fit's tolerance in dB, from " +
           limit_text(min_tolerance_db) +
           " (the least the file's 6-digit\n"
           "           values can keep) to " +
           limit_text(max_tolerance_db) + " (default " + limit_text(run_settings{}.tolerance_db) +
           ")\n"
           "      --max-breakpoints N\n"
           "           the smallest tolerance that needs at most N breakpoints instead\n"
           "           (steps of 0.01 dB; a warning when it is above 20 dB)\n"
           "      --fit on-curve|free\n"
           "           on-curve (default): every breakpoint carries the equivalent PSD's own\n"
           "           value; free: breakpoint values anywhere on or above it, for the\n"
           "           fewest breakpoints over measured, noisy data\n"
           "      --envelope OCT\n"
           "           with --fit free: fit the peak hold over +-OCT/2 octaves (1/3, 1/6,\n"
           "           1/12, 1/24 or a number of octaves up to 4) instead of the PSD itself\n"
           "      --max-slope DB\n"
           "           with --fit free: no segment steeper than DB dB/octave (1 to 100)\n"
           "      --damage FILE\n"
           "           also writes the fatigue damage of the mission and of the equivalent\n"
           "           PSD on an oscillator at every natural frequency of the output, and\n"
           "           their ratio, to FILE\n"
           "      --synthesis pointwise|fds\n"
           "           how the result is formed: frequency by frequency (pointwise, the\n"
           "           default), or as the PSD whose fatigue damage on an oscillator at every\n"
           "           natural frequency of the output equals the mission's (fds), at Q and b\n"
           "      --q Q    the oscillator's quality factor for --damage, --ers and --synthesis\n"
           "               fds, " +
           limit_text(min_quality_factor) + " to " + limit_text(max_quality_factor) + " (default " +
           limit_text(default_quality_factor) +
           ")\n"
           "      --durations UNIT\n"
           "           the list gives each table's duration in UNIT (s, min or h), not its\n"
           "           time ratio; the ratio is the duration over the test's (needs\n"
           "           --test-duration)\n"
           "      --test-duration T\n"
           "           the test's length with its unit, as 8h, 90min or 600s: states the\n"
           "           mission, the test and the time compression after the list\n"
           "      --max-over DB\n"
           "           warns where the equivalent PSD lies more than DB decibels above every\n"
           "           table of the mission, 0 to 100 (default 3)\n"
           "      --ers FILE\n"
           "           also writes the extreme response spectrum of the mission (the largest\n"
           "           of its tables', each over its own duration) and of the test, and their\n"
           "           ratio in dB, to FILE (needs --test-duration)\n"
           "      --ers-margin DB\n"
           "           warns where the test's extreme response lies more than DB decibels\n"
           "           above or below the mission's, 0 to 100 (default 1)\n"
           "      --html FILE\n"
           "           also writes the run as one self-contained HTML page (settings, inputs,\n"
           "           result, breakpoints, damage check, warnings, charts), after a failure\n"
           "           too; it prints from a browser\n"
           "      --svg FILE\n"
           "           also writes the chart of the tables and the equivalent PSD (SVG)\n"
           "      --title TEXT\n"
           "           the page's and the chart's title (default: named after the list)\n"
           "      --units NAME\n"
           "           the tables' unit, for the labels of the page and the chart (g)\n"
           "  -h, --help     this text\n"
           "      --version  the program's name and version\n"
           "  --       ends the options (for a name that starts with '-')\n"
           "\n"
           "Files:\n"
           "  LIST: entries of a PSD table's file name and its time ratio, one per line.\n"
           "  PSD table and OUTPUT: points of frequency (Hz) and PSD amplitude, one per line;\n"
           "  a table starts above 0 Hz. Both as ANSI or UTF-8 text (not UTF-16), numbers\n"
           "  with a decimal point (20.5, not 20,5).\n"
           "\n"
           "Exit status:\n"
           "  0  the equivalent PSD is written, and no warning was printed\n"
           "  3  the equivalent PSD is written, but a warning was printed: the transcript\n"
           "     names what was cut, skipped or guessed\n"
           "  1  any failure: the transcript says which\n"
           "  2  a command line that is not understood\n";
}

std::string version_text() {
    // Name and version separated by one space and ending in a newline.
    return std::string(program_name) + " " + program_version + "\n";
}

}  // namespace corvadel
