#include "io/damage_writer.hpp"

#include "io/console.hpp"

namespace corvadel {

namespace {

constexpr g_format damage_format{1, 6};  // "%.6g": every number of the damage file
constexpr g_format share_format{1, 4};   // "%.4g": ratios and the share in the transcript

}  // namespace

void write_damage_table(std::FILE* out, std::span<const damage_row> rows, double q,
                        double fatigue_exponent) {
    const std::string header = concat(
        {"# f0 (Hz)\tmission damage\tequivalent damage\tratio\tQ = ", format_g(q, damage_format),
         "\tb = ", format_g(fatigue_exponent, damage_format), "\n"});
    std::fwrite(header.data(), 1, header.size(), out);
    std::string line;
    for (const damage_row& row : rows) {
        line = concat({format_ld(row.f0), "\t", format_g(row.mission, damage_format), "\t",
                       format_g(row.equivalent, damage_format), "\t",
                       format_g(row.ratio, damage_format), "\n"});
        std::fwrite(line.data(), 1, line.size(), out);
    }
}

std::string damage_summary(std::span<const damage_row> rows, double q, double fatigue_exponent,
                           std::optional<double> outside_share, band output,
                           std::string_view tested) {
    const std::string opening =
        concat({"\n damage ratio ", tested, " / mission (Q = ", format_g(q, damage_format),
                ", b = ", format_g(fatigue_exponent, damage_format), "): "});
    const damage_extremes extremes = find_damage_extremes(rows);
    std::string text =
        extremes.found ? concat({opening, "least ", format_g(extremes.least.ratio, share_format),
                                 " at ", format_ld(extremes.least.f0), " Hz, greatest ",
                                 format_g(extremes.greatest.ratio, share_format), " at ",
                                 format_ld(extremes.greatest.f0), " Hz \n"})
                       : concat({opening, "no natural frequency to compare \n"});
    if (outside_share) {
        text +=
            concat({" outside ", format_ld(output.band_first), " to ", format_ld(output.band_last),
                    " Hz: ", format_g(100.0 * *outside_share, share_format),
                    " % of the mission's mean square, not in the test \n"});
    }
    return text;
}

}  // namespace corvadel
