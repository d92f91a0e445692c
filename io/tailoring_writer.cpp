/*
 * Turns tailoring results into the transcript's lines, its warnings and the ERS file's text, each
 * function building one string from its arguments with concat and sharing no state, so they can be
 * called in any order. Values that go to the ERS file, durations, Q and b use six significant
 * digits; dB, factors and shares shown to the reader use four, through db and short_format.
 * Frequencies go through format_ld. The two warnings share hz_range_text, so both name their band
 * the same way.
 */
#include "io/tailoring_writer.hpp"

#include "io/number_format.hpp"

namespace corvadel {

namespace {

constexpr g_format file_format{1, 6};   // "%.6g": the ERS file, durations, Q and b
constexpr g_format short_format{1, 4};  // "%.4g": dB, factors and shares in the transcript

std::string db(double value) {
    return format_g(value, short_format);
}

// A range with first 20 and last 2000 gives "from 20 to 2000 Hz", which each warning follows with
// a blank and its own words.
std::string hz_range_text(const db_range& range) {
    return concat({"from ", format_ld(range.first), " to ", format_ld(range.last), " Hz"});
}

}  // namespace

std::string_view unit_name(time_unit unit) {
    switch (unit) {
        case time_unit::s:
            return "s";
        case time_unit::min:
            return "min";
        case time_unit::h:
            return "h";
    }
    // Reached only by a value outside the three enumerators, such as one cast from an integer; it
    // is written as seconds rather than left empty.
    return "s";
}

std::string duration_text(double value, time_unit unit) {
    return concat({format_g(value, file_format), " ", unit_name(unit)});
}

std::string mission_line(double mission, time_unit shown, duration test, const compression& c,
                         double fatigue_exponent) {
    return concat({"\n mission ", duration_text(mission, shown), ", test ",
                   duration_text(test.value, test.unit), ": time compression ",
                   format_g(c.factor, short_format), ":1, adds ", db(c.psd_gain_db),
                   " dB to the PSD and x ", format_g(c.rms_factor, short_format),
                   " to its rms (b = ", format_g(fatigue_exponent, file_format), ") \n"});
}

std::string excess_warning(const db_range& range, double limit_db) {
    return concat({"warning: ", hz_range_text(range), " the equivalent PSD lies up to ",
                   db(range.largest_db), " dB above the highest table of the mission (at ",
                   format_ld(range.largest_at), " Hz), more than ", db(limit_db),
                   " dB: there the test is more severe than any environment of the mission"});
}

std::string ers_lines(std::span<const ers_row> rows, std::span<const std::string> tables, double q,
                      duration test, double mission, time_unit mission_unit,
                      std::span<const ers_row> profile_rows) {
    // The two profile columns are added to the header and to every computed row together, so each
    // row has as many fields as the header.
    const bool with_profile = !profile_rows.empty();
    std::string lines =
        concat({"# f0 (Hz)\tmission ERS\tmission table\ttest ERS\tratio (dB)",
                with_profile ? "\tbreakpoint ERS\tbreakpoint ratio (dB)" : "",
                "\tQ = ", format_g(q, file_format), "\ttest ", duration_text(test.value, test.unit),
                "\tmission ", duration_text(mission, mission_unit), "\n"});
    // profile_rows is read at the same index as rows, so when it is given it must hold at least as
    // many rows, in the same f0 order.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ers_row& row = rows[i];
        // A row not computed becomes a '#' line and gets no profile columns, even when
        // profile_rows holds a value for it.
        if (!row.computed) {
            lines += concat({"# ", format_ld(row.f0),
                             "\tnot computed: fewer than e response cycles (nu T < e)\n"});
            continue;
        }
        // row.table must be a valid index into tables; it is cast to an unsigned size without any
        // check.
        lines +=
            concat({format_ld(row.f0), "\t", format_g(row.mission, file_format), "\t",
                    tables[static_cast<std::size_t>(row.table)], "\t",
                    format_g(row.test, file_format), "\t", format_g(row.ratio_db, file_format)});
        if (with_profile) {
            lines += concat({"\t", format_g(profile_rows[i].test, file_format), "\t",
                             format_g(profile_rows[i].ratio_db, file_format)});
        }
        lines += "\n";
    }
    return lines;
}

std::string ers_summary(std::span<const ers_row> rows, double q, std::string_view tested) {
    const std::string opening =
        concat({"\n ERS ratio ", tested, " / mission (Q = ", format_g(q, file_format), "): "});
    const ers_extremes found = find_ers_extremes(rows);
    // found.found is false when find_ers_extremes finds nothing to compare, so the line ends after
    // the colon without any dB value.
    if (!found.found) {
        return concat({opening, "no natural frequency to compare \n"});
    }
    return concat({opening, "least ", db(found.least.ratio_db), " dB at ",
                   format_ld(found.least.f0), " Hz, greatest ", db(found.greatest.ratio_db),
                   " dB at ", format_ld(found.greatest.f0), " Hz \n"});
}

std::string ers_margin_warning(const db_range& range, double margin_db, bool above) {
    return concat({"warning: ", hz_range_text(range), " the equivalent's ERS lies up to ",
                   db(range.largest_db), above ? " dB above" : " dB below",
                   " the mission's, more than ", db(margin_db),
                   above ? " dB: the test reaches responses the mission never does"
                         : " dB: the mission's strongest environment is not reproduced there"});
}

std::string outside_damage_line(const outside_damage& outside, band output) {
    // share is a fraction, so 0.6552 is written as "65.52 %".
    return concat({" outside ", format_ld(output.first), " to ", format_ld(output.last), " Hz: ",
                   format_g(100.0 * outside.share, short_format), " % of the mission's damage at ",
                   format_ld(outside.f0), " Hz, where that share is largest \n"});
}

}  // namespace corvadel
