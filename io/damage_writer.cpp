/*
 * Builds the damage check's output text. damage_lines writes the tab-separated damage file and
 * damage_summary writes the transcript lines, both through concat and format_g with the fixed
 * formats below. damage_lines reads profile_rows in step with rows, by index.
 */
#include "io/damage_writer.hpp"

#include <cmath>

#include "io/number_format.hpp"

namespace corvadel {

namespace {

// A width of 1 never pads, since any formatted number has at least one character, so these match
// printf with no width.
constexpr g_format damage_format{1, 6};  // "%.6g": every number of the damage file
constexpr g_format share_format{1, 4};   // "%.4g": ratios and the share in the transcript
constexpr std::string_view not_compared =
    "not compared: neither the mission nor the test does damage at this natural frequency";

}  // namespace

std::string damage_lines(std::span<const damage_row> rows, double q, double fatigue_exponent,
                         std::span<const damage_row> profile_rows) {
    // An empty profile span leaves out both profile columns, in the header and in every row.
    const bool with_profile = !profile_rows.empty();
    std::string lines = concat({"# f0 (Hz)\tmission damage\tequivalent damage\tratio",
                                with_profile ? "\tbreakpoint damage\tbreakpoint ratio" : "",
                                "\tQ = ", format_g(q, damage_format),
                                "\tb = ", format_g(fatigue_exponent, damage_format), "\n"});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const damage_row& row = rows[i];
        // profile_rows is indexed alongside rows, so when it is given it must hold at least
        // rows.size() entries. A row counts as not compared if either ratio is NaN, which keeps
        // "nan" out of the file.
        if (std::isnan(row.ratio) || (with_profile && std::isnan(profile_rows[i].ratio))) {
            // f0 is written as an integer through format_ld, e.g. "# 312\tnot compared: ...\n".
            lines += concat({"# ", format_ld(row.f0), "\t", not_compared, "\n"});
            continue;
        }
        lines += concat({format_ld(row.f0), "\t", format_g(row.mission, damage_format), "\t",
                         format_g(row.equivalent, damage_format), "\t",
                         format_g(row.ratio, damage_format)});
        if (with_profile) {
            lines += concat({"\t", format_g(profile_rows[i].equivalent, damage_format), "\t",
                             format_g(profile_rows[i].ratio, damage_format)});
        }
        lines += "\n";
    }
    return lines;
}

std::string damage_summary(std::span<const damage_row> rows, double q, double fatigue_exponent,
                           std::optional<double> outside_share, band output,
                           std::string_view tested) {
    const std::string opening =
        concat({"\n damage ratio ", tested, " / mission (Q = ", format_g(q, damage_format),
                ", b = ", format_g(fatigue_exponent, damage_format), "): "});
    const damage_extremes extremes = find_damage_extremes(rows);
    // When find_damage_extremes reports nothing found, the summary says so instead of naming a
    // least and a greatest ratio.
    std::string text =
        extremes.found ? concat({opening, "least ", format_g(extremes.least.ratio, share_format),
                                 " at ", format_ld(extremes.least.f0), " Hz, greatest ",
                                 format_g(extremes.greatest.ratio, share_format), " at ",
                                 format_ld(extremes.greatest.f0), " Hz \n"})
                       : concat({opening, "no natural frequency to compare \n"});
    // The share is a fraction, and times 100 it prints as a percent: 0.004183 gives "0.4183".
    if (outside_share) {
        text += concat({" outside ", format_ld(output.first), " to ", format_ld(output.last),
                        " Hz: ", format_g(100.0 * *outside_share, share_format),
                        " % of the mission's mean square, not in the test \n"});
    }
    return text;
}

}  // namespace corvadel
