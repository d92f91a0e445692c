/*
 * Builds the driver's diagnostic lines from a run's figures with concat, format_g and format_ld.
 * Every function but ratio_sum_note frames its line with a leading blank and a trailing " \n".
 */
#include "io/diagnostics.hpp"

#include <cmath>

#include "io/number_format.hpp"

namespace corvadel {

std::string ratio_sum_note(std::span<const double> ratios) {
    if (ratios.empty()) {
        return {};
    }
    double sum = 0.0;
    for (const double ratio : ratios) {
        sum += ratio;
    }
    // The sum is compared as printed, not as a double: 0.9996 prints "1" at three digits and gives
    // no note, while 0.995 prints "0.995" and does.
    const std::string shown = format_g(sum, 0, 3);
    if (shown == "1") {
        return {};
    }
    return concat({"note: the time ratios add up to ", shown});
}

std::string rms_problem(std::string_view file_name, double rms) {
    // NaN is tested before infinity, and any finite rms that reaches here is taken to be below
    // 1e-10.
    const std::string_view why = std::isnan(rms)   ? "the rms is not a number"
                                 : std::isinf(rms) ? "the rms is infinite"
                                                   : "the rms is below 1e-10";
    return concat({" ", file_name, ": ", why, " \n"});
}

std::string zero_hz_start(std::string_view file_name, std::int64_t line, double first_hz,
                          bool zero_row_failed) {
    const std::string start = concat({" ", file_name, " line ", format_ld(line),
                                      ": the table starts at ", format_g(first_hz, 0, 6), " Hz"});
    // A start at or below 0 gets this message whatever zero_row_failed says.
    if (first_hz <= 0.0) {
        return concat({start, ", and a log-log line cannot reach 0 Hz \n"});
    }
    if (first_hz < 1.0 && zero_row_failed) {
        return concat(
            {start, ", so its first row is at 0 Hz, which a log-log line cannot reach \n"});
    }
    return {};
}

std::string decimal_comma(std::string_view file_name, std::int64_t line) {
    return concat({" ", file_name, " line ", format_ld(line),
                   ": numbers take a decimal point, not a comma \n"});
}

std::string letter_after_number(std::string_view file_name, std::int64_t line, char letter) {
    // The one-character view points at the parameter letter, which outlives concat's copy into the
    // result.
    return concat({" ", file_name, " line ", format_ld(line),
                   ": a number runs straight into the letter ", std::string_view(&letter, 1),
                   " \n"});
}

std::string utf16_file(std::string_view file_name) {
    return concat({" ", file_name, " is saved as UTF-16: save it as ANSI or UTF-8 \n"});
}

}  // namespace corvadel
