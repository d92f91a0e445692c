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

namespace corvadel {

namespace {

// More tables than this are drawn alike, thin and grey, under one legend entry: the
// table of inputs names them.
constexpr std::size_t max_distinct_inputs = 10;

// Colours that stay apart for colour-blind readers, and dash patterns so that the
// lines stay apart in black-and-white print too.
const char* const input_colours[] = {"#0072b2", "#d55e00", "#009e73", "#cc79a7",
                                     "#e69f00", "#56b4e9", "#8c564b"};
const char* const input_dashes[] = {"9 4", "3 3", "12 4 2 4", "1.5 3", "12 3 2 3 2 3"};
const line_look result_look{"#000000", 2.6, "", false};
const line_look profile_look{"#b2182b", 1.4, "7 4", true};
const line_look many_inputs_look{"#a8a8a8", 0.7, "", false};
const line_look reference_look{"#555555", 1.2, "8 5", false};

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

std::string esc(std::string_view text) {
    return markup_text(text);
}

// The shortest decimal that reads back as value: a time ratio as the list gives it.
std::string shortest(double value) {
    if (!std::isfinite(value)) {
        return format_g(value, 1, 1);
    }
    char buffer[64];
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

std::string paragraph(std::string_view text, std::string_view css_class = "") {
    return concat(
        {css_class.empty() ? "<p>" : concat({"<p class=\"", css_class, "\">"}), esc(text), "</p>"});
}

// Warnings as a list, each as printed.
std::string warning_list(const std::vector<run_warning>& warnings) {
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
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t first = line.find_first_not_of(' ');
        if (first != std::string_view::npos) {
            line = line.substr(first, line.find_last_not_of(' ') - first + 1);
            lines.emplace_back(line);
        }
    }
    return lines;
}

// The warnings about no single file that concern the breakpoints, or the others.
std::vector<run_warning> run_warnings(const run_result& result, bool of_breakpoints) {
    std::vector<run_warning> found;
    for (const run_warning& w : result.warnings) {
        const bool about_breakpoints =
            w.kind == warning_kind::breakpoint_gap || w.kind == warning_kind::steep_segment ||
            w.kind == warning_kind::zero_hz_left_out || w.kind == warning_kind::breakpoint_count;
        if (about_breakpoints == of_breakpoints) {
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
    const int last = std::min(file.file_band.last, psd_eq_bins - 1);
    for (int hz = std::max(file.file_band.first, 1); hz <= last; ++hz) {
        run.push_back({static_cast<double>(hz), row.psd[static_cast<std::size_t>(hz)]});
    }
    return s;
}

chart_series result_series(const run_result& result, const std::string& units) {
    chart_series s{
        concat({"equivalent PSD", result.output_name.empty() ? "" : " (", result.output_name,
                result.output_name.empty() ? "" : ")", ", ", band_text(result.result_band), ", ",
                rms_text(result.psd_eq_rms, units)}),
        result_look,
        {{}}};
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
    if (result.breakpoints) {
        c.series.push_back(profile_series(*result.breakpoints, settings.page.units));
    }
    return c;
}

chart damage_chart(const run_result& result, const run_settings& settings) {
    const damage_result& d = *result.damage;
    chart c;
    c.log_y = false;
    c.x_label = "Natural frequency f0 (Hz)";
    c.y_label = "Damage ratio (test / mission)";
    c.rules.push_back({1.0, "test = mission", reference_look});
    const auto ratio_series = [&](const std::vector<damage_row>& rows, std::string_view tested,
                                  const line_look& look) {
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
    c.series.push_back(ratio_series(d.rows, "equivalent", {"#000000", 2.0, "", false}));
    if (!d.profile_rows.empty()) {
        c.series.push_back(ratio_series(d.profile_rows, "breakpoints", profile_look));
        c.series.back().look.markers = false;
    }
    return c;
}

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

std::string settings_section(const run_result& result, const run_settings& settings) {
    std::string rows = row_of("Fatigue exponent b", format_g(settings.fatigue_exponent, 1, 6));
    rows += row_of("Band", settings.band == band_mode::all
                               ? "every table's (--band all), within 0 to 2000 Hz"
                               : "the last table's, within 0 to 2000 Hz");
    if (!settings.breakpoints_name.empty()) {
        rows += row_of("Breakpoints",
                       settings.max_breakpoints > 0
                           ? concat({"at most ", format_ld(settings.max_breakpoints),
                                     ", the smallest tolerance in steps of 0.01 dB"})
                           : concat({"tolerance ", format_g(settings.tolerance_db, 1, 6), " dB"}));
    }
    if (!settings.damage_name.empty()) {
        rows += row_of("Damage check",
                       concat({"oscillators of Q = ", format_g(settings.quality_factor, 1, 6)}));
    }
    rows +=
        row_of("Units", settings.page.units.empty() ? "not named (--units)" : settings.page.units);
    std::string files = result.output_name.empty() ? "" : concat({"output ", result.output_name});
    const std::pair<const char*, const std::string*> extra[] = {
        {"breakpoints ", &settings.breakpoints_name},
        {"damage table ", &settings.damage_name},
        {"report ", &settings.report_name},
        {"page ", &settings.page.html_name},
        {"chart ", &settings.page.svg_name}};
    for (const auto& [what, name] : extra) {
        if (!name->empty()) {
            files += concat({files.empty() ? "" : "; ", what, *name});
        }
    }
    rows += row_of("Files written", files.empty() ? "none" : files);
    return concat(
        {"<section id=\"settings\"><h2>Settings</h2><table>", rows, "</table></section>"});
}

std::string inputs_section(const run_result& result, const run_settings& settings) {
    std::string table =
        concat({"<table id=\"inputs\"><tr><th>#</th><th>File</th><th>List line</th><th>Time "
                "ratio</th><th>Band (Hz)</th><th>Points</th><th>rms",
                settings.page.units.empty() ? "" : concat({" (", esc(settings.page.units), ")"}),
                "</th><th>Warnings</th></tr>"});
    for (std::size_t k = 0; k < result.files.size(); ++k) {
        const file_result& file = result.files[k];
        const bool read = file.file_band.last >= file.file_band.first || file.resampled;
        table += concat(
            {"<tr>", number_cell(format_ld(static_cast<long>(k + 1))), cell(file.name),
             number_cell(format_ld(file.list_line)), number_cell(shortest(file.time_ratio)),
             number_cell(read ? concat({format_ld(file.file_band.first), " to ",
                                        format_ld(file.file_band.last)})
                              : "-"),
             number_cell(format_ld(file.points)), number_cell(file.resampled ? g4(file.rms) : "-"),
             "<td>", warning_list(file.warnings), "</td></tr>"});
    }
    std::string out = concat({"<section id=\"inputs-section\"><h2>Inputs</h2>"});
    out += result.files.empty() ? paragraph("No table was read.") : table + "</table>";
    for (const std::string& note : result.notes) {
        out += paragraph(note);
    }
    return out + "</section>";
}

std::string result_section(const run_result& result, const run_settings& settings,
                           std::span<const stored_psd> rows) {
    std::string out = "<section id=\"result\"><h2>Equivalent PSD</h2>";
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
    out += figure(svg_chart(psd_chart(result, settings, rows)));
    return out + warning_list(run_warnings(result, false)) + "</section>";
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
    return out + warning_list(run_warnings(result, true)) + "</section>";
}

std::string damage_section(const run_result& result, const run_settings& settings) {
    if (!result.damage) {
        return "";
    }
    const damage_result& d = *result.damage;
    std::string out = "<section id=\"damage\"><h2>Damage check</h2>";
    std::string summary = damage_summary(d.rows, d.quality_factor, settings.fatigue_exponent,
                                         d.outside_share, result.result_band);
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

}  // namespace

breakpoint_figures breakpoint_figures_of(const breakpoint_result& bp,
                                         const run_settings& settings) {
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
    std::string page =
        concat({"<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                "style-src 'unsafe-inline'\">"
                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                "<meta name=\"generator\" content=\"",
                program_name, " ", program_version, "\"><title>", esc(title), "</title><style>",
                style_sheet, "</style></head><body>"});
    page += header_section(result, settings);
    page += settings_section(result, settings);
    page += inputs_section(result, settings);
    page += result_section(result, settings, rows);
    page += breakpoints_section(result, settings);
    page += damage_section(result, settings);
    return page + "</body></html>";
}

std::string main_chart_svg(const run_result& result, const run_settings& settings,
                           std::span<const stored_psd> rows) {
    chart c = psd_chart(result, settings, rows);
    c.title = page_title(result, settings);
    return svg_chart(c);
}

}  // namespace corvadel
