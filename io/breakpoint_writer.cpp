/*
 * Renders a breakpoint profile as text: PSD values rounded to six significant digits, the
 * breakpoint file's lines, the transcript's table with its heading, slope column, gap notes and
 * figure lines, and the fit's warnings. rounded_up_psd_text feeds both the file and the table; it
 * turns the value into a decimal that g_text spells in printf's "%.6g" form. fixed and
 * signed_fixed give the table's fixed-point figures. The functions share no state and build each
 * piece from independent strings joined by concat, so they may be called in any order.
 */
#include "io/breakpoint_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "io/number_format.hpp"

namespace corvadel {

namespace {

// A decimal of 6 significant digits: digits * 10^(exponent - 5), 100000 <= digits <= 999999.
struct six_digits {
    std::int32_t digits;
    int exponent;
};

// printf's "%.6g" of the decimal, trailing zeros dropped, the exponent with a sign and at
// least three digits.
std::string g_text(six_digits d) {
    std::string mantissa = std::to_string(d.digits);
    // "%.6g" switches to exponent form below 1e-4 or from 1e6: digits 150000 with exponent -5 give
    // mantissa "1", fraction "50000" trimmed to "5", exponent "005", so "1.5e-005".
    if (d.exponent < -4 || d.exponent >= 6) {
        std::string fraction = mantissa.substr(1);
        // When the fraction is all zeros, find_last_not_of gives npos, npos + 1 wraps to 0 and
        // everything is erased, so no point is printed ("1e+006").
        fraction.erase(fraction.find_last_not_of('0') + 1);
        std::string exponent = std::to_string(d.exponent < 0 ? -d.exponent : d.exponent);
        if (exponent.size() < 3) {
            exponent.insert(0, 3 - exponent.size(), '0');
        }
        return concat({mantissa.substr(0, 1), fraction.empty() ? "" : ".", fraction, "e",
                       d.exponent < 0 ? "-" : "+", exponent});
    }
    std::string whole = "0";
    std::string fraction = mantissa;
    if (d.exponent >= 0) {
        // With exponent 5 all six digits stand before the point: digits 123457 give "123457". With
        // exponent 0, digits 400000 give "4" once the zeros are trimmed.
        whole = mantissa.substr(0, static_cast<std::size_t>(d.exponent) + 1);
        fraction = mantissa.substr(static_cast<std::size_t>(d.exponent) + 1);
    } else {
        // Below 1 the digits are shifted right by zeros: exponent -2 and digits 100000 give
        // "0100000", trimmed to "01", so "0.01".
        fraction.insert(0, static_cast<std::size_t>(-d.exponent - 1), '0');
    }
    fraction.erase(fraction.find_last_not_of('0') + 1);
    return fraction.empty() ? whole : concat({whole, ".", fraction});
}

// A fixed-point figure with the given decimals; NaN and infinities as format_g prints them.
std::string fixed(double value, int decimals) {
    if (!std::isfinite(value)) {
        return format_g(value, 1, 1);
    }
    // A finite double in fixed notation can need over 300 digits before the point (values near
    // 1e308); 400 bytes leave room for those plus sign, point and the few decimals used here.
    char buffer[400];
    const auto printed =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, printed.ptr);
}

// A signed fixed-point figure with the given decimals ("+3.01", "-0.50"); one that rounds
// to zero shows as "+0.00" whatever its sign.
std::string signed_fixed(double value, int decimals) {
    std::string text = fixed(value, decimals);
    if (!std::isfinite(value)) {
        return text;
    }
    if (text.front() == '-') {
        // Only '-', '0' and '.' means the figure rounded to zero: -0.004 at 2 decimals prints
        // "-0.00", and so does -0.0; both are shown as "+0.00".
        if (text.find_first_not_of("-0.") == std::string::npos) {
            text.front() = '+';
        }
        return text;
    }
    return "+" + text;
}

std::string right_align(std::string text, std::size_t width) {
    // Text longer than the width is left whole, pushing the row's later columns right.
    if (text.size() < width) {
        text.insert(0, width - text.size(), ' ');
    }
    return text;
}

std::string table_row(std::string hz, std::string psd, std::string slope) {
    return concat({" ", right_align(std::move(hz), 6), right_align(std::move(psd), 13),
                   right_align(std::move(slope), 12), " \n"});
}

std::string tolerance_text(double tolerance_db) {
    return format_g(tolerance_db, 1, 6);
}

}  // namespace

std::string rounded_up_psd_text(double value) {
    // "d.ddddde+x": the decimal nearest the value, correctly rounded.
    char buffer[32];
    // With 5 decimals the text is "d.ddddde+xx": one digit, the point at index 1, five digits at 2
    // to 6, 'e' at 7, the exponent's sign at 8 and its digits from 9 on.
    const auto printed =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 5);
    six_digits d{buffer[0] - '0', 0};
    for (int i = 2; i <= 6; ++i) {
        d.digits = d.digits * 10 + (buffer[i] - '0');
    }
    // from_chars for an int does not take a '+' sign, so only the digits after the sign are read
    // and a '-' is applied below.
    std::from_chars(buffer + 9, printed.ptr, d.exponent);
    if (buffer[8] == '-') {
        d.exponent = -d.exponent;
    }
    // The decimal lies below the value exactly when the double nearest it does, unless
    // that double is the value itself, and then it lies within half a unit of the value's
    // last place: close enough to stand for it. Both doubles being within a factor 2, their
    // difference is exact.
    double nearest = 0.0;
    // Reading the printed text back gives the double nearest the decimal, which the value is
    // compared with.
    std::from_chars(buffer, printed.ptr, nearest);
    // Near the largest double the decimal above would not read back as a number: there the
    // nearest stands, a few parts in a million below the value.
    const bool top = d.exponent == 308 && d.digits >= 179769;
    // A value a little above 0.04 reads back as 0.04; if it lies more than 1e-12 relative above it
    // (here 4e-14), digits 400000 become 400001 and "0.0400001" is written instead.
    if (nearest < value && value - nearest > 1e-12 * value && !top) {
        ++d.digits;
        // Raising 999999 carries into the exponent: 9.99999e2 becomes 1.00000e3, keeping the
        // digits within six places.
        if (d.digits == 1'000'000) {
            d.digits = 100'000;
            ++d.exponent;
        }
    }
    return g_text(d);
}

std::string breakpoint_lines(std::span<const breakpoint> points) {
    std::string lines;
    for (const breakpoint& p : points) {
        lines += concat({format_ld(p.hz), "\t", rounded_up_psd_text(p.psd), "\n"});
    }
    return lines;
}

std::string breakpoint_heading(const breakpoint_figures& figures, std::size_t count) {
    std::string how = concat({"tolerance ", tolerance_text(figures.tolerance_db), " dB"});
    // max_breakpoints is 0 when the tolerance was given, so only a searched limit adds the second
    // clause.
    if (figures.max_breakpoints != 0) {
        how += figures.met
                   ? concat({", the smallest for at most ", format_ld(figures.max_breakpoints)})
                   : std::string(", the fewest any tolerance gives");
    }
    if (figures.free_fit) {
        how = concat({"free fit, ", how});
        if (!figures.envelope_text.empty()) {
            how += concat({", envelope ", figures.envelope_text, " octave"});
        }
        if (figures.max_slope_db_per_octave > 0.0) {
            how += concat(
                {", slope limit ", format_g(figures.max_slope_db_per_octave, 1, 6), " dB/octave"});
        }
    }
    return concat({"breakpoints (", how, "): ", format_ld(static_cast<long>(count))});
}

std::string slope_text(std::span<const breakpoint> points, std::size_t i) {
    // The point at i must start a run when i is 0, since otherwise points[i - 1] is read for the
    // slope.
    return points[i].starts_run ? "-"
                                : signed_fixed(slope_db_per_octave(points[i - 1], points[i]), 2);
}

std::vector<std::string> breakpoint_figure_lines(const breakpoint_figures& figures) {
    std::vector<std::string> lines;
    if (figures.free_fit && !figures.envelope_text.empty()) {
        lines.push_back(concat({"largest excess over the enveloped PSD: ",
                                fixed(figures.enveloped_excess_db, 3), " dB"}));
    }
    lines.push_back(concat(
        {"largest excess over the equivalent PSD: ", fixed(figures.largest_excess_db, 3), " dB"}));
    if (!figures.beyond_tolerance.empty()) {
        std::string ranges;
        for (const hz_range& r : figures.beyond_tolerance) {
            // Ranges after the first are separated by ", ", and a range of one Hz prints as "95
            // Hz" rather than "95 to 95 Hz".
            ranges += concat({ranges.empty() ? "" : ", ", format_ld(r.first),
                              r.first == r.last ? "" : concat({" to ", format_ld(r.last)}), " Hz"});
        }
        lines.push_back(concat({"slope limit: beyond the tolerance from ", ranges,
                                "; largest excess ", fixed(figures.beyond_excess_db, 3), " dB"}));
    }
    lines.push_back(concat({"breakpoint rms=", format_g(figures.profile_rms, report_format), ", ",
                            signed_fixed(figures.rms_excess_percent, 1), " % over PSDeq rms"}));
    return lines;
}

std::string breakpoint_table(const breakpoint_fit& fit, const breakpoint_figures& figures) {
    std::string table = concat({"\n ", breakpoint_heading(figures, fit.points.size()), " \n"});
    table += table_row("Hz", "PSD", "dB/octave");
    // Counts the gaps already shown. Each run start after the first point takes the next gap in
    // order; the bound stops reading past the gaps if there are more run starts than gaps.
    std::size_t gap = 0;
    for (std::size_t i = 0; i < fit.points.size(); ++i) {
        const breakpoint& b = fit.points[i];
        // The first point starts a run without a gap before it, so i > 0 keeps it from consuming
        // one.
        if (b.starts_run && i > 0 && gap < fit.gaps.size()) {
            const hz_range& g = fit.gaps[gap++];
            table += concat({"        (no value from ", format_ld(g.first), " to ",
                             format_ld(g.last), " Hz) \n"});
        }
        table += table_row(format_ld(b.hz), rounded_up_psd_text(b.psd), slope_text(fit.points, i));
    }
    for (const std::string& line : breakpoint_figure_lines(figures)) {
        table += concat({" ", line, " \n"});
    }
    return table;
}

std::string gap_warning(const hz_range& gap) {
    // The breakpoints stop on the Hz just below the gap and resume on the Hz just above it, hence
    // first - 1 and last + 1.
    return concat({"warning: the equivalent PSD has no value from ", format_ld(gap.first), " to ",
                   format_ld(gap.last), " Hz: the breakpoints stop at ", format_ld(gap.first - 1L),
                   " Hz and resume at ", format_ld(gap.last + 1L), " Hz"});
}

std::string steep_warning(const steep_segment& steep, double limit) {
    return concat({"warning: breakpoints ", format_ld(steep.first_hz), " to ",
                   format_ld(steep.last_hz), " Hz: slope ",
                   signed_fixed(steep.slope_db_per_octave, 2), " dB/octave, steeper than ",
                   format_g(limit, 1, 6), " dB/octave"});
}

std::string zero_hz_warning() {
    return "warning: the equivalent PSD at 0 Hz is left out of the breakpoints: no log-log "
           "line reaches 0 Hz";
}

std::string unmet_count_warning(int max_breakpoints, std::size_t fewest, double tolerance_db) {
    return concat({"warning: no tolerance gives at most ", format_ld(max_breakpoints),
                   " breakpoints: the fewest is ", format_ld(static_cast<long>(fewest)),
                   ", at tolerance ", tolerance_text(tolerance_db), " dB"});
}

std::string tolerance_above_limit_warning(double tolerance_db) {
    // The limit is printed with the same "%g"-style formatting as the tolerance, so both figures
    // in the warning look alike.
    return concat({"warning: the tolerance ", tolerance_text(tolerance_db), " dB is above the ",
                   tolerance_text(max_tolerance_db),
                   " dB that --tolerance allows: the breakpoints may lie that far above the "
                   "equivalent PSD"});
}

}  // namespace corvadel
