// The texts of test tailoring: the mission and the test in the transcript, the warnings of
// a test more severe than the mission, the extreme response spectrum's file and summary.
// Numbers as format_g writes them (three-digit exponents, "nan", "inf").
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "spectrum/psd_table.hpp"
#include "spectrum/tailoring.hpp"

namespace corvadel {

// "s", "min" or "h".
std::string_view unit_name(time_unit unit);

// A duration as "8 h": the value with up to 6 significant digits and its unit.
std::string duration_text(double value, time_unit unit);

// The line after the time ratios' sum:
//   "\n mission 88 h, test 8 h: time compression 11:1, adds 5.206 dB to the PSD and x 1.821
//    to its rms (b = 4) \n"
// (one line): mission in the unit shown, the compression's factor, dB and rms factor with
// 4 significant digits, b with up to 6.
std::string mission_line(double mission, time_unit shown, duration test, const compression& c,
                         double fatigue_exponent);

// "warning: from 20 to 2000 Hz the equivalent PSD lies up to 10.79 dB above the highest table
// of the mission (at 20 Hz), more than 3 dB: there the test is more severe than any
// environment of the mission" (one line, without line ends; dB with 4 significant digits).
std::string excess_warning(const db_range& range, double limit_db);

// The ERS file's text: the header line
//   "# f0 (Hz)\tmission ERS\tmission table\ttest ERS\tratio (dB)\tQ = 10\ttest 8 h\tmission 88 h\n"
// then per row "<f0>\t<mission>\t<table name>\t<test>\t<ratio dB>\n" with 6 significant
// digits; a row not computed as "# <f0>\tnot computed: fewer than e response cycles (nu T <
// e)\n", so that tools which skip '#' lines read numbers only. With profile_rows (the same
// f0, the breakpoint profile as the test) each row goes on with "\t<profile ERS>\t<profile
// ratio dB>" ("nan" where the profile's is not computed), the header with "\tbreakpoint
// ERS\tbreakpoint ratio (dB)" before Q. tables: the names of the mission's tables, by
// index.
std::string ers_lines(std::span<const ers_row> rows, std::span<const std::string> tables, double q,
                      duration test, double mission, time_unit mission_unit,
                      std::span<const ers_row> profile_rows = {});

// "\n ERS ratio <tested> / mission (Q = 10): least -0.4123 dB at 20 Hz, greatest 2.1 dB at
//  150 Hz \n" (one line, dB with 4 significant digits, the first f0 of each), or "...:
// no natural frequency to compare \n" when no row is computed. tested names the PSD
// compared with the mission, e.g. "equivalent". It takes the rows of any PSD by Hz.
std::string ers_summary(std::span<const ers_row> rows, double q,
                        std::string_view tested = "equivalent");

// The warning of an f0 range outside the margin (one line, without line ends):
//   above: "warning: from 300 to 420 Hz the equivalent's ERS lies up to 2.5 dB above the
//   mission's, more than 1 dB: the test reaches responses the mission never does";
//   below: "warning: from 5 to 19 Hz the equivalent's ERS lies up to 12.3 dB below the
//   mission's, more than 1 dB: the mission's strongest environment is not reproduced there".
std::string ers_margin_warning(const db_range& range, double margin_db, bool above);

// The damage check's line on the damage left outside output, after the mean-square share:
//   " outside 20 to 2000 Hz: 65.52 % of the mission's damage at 20 Hz, where that share is
//    largest \n" (one line, the share in percent with 4 significant digits).
std::string outside_damage_line(const outside_damage& outside, band output);

}  // namespace corvadel
