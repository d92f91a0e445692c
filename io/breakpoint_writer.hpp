// The breakpoint profile as a file a controller (and this program) reads, and as the
// table the transcript shows.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "spectrum/breakpoints.hpp"

namespace corvadel {

// A PSD value (finite, greater than 0, below 1.79769e308) as the breakpoint file and the
// transcript's table show it: the decimal of 6 significant digits nearest the value when
// it reads back to at least the value or lies within 1e-12 relative below it (0.04, not
// 0.0400001), otherwise that decimal raised by one in its sixth digit. So the written
// number never reads back below the value by more than 1e-12 relative, and never lies
// above it by 1e-5 relative or more. Printed as printf's "%.6g" with an exponent of at
// least three digits, as every number of the program ("1.5e-005", "0.01", "123457").
std::string rounded_up_psd_text(double value);

// The breakpoint file's text: one line per point, its frequency as a whole number, a tab,
// its PSD as rounded_up_psd_text gives it, "\n" (written through a text-mode stream, the
// output file's line end). Nothing marks a gap: a reader of the file joins the runs by a
// line.
std::string breakpoint_lines(std::span<const breakpoint> points);

// The figures shown under the transcript's breakpoint table.
struct breakpoint_figures {
    double tolerance_db;        // the tolerance of the fit
    int max_breakpoints;        // 0 when the tolerance was given, else the limit searched for
    bool met;                   // with a limit: whether the fit keeps within it
    double largest_excess_db;   // of the profile over the equivalent PSD
    double profile_rms;         // sqrt of the profile's ascending sum over the 1 Hz grid
    double rms_excess_percent;  // of the profile's rms over the transcript's "PSDeq rms"
    // The free fit's, shown only with free_fit: its envelope as typed ("1/6", empty for
    // none) and slope limit (0 for none), the largest excess over the enveloped PSD, and
    // the stretches where the slope limit lifts the profile beyond the tolerance over the
    // curve fitted, with the largest excess there.
    bool free_fit = false;
    std::string_view envelope_text = {};
    double max_slope_db_per_octave = 0.0;
    double enveloped_excess_db = 0.0;
    std::span<const hz_range> beyond_tolerance = {};
    double beyond_excess_db = 0.0;
};

// The transcript's breakpoint table, e.g. (shown without the trailing blanks)
//
//  breakpoints (tolerance 0.5 dB): 4
//      Hz          PSD   dB/octave
//      20         0.01           -
//      80         0.04       +3.01
//     350         0.04       +0.00
//    2000        0.007       -3.01
//  largest excess over the equivalent PSD: 0.000 dB
//  breakpoint rms=   6.059, +0.0 % over PSDeq rms
//
// (every line starts with a blank and ends with " \n"; the first line is preceded by
// "\n"). The slope is that of the segment ending at the point, "-" for a run's first
// point; a gap between runs shows as "(no value from F to L Hz)" in the table. With a
// limit the heading reads "(tolerance T dB, the smallest for at most N)", or "(tolerance
// T dB, the fewest any tolerance gives)" when the limit is not met. The tolerance and the
// rms are printed as the program prints such figures ("%g", "%8.4g"), the excess with 3
// decimals, the slopes and the percentage with a sign and 2 and 1 decimals.
// The free fit's heading reads "(free fit, tolerance T dB[, the smallest ...][, envelope
// E octave][, slope limit S dB/octave])"; with an envelope the excess lines are
//  largest excess over the enveloped PSD: 2.950 dB
//  largest excess over the equivalent PSD: 9.114 dB
// and with a slope limit that lifts the profile beyond the tolerance, after them,
//  slope limit: beyond the tolerance from 95 to 110 Hz, 480 to 530 Hz; largest excess 7.512 dB
// (a stretch of one Hz as "95 Hz"; the excess over the curve fitted, the envelope if any).
std::string breakpoint_table(const breakpoint_fit& fit, const breakpoint_figures& figures);

// The table's pieces, for other renderings (without blanks or line ends around them):
// the heading, "breakpoints (tolerance 0.5 dB): 6"; the slope column of points[i], "-"
// for a run's first point, else "+5.90"; the lines under the table, in order.
std::string breakpoint_heading(const breakpoint_figures& figures, std::size_t count);
std::string slope_text(std::span<const breakpoint> points, std::size_t i);
std::vector<std::string> breakpoint_figure_lines(const breakpoint_figures& figures);

// The warnings of a fit, as bare text (the transcript prints each as a line of its own,
// "\n " before and " \n" after):
// "warning: the equivalent PSD has no value from F to L Hz: the breakpoints stop at F-1 Hz
// and resume at L+1 Hz"
std::string gap_warning(const hz_range& gap);
// "warning: breakpoints F to L Hz: slope S dB/octave, steeper than 24 dB/octave"
std::string steep_warning(const steep_segment& steep, double limit = steep_slope_db_per_octave);
// "warning: the equivalent PSD at 0 Hz is left out of the breakpoints: no log-log line
// reaches 0 Hz"
std::string zero_hz_warning();
// "warning: no tolerance gives at most N breakpoints: the fewest is K, at tolerance T dB"
std::string unmet_count_warning(int max_breakpoints, std::size_t fewest, double tolerance_db);
// "warning: the tolerance T dB is above the 20 dB that --tolerance allows: the
// breakpoints may lie that far above the equivalent PSD"
std::string tolerance_above_limit_warning(double tolerance_db);

}  // namespace corvadel
