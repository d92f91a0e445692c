/*
 * Builds a self-contained HTML report of a run, plus the standalone SVG chart, from run_result and
 * run_settings. html_page joins the sections in a fixed order: header, settings, inputs,
 * equivalent PSD with any synthesis, breakpoints, damage and ERS; a section the run did not
 * produce returns an empty string. Each piece of text passes through esc. Transcript pieces are
 * split by lines_of into one paragraph per line. Warnings that concern no single file are routed
 * to their section by part_of and run_warnings. Every page begins with page_start, which is what
 * starts_as_page recognises.
 */
#include "core/html_page.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "core/version.hpp"
#include "io/breakpoint_writer.hpp"
#include "io/damage_writer.hpp"
#include "io/number_format.hpp"
#include "io/svg_chart.hpp"
#include "io/tailoring_writer.hpp"

namespace corvadel {

namespace {

// More tables than this are drawn alike, thin and grey, under one legend entry: the
// table of inputs names them.
constexpr std::size_t max_distinct_inputs = 10;

// Colours that stay apart for colour-blind readers, and dash patterns so that the
// lines stay apart in black-and-white print too.
const char* const input_colours[] = {"#0072b2", "#d55e00", "#009e73", "#cc79a7",
                                     "#e69f00", "#56b4e9", "#8c564b"};
// There are seven colours and five dash patterns, so k % 7 and k % 5 only repeat together after 35
// tables. Each of the at most 10 distinct inputs therefore gets its own pair: k = 7 shares k = 0's
// colour but uses dash 2 instead of dash 0.
const char* const input_dashes[] = {"9 4", "3 3", "12 4 2 4", "1.5 3", "12 3 2 3 2 3"};
// The result is drawn widest (2.6) and solid. Of these looks, only the profile has markers (last
// field true), and add_ratio_series switches them off again on the check charts.
const line_look result_look{"#000000", 2.6, "", false};
const line_look profile_look{"#b2182b", 1.4, "7 4", true};
const line_look many_inputs_look{"#a8a8a8", 0.7, "", false};
const line_look reference_look{"#555555", 1.2, "8 5", false};
const line_look margin_look{"#555555", 1.0, "2 4", false};
const line_look envelope_look{"#7f7f7f", 1.0, "2 2", false};

// The style sheet goes inline because the Content-Security-Policy set in html_page allows styles
// only inline. The print rules fit the page to A4 and keep figures and table rows from splitting
// across pages.
const char* const style_sheet =
    "body{font:14px/1.45 sans-serif;color:#000;background:#fff;max-width:900px;"
    "margin:1.5em auto;padding:0 1em}"
    "h1{font-size:1.55em;margin:0 0 .2em}"
    "h2{font-size:1.15em;border-bottom:1px solid #777;margin:1.5em 0 .5em;break-after:avoid}"
    "p{margin:.35em 0}.meta{color:#333}"
    "table{border-collapse:collapse;margin:.5em 0}"
    "th,td{border:1px solid #aaa;padding:.15em .5em;vertical-align:top;text-align:left}"
    "th{background:#eee}#settings th{white-space:nowrap}td.n{text-align:right;white-space:nowrap}"
    "tr{break-inside:avoid}"
    "ul{margin:.3em 0;padding-left:1.3em}td ul{margin:0;padding-left:1.1em}"
    ".warning{font-weight:bold}"
    ".failure{border:2px solid #000;padding:.4em .8em;margin:.8em 0}"
    "pre{white-space:pre-wrap;margin:.3em 0}"
    "figure{margin:.6em 0;break-inside:avoid}"
    "svg{display:block;max-width:100%;height:auto}"
    "@page{size:A4;margin:14mm}"
    "@media print{body{margin:0;max-width:none;font-size:10pt}h2{margin-top:1em}}";

// Every piece of text from the list, the settings or the transcript passes through here before it
// enters markup.
std::string esc(std::string_view text) {
    return markup_text(text);
}

// The shortest decimal that reads back as value: a time ratio as the list gives it.
std::string shortest(double value) {
    // Non-finite values go through format_g instead of to_chars.
    if (!std::isfinite(value)) {
        return format_g(value, 1, 1);
    }
    char buffer[64];
    // Without a precision argument, to_chars writes the shortest form that reads back exactly, so
    // 0.1 prints as "0.1". 64 bytes is more than any double needs.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

// A figure as the transcript prints it, "%.4g" with three-digit exponents.
std::string g4(double value) {
    return format_g(value, 1, 4);
}

std::string band_text(band b) {
    return concat({format_ld(b.first), " to ", format_ld(b.last), " Hz"});
}

// "6.059 g rms", or "rms 6.059" without units.
std::string rms_text(double rms, const std::string& units) {
    return units.empty() ? concat({"rms ", g4(rms)}) : concat({g4(rms), " ", units, " rms"});
}

std::string psd_unit_label(const std::string& units) {
    if (units.empty()) {
        return "PSD (units\xC2\xB2/Hz)";
    }
    // Units that contain a space or slash get their own parentheses before the suffix. "m/s" gives
    // "PSD ((m/s)" followed by the suffix, while "g" gives "PSD (g" and the suffix.
    if (units.find_first_of(" /") != std::string::npos) {
        return concat({"PSD ((", units, ")\xC2\xB2/Hz)"});
    }
    return concat({"PSD (", units, "\xC2\xB2/Hz)"});
}

std::string cell(std::string_view text) {
    return concat({"<td>", esc(text), "</td>"});
}

std::string number_cell(std::string_view text) {
    return concat({"<td class=\"n\">", esc(text), "</td>"});
}

std::string row_of(std::string_view heading, std::string_view value) {
    return concat({"<tr><th>", esc(heading), "</th>", cell(value), "</tr>"});
}

// css_class is inserted without escaping. Every call here passes a literal: "meta", "date" or
// "mission".
std::string paragraph(std::string_view text, std::string_view css_class = "") {
    return concat(
        {css_class.empty() ? "<p>" : concat({"<p class=\"", css_class, "\">"}), esc(text), "</p>"});
}

// Warnings as a list, each as printed.
std::string warning_list(const std::vector<run_warning>& warnings) {
    // No warnings gives an empty string rather than an empty list element.
    if (warnings.empty()) {
        return "";
    }
    std::string list = "<ul>";
    for (const run_warning& w : warnings) {
        list += concat({"<li class=\"warning\">", esc(w.text), "</li>"});
    }
    return list + "</ul>";
}

// The lines of a transcript piece, without the blanks and line ends around each.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    // For "\n FDS synthesis ... \n damage within ... \n", the empty first piece is dropped and two
    // trimmed lines remain. A line made only of spaces is dropped as well.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t first = line.find_first_not_of(' ');
        if (first != std::string_view::npos) {
            // find_last_not_of cannot return npos here, because the line has at least one
            // non-space at first.
            line = line.substr(first, line.find_last_not_of(' ') - first + 1);
            lines.emplace_back(line);
        }
    }
    return lines;
}

// The part of the page a warning about no single file belongs to.
enum class page_part { result, synthesis, breakpoints, ers };

// Every kind not named here, whether listed or added later, lands with the result.
page_part part_of(warning_kind kind) {
    switch (kind) {
        case warning_kind::breakpoint_gap:
        case warning_kind::steep_segment:
        case warning_kind::zero_hz_left_out:
        case warning_kind::breakpoint_count:
        case warning_kind::tolerance_above_limit:
            return page_part::breakpoints;
        case warning_kind::ers_above_mission:
        case warning_kind::ers_below_mission:
            return page_part::ers;
        case warning_kind::synthesis_not_converged:
            return page_part::synthesis;
        default:
            return page_part::result;
    }
}

// The warnings about no single file that belong to part; those of a part the page does
// not show (none, as a run gives them) go with the result's.
std::vector<run_warning> run_warnings(const run_result& result, page_part part) {
    // The result part is always shown; each other part is shown only when its optional result
    // exists.
    const auto shown = [&](page_part p) {
        return p == page_part::result || (p == page_part::synthesis && result.synthesis) ||
               (p == page_part::breakpoints && result.breakpoints) ||
               (p == page_part::ers && result.ers);
    };
    std::vector<run_warning> found;
    for (const run_warning& w : result.warnings) {
        // A warning whose part is not shown falls back to the result, so no warning is dropped
        // from the page.
        const page_part p = shown(part_of(w.kind)) ? part_of(w.kind) : page_part::result;
        if (p == part) {
            found.push_back(w);
        }
    }
    return found;
}

std::string page_title(const run_result& result, const run_settings& settings) {
    return settings.page.title.empty() ? concat({"Equivalent PSD of ", result.list_name})
                                       : settings.page.title;
}

std::string status_text(const run_result& result) {
    switch (result.exit_status) {
        case 0:
            return "status 0: the equivalent PSD is written";
        case written_with_warnings:
            return "status 3: the equivalent PSD is written, with the warnings below";
        default:
            return concat({"status ", format_ld(result.exit_status), ": the run failed"});
    }
}

// --- Charts ---------------------------------------------------------------------------

chart_series input_series(const file_result& file, const stored_psd& row, std::size_t k,
                          std::size_t count, const std::string& units) {
    chart_series s;
    // Above 10 tables, every input is grey and only the first series has a label, so the legend
    // describes them all in one entry.
    if (count > max_distinct_inputs) {
        s.look = many_inputs_look;
        if (k == 0) {
            s.label = concat({"the ", format_ld(static_cast<long>(count)),
                              " tables of the list (each named in the table of inputs)"});
        }
    } else {
        s.look = {input_colours[k % std::size(input_colours)], 1.6,
                  input_dashes[k % std::size(input_dashes)], false};
        s.label = concat({file.name, ", ratio ", shortest(file.time_ratio), ", ",
                          band_text(file.file_band), ", ", rms_text(file.rms, units)});
    }
    std::vector<chart_point>& run = s.runs.emplace_back();
    // The line starts at 1 Hz even when the band starts at 0, and ends no later than the last bin
    // that row.psd holds.
    const int last = std::min(file.file_band.last, psd_eq_bins - 1);
    for (int hz = std::max(file.file_band.first, 1); hz <= last; ++hz) {
        run.push_back({static_cast<double>(hz), row.psd[static_cast<std::size_t>(hz)]});
    }
    return s;
}

chart_series result_series(const run_result& result, const std::string& units) {
    std::string what = result.output_name;
    // The synthesis is named only when it was possible. Otherwise the output is the pointwise
    // result and is labelled plainly.
    if (result.synthesis && result.synthesis->outcome.possible) {
        what = concat({"FDS synthesis, Q = ", format_g(result.synthesis->quality_factor, 1, 6),
                       what.empty() ? "" : ", ", what});
    }
    chart_series s{
        concat({"equivalent PSD", what.empty() ? "" : concat({" (", what, ")"}), ", ",
                band_text(result.result_band), ", ", rms_text(result.psd_eq_rms, units)}),
        result_look,
        {{}}};
    // The result is drawn from 1 Hz to output_last_hz whatever result_band is.
    for (int hz = 1; hz <= output_last_hz; ++hz) {
        s.runs.front().push_back({static_cast<double>(hz), result.psd_eq[hz]});
    }
    return s;
}

chart_series profile_series(const breakpoint_result& bp, const std::string& units) {
    chart_series s{concat({"breakpoint profile (", bp.file, ", ",
                           format_ld(static_cast<long>(bp.points.size())), " points within ",
                           format_g(bp.tolerance_db, 1, 6), " dB), ", rms_text(bp.rms, units)}),
                   profile_look,
                   {}};
    for (const breakpoint& p : bp.points) {
        // A point that starts a run opens a new polyline, so a gap between runs is left undrawn.
        // This matches the "no value" row in breakpoints_section.
        if (p.starts_run || s.runs.empty()) {
            s.runs.emplace_back();
        }
        s.runs.back().push_back({static_cast<double>(p.hz), p.psd});
    }
    return s;
}

chart psd_chart(const run_result& result, const run_settings& settings,
                std::span<const stored_psd> rows) {
    chart c;
    c.x_label = "Frequency (Hz)";
    c.y_label = psd_unit_label(settings.page.units);
    // k counts every file, including those skipped for not being resampled. Colours and dashes
    // therefore follow the file's place in the list, and the more-than-10 switch counts unread
    // files too.
    const std::size_t count = std::min(result.files.size(), rows.size());
    for (std::size_t k = 0; k < count; ++k) {
        if (result.files[k].resampled) {
            c.series.push_back(
                input_series(result.files[k], rows[k], k, count, settings.page.units));
        }
    }
    if (result.has_result) {
        c.series.push_back(result_series(result, settings.page.units));
    }
    // The envelope is drawn only for a free fit with an envelope, because only then does bp.fitted
    // differ from the equivalent PSD.
    if (result.breakpoints && result.breakpoints->free_fit && !settings.envelope_text.empty()) {
        chart_series& s = c.series.emplace_back();
        s.label =
            concat({"peak-hold envelope (", settings.envelope_text, " octave), the curve fitted"});
        s.look = envelope_look;
        s.runs.emplace_back();
        for (int hz = 1; hz <= output_last_hz; ++hz) {
            s.runs.front().push_back({static_cast<double>(hz), result.breakpoints->fitted[hz]});
        }
    }
    if (result.breakpoints) {
        c.series.push_back(profile_series(*result.breakpoints, settings.page.units));
    }
    return c;
}

// A check's chart lines: the equivalent PSD's, and the breakpoint profile's when it has
// rows, each made by series_of(rows, the tested PSD's name, its look).
template <typename Row, typename Make>
void add_ratio_series(chart& c, const std::vector<Row>& rows, const std::vector<Row>& profile_rows,
                      const Make& series_of) {
    c.series.push_back(series_of(rows, "equivalent", line_look{"#000000", 2.0, "", false}));
    if (!profile_rows.empty()) {
        c.series.push_back(series_of(profile_rows, "breakpoints", profile_look));
        // The profile's markers are turned off on the ratio charts; only the PSD chart shows them.
        c.series.back().look.markers = false;
    }
}

chart damage_chart(const run_result& result, const run_settings& settings) {
    const damage_result& d = *result.damage;
    chart c;
    // The y axis is linear because the ratios are plotted around the rule at 1.
    c.log_y = false;
    c.x_label = "Natural frequency f0 (Hz)";
    c.y_label = "Damage ratio (test / mission)";
    c.rules.push_back({1.0, "test = mission", reference_look});
    const auto ratio_series = [&](const std::vector<damage_row>& rows, std::string_view tested,
                                  const line_look& look) {
        // The legend label is the first line of damage_summary for these rows, so it reads the
        // same as the transcript.
        chart_series s{lines_of(damage_summary(rows, d.quality_factor, settings.fatigue_exponent,
                                               std::nullopt, result.result_band, tested))
                           .front(),
                       look,
                       {{}}};
        for (const damage_row& row : rows) {
            s.runs.front().push_back({static_cast<double>(row.f0), row.ratio});
        }
        return s;
    };
    add_ratio_series(c, d.rows, d.profile_rows, ratio_series);
    return c;
}

// The ERS ratio in dB against f0, with the margin lines; a row not computed breaks the line.
chart ers_chart(const run_result& result) {
    const ers_result& e = *result.ers;
    chart c;
    c.log_y = false;
    c.x_label = "Natural frequency f0 (Hz)";
    c.y_label = "ERS ratio, test / mission (dB)";
    const std::string margin = format_g(e.margin_db, 1, 6);
    c.rules.push_back({0.0, "test = mission", reference_look});
    c.rules.push_back({e.margin_db, concat({"+", margin, " dB"}), margin_look});
    c.rules.push_back({-e.margin_db, concat({"-", margin, " dB"}), margin_look});
    const auto ratio_series = [&](const std::vector<ers_row>& rows, std::string_view tested,
                                  const line_look& look) {
        chart_series s{lines_of(ers_summary(rows, e.quality_factor, tested)).front(), look, {}};
        // broken starts true so that the first computed row opens a run. For rows computed, not
        // computed, computed, the result is two runs of one point each.
        bool broken = true;
        for (const ers_row& row : rows) {
            if (!row.computed) {
                broken = true;
                continue;
            }
            if (broken) {
                s.runs.emplace_back();
                broken = false;
            }
            s.runs.back().push_back({static_cast<double>(row.f0), row.ratio_db});
        }
        return s;
    };
    add_ratio_series(c, e.rows, e.profile_rows, ratio_series);
    return c;
}

// An empty chart string adds nothing, not an empty figure.
std::string figure(const std::string& svg) {
    return svg.empty() ? "" : concat({"<figure>", svg, "</figure>"});
}

// --- Sections -------------------------------------------------------------------------

std::string header_section(const run_result& result, const run_settings& settings) {
    std::string out = concat({"<header><h1>", esc(page_title(result, settings)), "</h1>"});
    out += paragraph(concat({program_name, " ", program_version, ", list ", result.list_name}),
                     "meta");
    out += paragraph(settings.page.date, "date");
    out += paragraph(status_text(result), "meta");
    // The failure text's lines are trimmed and joined with single line ends inside pre, so its
    // layout survives while the blanks around each line do not.
    if (!result.failure.empty()) {
        std::string message;
        for (const std::string& line : lines_of(result.failure)) {
            message += message.empty() ? line : concat({"\n", line});
        }
        out += concat(
            {"<div class=\"failure\"><p>The run failed:</p><pre>", esc(message), "</pre></div>"});
    }
    return out + "</header>";
}

// How the breakpoints are fitted: "on-curve fit, tolerance 0.5 dB", "free fit, at most 6
// breakpoints, the smallest tolerance that gives as few, envelope 1/6 octave, slope limit
// 24 dB/octave".
std::string fit_text(const run_settings& settings) {
    // The tolerance is named only without a breakpoint budget, because with one the tolerance is
    // searched for.
    std::string text =
        concat({settings.free_fit ? "free fit, " : "on-curve fit, ",
                settings.max_breakpoints > 0
                    ? concat({"at most ", format_ld(settings.max_breakpoints),
                              " breakpoints, the smallest tolerance that gives as few"})
                    : concat({"tolerance ", format_g(settings.tolerance_db, 1, 6), " dB"})});
    if (settings.free_fit && !settings.envelope_text.empty()) {
        text += concat({", envelope ", settings.envelope_text, " octave (peak hold)"});
    }
    if (settings.free_fit && settings.max_slope_db_per_octave > 0.0) {
        text += concat(
            {", slope limit ", format_g(settings.max_slope_db_per_octave, 1, 6), " dB/octave"});
    }
    return text;
}

std::string settings_section(const run_result& result, const run_settings& settings) {
    const std::string b = format_g(settings.fatigue_exponent, 1, 6);
    const std::string q = format_g(settings.quality_factor, 1, 6);
    const bool fds = settings.synthesis == synthesis_method::fds;
    std::string rows = row_of("Fatigue exponent b", b);
    // Either band choice is described as bounded by 0 and 2000 Hz.
    rows += row_of("Band", settings.band == band_mode::all
                               ? "every table's (--band all), within 0 to 2000 Hz"
                               : "the last table's, within 0 to 2000 Hz");
    rows += row_of(
        "Method",
        fds ? concat({"FDS synthesis: the PSD whose fatigue damage on an oscillator of Q = ", q,
                      " at every natural frequency of the output is the mission's (b = ", b, ")"})
            : concat({"pointwise: psd_eq = (sum of ratio x PSD^(b/2))^(2/b), b = ", b}));
    // The durations row appears only when a test duration is set. The text then depends on whether
    // the list gives durations or time ratios.
    if (settings.test_duration) {
        const std::string test =
            duration_text(settings.test_duration->value, settings.test_duration->unit);
        rows += row_of("Durations",
                       settings.durations
                           ? concat({"the list gives each table's duration in ",
                                     unit_name(*settings.durations), "; the test lasts ", test})
                           : concat({"the list gives time ratios; the test lasts ", test,
                                     ", each table its ratio times that"}));
    }
    rows += row_of("Above the mission",
                   concat({"a warning where the equivalent PSD lies more than ",
                           format_g(settings.max_over_db, 1, 6), " dB above every table"}));
    if (!settings.breakpoints_name.empty()) {
        rows += row_of("Breakpoints", fit_text(settings));
    }
    std::vector<std::string> q_uses;
    if (!settings.damage_name.empty()) {
        q_uses.emplace_back("damage check");
    }
    if (!settings.ers_name.empty()) {
        q_uses.push_back(concat(
            {"extreme response check, margin ", format_g(settings.ers_margin_db, 1, 6), " dB"}));
    }
    if (fds) {
        q_uses.emplace_back("synthesis");
    }
    // Q is listed only when something uses it: the damage check, the ERS check or the synthesis.
    if (!q_uses.empty()) {
        std::string uses;
        for (const std::string& use : q_uses) {
            uses += concat({uses.empty() ? "" : "; ", use});
        }
        rows += row_of("Quality factor Q", concat({q, " (", uses, ")"}));
    }
    rows +=
        row_of("Units", settings.page.units.empty() ? "not named (--units)" : settings.page.units);
    std::string files = result.output_name.empty() ? "" : concat({"output ", result.output_name});
    // This order is the order in which the files are named, after the output.
    const std::pair<const char*, const std::string*> extra[] = {
        {"breakpoints ", &settings.breakpoints_name}, {"damage table ", &settings.damage_name},
        {"ERS table ", &settings.ers_name},           {"report ", &settings.report_name},
        {"page ", &settings.page.html_name},          {"chart ", &settings.page.svg_name}};
    for (const auto& [what, name] : extra) {
        if (!name->empty()) {
            files += concat({files.empty() ? "" : "; ", what, *name});
        }
    }
    rows += row_of("Files named", files.empty() ? "none" : files);
    return concat({"<section id=\"settings\"><h2>Settings</h2><table id=\"settings-table\">", rows,
                   "</table></section>"});
}

std::string inputs_section(const run_result& result, const run_settings& settings) {
    // With tailoring, a Duration column is added. A file past the end of the durations then shows
    // "-".
    const tailoring_result* t = result.tailoring ? &*result.tailoring : nullptr;
    std::string table =
        concat({"<table id=\"inputs\"><tr><th>#</th><th>File</th><th>List line</th>",
                t ? "<th>Duration</th>" : "",
                "<th>Time ratio</th><th>Band (Hz)</th><th>Points</th><th>rms",
                settings.page.units.empty() ? "" : concat({" (", esc(settings.page.units), ")"}),
                "</th><th>Warnings</th></tr>"});
    for (std::size_t k = 0; k < result.files.size(); ++k) {
        const file_result& file = result.files[k];
        // A file counts as read when its band is non-empty or it was resampled. Otherwise its band
        // shows "-" instead of an inverted range.
        const bool read = file.file_band.last >= file.file_band.first || file.resampled;
        const std::string duration =
            !t ? ""
               : number_cell(k < t->durations.size() ? duration_text(t->durations[k], t->unit)
                                                     : "-");
        table += concat({"<tr>", number_cell(format_ld(static_cast<long>(k + 1))), cell(file.name),
                         number_cell(format_ld(file.list_line)), duration,
                         number_cell(shortest(file.time_ratio)),
                         number_cell(read ? concat({format_ld(file.file_band.first), " to ",
                                                    format_ld(file.file_band.last)})
                                          : "-"),
                         number_cell(format_ld(file.points)),
                         number_cell(file.resampled ? g4(file.rms) : "-"), "<td>",
                         warning_list(file.warnings), "</td></tr>"});
    }
    std::string out = concat({"<section id=\"inputs-section\"><h2>Inputs</h2>"});
    out += result.files.empty() ? paragraph("No table was read.") : table + "</table>";
    for (const std::string& note : result.notes) {
        out += paragraph(note);
    }
    // The mission and the test, as the transcript states them once the list is read.
    if (t && result.has_result && !result.files.empty()) {
        // This needs tailoring, a result and at least one file, because the mission line describes
        // the list's totals.
        for (const std::string& line : lines_of(mission_line(
                 t->mission, t->unit, t->test, t->time_compression, settings.fatigue_exponent))) {
            out += paragraph(line, "mission");
        }
    }
    return out + "</section>";
}

std::string result_section(const run_result& result, const run_settings& settings,
                           std::span<const stored_psd> rows) {
    std::string out = "<section id=\"result\"><h2>Equivalent PSD</h2>";
    // Without a result the table is left out, but the synthesis text and the chart of the inputs
    // still follow.
    if (!result.has_result) {
        out += paragraph("No equivalent PSD was formed.");
    } else {
        std::string table = "<table id=\"result-table\">";
        table += row_of("Output file", result.output_name.empty() ? "-" : result.output_name);
        table += row_of("Band", band_text(result.result_band));
        table += concat(
            {"<tr><th>rms",
             settings.page.units.empty() ? "" : concat({" (", esc(settings.page.units), ")"}),
             "</th>", number_cell(g4(result.psd_eq_rms)), "</tr>"});
        out += table + "</table>";
    }
    // The synthesis text comes first, then the synthesis warnings, then the summaries at the other
    // Q values. Its warning therefore sits next to the figures it concerns.
    if (result.synthesis) {
        for (const std::string& line : lines_of(result.synthesis->text)) {
            out += paragraph(line);
        }
        out += warning_list(run_warnings(result, page_part::synthesis));
        for (const std::string& line : lines_of(result.synthesis->summary_text)) {
            out += paragraph(line);
        }
    }
    // The chart is drawn even without a result, showing only the resampled inputs.
    out += figure(svg_chart(psd_chart(result, settings, rows)));
    return out + warning_list(run_warnings(result, page_part::result)) + "</section>";
}

std::string breakpoints_section(const run_result& result, const run_settings& settings) {
    if (!result.breakpoints) {
        return "";
    }
    const breakpoint_result& bp = *result.breakpoints;
    const breakpoint_figures figures = breakpoint_figures_of(bp, settings);
    std::string out = concat({"<section id=\"breakpoints\"><h2>Breakpoint specification</h2>",
                              paragraph(concat({breakpoint_heading(figures, bp.points.size()),
                                                ", written to ", bp.file}))});
    std::string table =
        "<table id=\"breakpoint-table\"><tr><th>Hz</th><th>PSD</th><th>dB/octave</th></tr>";
    for (std::size_t i = 0; i < bp.points.size(); ++i) {
        const breakpoint& p = bp.points[i];
        // A gap row marks where a run of points restarts. If the previous point is at 200 Hz and
        // this one at 250 Hz, the row reads "(no value from 201 to 249 Hz)".
        if (p.starts_run && i > 0) {
            table += concat({"<tr><td colspan=\"3\">(no value from ",
                             format_ld(bp.points[i - 1].hz + 1L), " to ", format_ld(p.hz - 1L),
                             " Hz)</td></tr>"});
        }
        table +=
            concat({"<tr>", number_cell(format_ld(p.hz)), number_cell(rounded_up_psd_text(p.psd)),
                    number_cell(slope_text(bp.points, i)), "</tr>"});
    }
    out += table + "</table>";
    for (const std::string& line : breakpoint_figure_lines(figures)) {
        out += paragraph(line);
    }
    return out + warning_list(run_warnings(result, page_part::breakpoints)) + "</section>";
}

std::string damage_section(const run_result& result, const run_settings& settings) {
    if (!result.damage) {
        return "";
    }
    const damage_result& d = *result.damage;
    std::string out = "<section id=\"damage\"><h2>Damage check</h2>";
    std::string summary = damage_summary(d.rows, d.quality_factor, settings.fatigue_exponent,
                                         d.outside_share, result.result_band);
    if (d.outside_damage_share) {
        summary += outside_damage_line(*d.outside_damage_share, result.result_band);
    }
    if (!d.profile_rows.empty()) {
        summary += damage_summary(d.profile_rows, d.quality_factor, settings.fatigue_exponent,
                                  std::nullopt, result.result_band, "breakpoints");
    }
    for (const std::string& line : lines_of(summary)) {
        out += paragraph(line);
    }
    out += paragraph(concat({"Every natural frequency's damages and ratios: ", d.file}), "meta");
    out += figure(svg_chart(damage_chart(result, settings)));
    return out + "</section>";
}

std::string ers_section(const run_result& result) {
    if (!result.ers) {
        return "";
    }
    const ers_result& e = *result.ers;
    std::string out = "<section id=\"ers\"><h2>Extreme response check</h2>";
    std::string summary = ers_summary(e.rows, e.quality_factor);
    if (!e.profile_rows.empty()) {
        summary += ers_summary(e.profile_rows, e.quality_factor, "breakpoints");
    }
    for (const std::string& line : lines_of(summary)) {
        out += paragraph(line);
    }
    out += paragraph(concat({"Every natural frequency's extreme responses and ratios: ", e.file}),
                     "meta");
    out += figure(svg_chart(ers_chart(result)));
    return out + warning_list(run_warnings(result, page_part::ers)) + "</section>";
}

// How every page of this program starts: the generator named before anything else.
constexpr std::string_view page_start =
    R"(<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><meta name="generator" )"
    R"(content="corvadel)";
// These asserts tie the prefix to page_start_size and make sure it ends with program_name, so the
// program's name comes right before the version that html_page adds.
static_assert(page_start.size() == page_start_size);
static_assert(page_start.ends_with(program_name));

}  // namespace

// This only compares bytes, so text shorter than page_start_size never matches.
bool starts_as_page(std::string_view text) {
    return text.starts_with(page_start);
}

breakpoint_figures breakpoint_figures_of(const breakpoint_result& bp,
                                         const run_settings& settings) {
    // This is positional aggregate initialisation, so the order here must follow the field order
    // of breakpoint_figures.
    return {bp.tolerance_db,
            settings.max_breakpoints,
            bp.met,
            bp.largest_excess_db,
            bp.rms,
            bp.rms_excess_percent,
            bp.free_fit,
            settings.envelope_text,
            settings.max_slope_db_per_octave,
            bp.fitted_excess_db,
            bp.beyond_tolerance,
            bp.beyond_excess_db};
}

std::string html_page(const run_result& result, const run_settings& settings,
                      std::span<const stored_psd> rows) {
    const std::string title = page_title(result, settings);
    // The space and version close the generator's content attribute that page_start opened. The
    // policy allows no resource except inline style, so everything, charts included, has to be
    // inline in the page.
    std::string page =
        concat({page_start, " ", program_version,
                "\"><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                "style-src 'unsafe-inline'\">"
                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                "<title>",
                esc(title), "</title><style>", style_sheet, "</style></head><body>"});
    // Each section after the header returns an empty string when its part of the run is missing,
    // so the order here is the order on the page.
    page += header_section(result, settings);
    page += settings_section(result, settings);
    page += inputs_section(result, settings);
    page += result_section(result, settings, rows);
    page += breakpoints_section(result, settings);
    page += damage_section(result, settings);
    page += ers_section(result);
    return page + "</body></html>";
}

std::string main_chart_svg(const run_result& result, const run_settings& settings,
                           std::span<const stored_psd> rows) {
    // This is the same chart as on the page, with the page's title added, since the SVG stands on
    // its own.
    chart c = psd_chart(result, settings, rows);
    c.title = page_title(result, settings);
    return svg_chart(c);
}

}  // namespace corvadel
