#include "app/options.hpp"

#include <getopt.h>

#include <charconv>
#include <cstring>
#include <utility>

#include "core/version.hpp"
#include "io/number_format.hpp"

namespace corvadel {

namespace {

// The breakpoint counts --max-breakpoints accepts: a line needs two, and the output has
// no more bins than this.
constexpr int min_breakpoints = 2;
constexpr int max_breakpoints_limit = output_last_hz + 1;

// A limit as the messages show it: "%g".
std::string limit_text(double value) {
    return format_g(value, 0, 6);
}

// A finite decimal number from low to high (both included); low_open excludes low.
bool read_number(const char* text, double low, double high, bool low_open, double& value) {
    const char* end = text + std::strlen(text);
    double v = 0.0;
    const auto [ptr, ec] = std::from_chars(text, end, v);
    if (ec != std::errc() || ptr != end || !(low_open ? v > low : v >= low) || !(v <= high)) {
        return false;
    }
    value = v;
    return true;
}

// The options that only make sense with another one, and those that exclude each other.
std::string check_combinations(const options& given) {
    // An empty name is no file: as for the output, a usage error. A new file option joins
    // with one line.
    const std::pair<const char*, const std::optional<std::string>*> file_options[] = {
        {"--report", &given.report_name},
        {"--breakpoints", &given.breakpoints_name},
        {"--damage", &given.damage_name},
        {"--html", &given.html_name},
        {"--svg", &given.svg_name},
    };
    for (const auto& [option, name] : file_options) {
        if (*name && (*name)->empty()) {
            return std::string(option) + " needs a file name, not ''";
        }
    }
    if ((given.tolerance_db || given.max_breakpoints) && !given.breakpoints_name) {
        return given.tolerance_db ? "--tolerance needs --breakpoints FILE"
                                  : "--max-breakpoints needs --breakpoints FILE";
    }
    if (given.tolerance_db && given.max_breakpoints) {
        return "--tolerance and --max-breakpoints exclude each other: the count chooses the "
               "tolerance";
    }
    if (given.q && !given.damage_name) {
        return "--q needs --damage FILE";
    }
    if ((given.title || given.units) && !given.html_name && !given.svg_name) {
        return given.title ? "--title needs --html FILE or --svg FILE"
                           : "--units needs --html FILE or --svg FILE";
    }
    return "";
}

// Takes option c (as getopt_long returns it; seen: as typed) with its value text into
// given; returns an error message, empty when the option and its value are sound.
std::string apply_option(int c, const char* text, const std::string& seen, options& given) {
    double v = 0.0;
    switch (c) {
        case 'b':
            if (read_number(text, min_fatigue_exponent, max_fatigue_exponent, false,
                            given.fatigue_exponent)) {
                return "";
            }
            return concat({"the fatigue exponent must be a number from ",
                           limit_text(min_fatigue_exponent), " to ",
                           limit_text(max_fatigue_exponent), ", not '", text, "'"});
        case 'R':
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
        case 'S':
            given.svg_name = text;
            return "";
        case 'I':
            given.title = text;
            return "";
        case 'U':
            given.units = text;
            return "";
        case 'h':
            given.help = true;
            return "";
        case 'V':
            given.version = true;
            return "";
        case ':':
            return "option '" + seen + "' needs a value";
        case 'B':
            if (std::strcmp(text, "last") == 0 || std::strcmp(text, "all") == 0) {
                given.band = text[0] == 'a' ? band_mode::all : band_mode::last;
                return "";
            }
            return std::string("--band takes 'last' or 'all', not '") + text + "'";
        case 'T':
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
            if (read_number(text, min_breakpoints, max_breakpoints_limit, false, v) &&
                v == std::floor(v)) {
                given.max_breakpoints = static_cast<int>(v);
                return "";
            }
            return concat({"the breakpoint count must be a whole number from ",
                           format_ld(min_breakpoints), " to ", format_ld(max_breakpoints_limit),
                           ", not '", text, "'"});
        case 'Q':
            if (read_number(text, min_quality_factor, max_quality_factor, false, v)) {
                given.q = v;
                return "";
            }
            return concat({"the quality factor Q must be a number from ",
                           limit_text(min_quality_factor), " to ", limit_text(max_quality_factor),
                           ", not '", text, "'"});
    }
    return "unknown option '" + seen + "'";
}

}  // namespace

const char* const usage_synopsis =
    "Usage: corvadel [-b B] [--band last|all] [--report FILE] [--breakpoints FILE "
    "[--tolerance DB | --max-breakpoints N]] [--damage FILE [--q Q]] [--html FILE] [--svg FILE] "
    "[--title TEXT] [--units NAME] [-h | --help] [--version] "
    "[--] [LIST [OUTPUT]]\n";

parsed_options parse_options(int argc, char* const argv[]) {
    static const option long_options[] = {
        {"fatigue-exponent", required_argument, nullptr, 'b'},
        {"band", required_argument, nullptr, 'B'},
        {"report", required_argument, nullptr, 'R'},
        {"breakpoints", required_argument, nullptr, 'P'},
        {"tolerance", required_argument, nullptr, 'T'},
        {"max-breakpoints", required_argument, nullptr, 'N'},
        {"damage", required_argument, nullptr, 'D'},
        {"q", required_argument, nullptr, 'Q'},
        {"html", required_argument, nullptr, 'H'},
        {"svg", required_argument, nullptr, 'S'},
        {"title", required_argument, nullptr, 'I'},
        {"units", required_argument, nullptr, 'U'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    parsed_options parsed;
    opterr = 0;  // every message is ours, in one form
    optind = 0;  // a fresh scan, also when called again
    for (;;) {
        int index = -1;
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
        parsed.error = apply_option(c, optarg, seen, parsed.given);
        if (!parsed.error.empty()) {
            return parsed;
        }
    }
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
    parsed.error = check_combinations(parsed.given);
    return parsed;
}

run_settings settings_of(const options& given) {
    run_settings settings;
    settings.fatigue_exponent = given.fatigue_exponent;
    settings.band = given.band;
    settings.report_name = given.report_name.value_or("");
    settings.breakpoints_name = given.breakpoints_name.value_or("");
    settings.tolerance_db = given.tolerance_db.value_or(settings.tolerance_db);
    settings.max_breakpoints = given.max_breakpoints.value_or(0);
    settings.damage_name = given.damage_name.value_or("");
    settings.quality_factor = given.q.value_or(settings.quality_factor);
    settings.page = {given.html_name.value_or(""), given.svg_name.value_or(""),
                     given.title.value_or(""), given.units.value_or(""), ""};
    return settings;
}

std::string help_text() {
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
           "           after a failure too\n"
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
           "      --damage FILE\n"
           "           also writes the fatigue damage of the mission and of the equivalent\n"
           "           PSD on an oscillator at every natural frequency of the output, and\n"
           "           their ratio, to FILE\n"
           "      --q Q    the oscillator's quality factor for --damage, " +
           limit_text(min_quality_factor) + " to " + limit_text(max_quality_factor) + " (default " +
           limit_text(default_quality_factor) +
           ")\n"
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
           "  PSD table and OUTPUT: points of frequency (Hz) and PSD amplitude, one per line.\n"
           "\n"
           "Exit status:\n"
           "  0  the equivalent PSD is written, and no warning was printed\n"
           "  3  the equivalent PSD is written, but a warning was printed: the transcript\n"
           "     names what was cut, skipped or guessed\n"
           "  1  any failure: the transcript says which\n"
           "  2  a command line that is not understood\n";
}

std::string version_text() {
    return std::string(program_name) + " " + program_version + "\n";
}

}  // namespace corvadel
