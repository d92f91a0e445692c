#include "app/options.hpp"

#include <getopt.h>

#include <charconv>
#include <cstring>

namespace corvadel {

namespace {

constexpr char program_name[] = "corvadel";
constexpr char program_version[] = "1.1";

bool read_exponent(const char* text, double& value) {
    const char* end = text + std::strlen(text);
    double v = 0.0;
    const auto [ptr, ec] = std::from_chars(text, end, v);
    if (ec != std::errc() || ptr != end || !(v >= min_fatigue_exponent) ||
        !(v <= max_fatigue_exponent)) {
        return false;
    }
    value = v;
    return true;
}

}  // namespace

const char* const usage_synopsis =
    "Usage: corvadel [-b B | --fatigue-exponent B] [-h | --help] [--version] [--] [LIST "
    "[OUTPUT]]\n";

parsed_options parse_options(int argc, char* const argv[]) {
    static const option long_options[] = {
        {"fatigue-exponent", required_argument, nullptr, 'b'},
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
        switch (c) {
            case 'b':
                if (!read_exponent(optarg, parsed.given.fatigue_exponent)) {
                    parsed.error =
                        std::string("the fatigue exponent must be a number from 1 to 100, not '") +
                        optarg + "'";
                    return parsed;
                }
                break;
            case 'h':
                parsed.given.help = true;
                break;
            case 'V':
                parsed.given.version = true;
                break;
            case ':':
                parsed.error = "option '" + seen + "' needs a value";
                return parsed;
            default:
                parsed.error = "unknown option '" + seen + "'";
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
    return parsed;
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
           "           the S-N fatigue exponent b, a number from 1 to 100 (usually 3 to\n"
           "           12; default 4)\n"
           "  -h, --help     this text\n"
           "      --version  the program's name and version\n"
           "  --       ends the options (for a name that starts with '-')\n"
           "\n"
           "Files:\n"
           "  LIST: entries of a PSD table's file name and its time ratio, one per line.\n"
           "  PSD table and OUTPUT: points of frequency (Hz) and PSD amplitude, one per line.\n"
           "\n"
           "Exit status: 0 when the equivalent PSD is written, 1 on any failure,\n"
           "2 for a command line that is not understood.\n";
}

std::string version_text() {
    return std::string(program_name) + " " + program_version + "\n";
}

}  // namespace corvadel
