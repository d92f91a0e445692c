/*
 * Builds the JSON report of a run. report_json gathers the options, each file's result, the
 * equivalent PSD and every analysis the run made (breakpoints, damage, tailoring, ERS, synthesis)
 * into an ordered_json object, whose keys keep the order they are inserted in, and dumps it on one
 * line. Every floating value passes through number, so NaN and infinities become strings. Analyses
 * that were not made appear as null, except synthesis and warnings_not_kept, which are added only
 * when present. warning_kind_name gives the kind strings used both in warning lists and in counts
 * of warnings left out.
 */
#include "core/report.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/version.hpp"
#include "io/tailoring_writer.hpp"

namespace corvadel {

namespace {

using json = nlohmann::ordered_json;

// JSON has no NaN or infinity, and the library would dump them as null, which cannot be told from
// a missing value. Here 1.0/0.0 gives "inf" and -1.0/0.0 gives "-inf".
json number(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    return value;
}

json band_of(band b) {
    // A band is written as the two-element array [first, last].
    return json::array({b.first, b.last});
}

json warnings_of(const std::vector<run_warning>& warnings) {
    json list = json::array();
    for (const run_warning& w : warnings) {
        list.push_back(
            {{"kind", warning_kind_name(w.kind)}, {"line", w.line}, {"message", w.text}});
    }
    return list;
}

// Present only where warnings were left out: {"grid_value": 199879}, by kind.
void add_not_kept(const std::vector<warning_count>& not_kept, json& out) {
    if (not_kept.empty()) {
        return;
    }
    json counts = json::object();
    for (const warning_count& n : not_kept) {
        // If one kind occurs twice in not_kept, the later count overwrites the earlier one.
        counts[warning_kind_name(n.kind)] = n.count;
    }
    out["warnings_not_kept"] = std::move(counts);
}

json duration_of(duration d) {
    // Gives the duration both as entered, with its unit, and in seconds, so a reader needs no unit
    // table.
    return {{"value", number(d.value)},
            {"unit", unit_name(d.unit)},
            {"seconds", number(seconds_of(d))}};
}

json tailoring_of(const tailoring_result& t) {
    json durations = json::array();
    for (const double d : t.durations) {
        durations.push_back(number(d));
    }
    return {{"unit", unit_name(t.unit)},
            {"durations", std::move(durations)},
            {"mission", number(t.mission)},
            {"mission_seconds", number(t.mission * seconds_per(t.unit))},
            {"test", duration_of(t.test)},
            {"time_compression", number(t.time_compression.factor)},
            {"psd_gain_db", number(t.time_compression.psd_gain_db)},
            {"rms_factor", number(t.time_compression.rms_factor)}};
}

// {"least": [f0, ratio], "greatest": [f0, ratio]} of what find_damage_extremes or
// find_ers_extremes found, as the transcript's summary line names them (ratio: the rows'
// member printed there); null where no natural frequency was compared.
template <class Found, class Row>
json extremes_of(const Found& found, double Row::*ratio) {
    // found is false when no natural frequency was compared; the whole entry is then null rather
    // than an object with empty members.
    if (!found.found) {
        return nullptr;
    }
    return {{"least", json::array({found.least.f0, number(found.least.*ratio)})},
            {"greatest", json::array({found.greatest.f0, number(found.greatest.*ratio)})}};
}

json extremes_of(std::span<const damage_row> rows) {
    // Damage rows are compared by their plain ratio, whereas ERS rows use ratio_db.
    return extremes_of(find_damage_extremes(rows), &damage_row::ratio);
}

json extremes_of(std::span<const ers_row> rows) {
    return extremes_of(find_ers_extremes(rows), &ers_row::ratio_db);
}

json ers_of(const ers_result& e, const std::vector<file_result>& files) {
    json rows = json::array();
    // Each row is [f0, mission, table file name, test, ratio_db, profile ratio_db]. profile_rows
    // is indexed by the same i, so when it is not empty it must be at least as long as rows.
    for (std::size_t i = 0; i < e.rows.size(); ++i) {
        const ers_row& row = e.rows[i];
        const bool profile = !e.profile_rows.empty();
        rows.push_back(json::array(
            {row.f0, row.table >= 0 ? number(row.mission) : json(nullptr),
             row.table >= 0 ? json(files[static_cast<std::size_t>(row.table)].name) : json(nullptr),
             std::isnan(row.test) ? json(nullptr) : number(row.test),
             row.computed ? number(row.ratio_db) : json(nullptr),
             profile && e.profile_rows[i].computed ? number(e.profile_rows[i].ratio_db)
                                                   : json(nullptr)}));
    }
    return {{"file", e.file},
            {"q", number(e.quality_factor)},
            {"margin_db", number(e.margin_db)},
            {"rows", std::move(rows)},
            {"extremes", extremes_of(e.rows)},
            {"profile_extremes", extremes_of(e.profile_rows)}};
}

json options_of(const run_settings& settings) {
    json options = {{"fatigue_exponent", number(settings.fatigue_exponent)},
                    {"band", settings.band == band_mode::all ? "all" : "last"}};
    if (!settings.breakpoints_name.empty()) {
        // A positive max_breakpoints means the fit was limited by count, and that limit is
        // recorded in place of the tolerance.
        if (settings.max_breakpoints > 0) {
            options["max_breakpoints"] = settings.max_breakpoints;
        } else {
            options["tolerance_db"] = number(settings.tolerance_db);
        }
        // A value of zero or less turns the envelope or slope limit off and is written as null.
        if (settings.free_fit) {
            options["fit"] = "free";
            options["envelope_octaves"] =
                settings.envelope_octaves > 0.0 ? number(settings.envelope_octaves) : json(nullptr);
            options["max_slope_db_per_octave"] = settings.max_slope_db_per_octave > 0.0
                                                     ? number(settings.max_slope_db_per_octave)
                                                     : json(nullptr);
        }
    }
    if (settings.synthesis == synthesis_method::fds) {
        options["synthesis"] = "fds";
    }
    // q is reported only when damage, ERS or FDS synthesis asked for it.
    if (!settings.damage_name.empty() || !settings.ers_name.empty() ||
        settings.synthesis == synthesis_method::fds) {
        options["q"] = number(settings.quality_factor);
    }
    options["max_over_db"] = number(settings.max_over_db);
    if (settings.durations) {
        options["durations"] = unit_name(*settings.durations);
    }
    if (settings.test_duration) {
        options["test_duration"] = duration_of(*settings.test_duration);
    }
    if (!settings.ers_name.empty()) {
        options["ers_margin_db"] = number(settings.ers_margin_db);
    }
    return options;
}

// The free fit's keys: its settings, the curve fitted (the envelope, by Hz, when there is
// one), the largest excess over it, and where the slope limit lifts the profile beyond the
// tolerance.
void add_free_fit(const breakpoint_result& bp, const run_settings& settings, json& out) {
    out["fit"] = "free";
    // With no envelope, the loop below runs zero times and envelope becomes null rather than an
    // empty array.
    const bool enveloped = settings.envelope_octaves > 0.0;
    out["envelope_octaves"] = enveloped ? number(settings.envelope_octaves) : json(nullptr);
    out["max_slope_db_per_octave"] = settings.max_slope_db_per_octave > 0.0
                                         ? number(settings.max_slope_db_per_octave)
                                         : json(nullptr);
    out["max_excess_fitted_db"] = number(bp.fitted_excess_db);
    json ranges = json::array();
    for (const hz_range& r : bp.beyond_tolerance) {
        ranges.push_back(json::array({r.first, r.last}));
    }
    out["beyond_tolerance"] = std::move(ranges);
    out["max_excess_beyond_db"] = number(bp.beyond_excess_db);
    json envelope = json::array();
    // Only positive fitted values are listed, as [hz, value] pairs from 0 to output_last_hz, so
    // the array is sparse.
    for (int k = 0; enveloped && k <= output_last_hz; ++k) {
        if (bp.fitted[k] > 0.0) {
            envelope.push_back(json::array({k, number(bp.fitted[k])}));
        }
    }
    out["envelope"] = enveloped ? std::move(envelope) : json(nullptr);
}

json breakpoints_of(const breakpoint_result& bp, const run_settings& settings) {
    json points = json::array();
    for (const breakpoint& p : bp.points) {
        points.push_back(json::array({p.hz, number(p.psd)}));
    }
    json out = {{"file", bp.file},
                {"tolerance_db", number(bp.tolerance_db)},
                {"met", bp.met},
                {"points", std::move(points)},
                {"max_excess_db", number(bp.largest_excess_db)},
                {"rms", number(bp.rms)},
                {"rms_excess_percent", number(bp.rms_excess_percent)}};
    // The free-fit keys are added after the common ones, keeping their order in the dump.
    if (bp.free_fit) {
        add_free_fit(bp, settings, out);
    }
    return out;
}

json file_of(const file_result& file) {
    json out = {{"name", file.name},
                {"list_line", file.list_line},
                {"time_ratio", number(file.time_ratio)},
                {"points", file.points},
                {"band", band_of(file.file_band)},
                {"rms", file.resampled ? number(file.rms) : json(nullptr)},
                {"warnings", warnings_of(file.warnings)}};
    add_not_kept(file.warnings_not_kept, out);
    return out;
}

json result_of(const run_result& result) {
    // With no result, the equivalent PSD and its band are absent, and the whole entry is null.
    if (!result.has_result) {
        return nullptr;
    }
    json psd_eq = json::array();
    for (int k = 0; k <= output_last_hz; ++k) {
        // Zero entries are skipped, so the pairs list only the frequencies that carry a positive
        // PSD.
        if (result.psd_eq[k] > 0.0) {
            psd_eq.push_back(json::array({k, number(result.psd_eq[k])}));
        }
    }
    return {{"output", result.output_name.empty() ? json(nullptr) : json(result.output_name)},
            {"band", band_of(result.result_band)},
            {"rms", number(result.psd_eq_rms)},
            {"psd_eq", std::move(psd_eq)}};
}

json damage_of(const damage_result& d) {
    json rows = json::array();
    for (std::size_t i = 0; i < d.rows.size(); ++i) {
        const damage_row& row = d.rows[i];
        rows.push_back(json::array(
            {row.f0, number(row.mission), number(row.equivalent), number(row.ratio),
             d.profile_rows.empty() ? json(nullptr) : number(d.profile_rows[i].ratio)}));
    }
    return {{"file", d.file},
            {"q", number(d.quality_factor)},
            {"outside_share", d.outside_share ? number(*d.outside_share) : json(nullptr)},
            {"outside_damage", d.outside_damage_share
                                   ? json{{"share", number(d.outside_damage_share->share)},
                                          {"f0", d.outside_damage_share->f0}}
                                   : json(nullptr)},
            {"rows", std::move(rows)},
            {"extremes", extremes_of(d.rows)},
            {"profile_extremes", extremes_of(d.profile_rows)}};
}

json synthesis_of(const synthesis_result& s) {
    const synthesis_outcome& o = s.outcome;
    json summaries = json::array();
    for (const synthesis_summary& summary : s.summaries) {
        json at_q = {{"q", number(summary.quality_factor)}};
        const json found = extremes_of(summary.rows);
        // update merges least and greatest into the object after q. Where nothing was compared,
        // at_q keeps q alone.
        at_q.update(found.is_null() ? json::object() : found);
        summaries.push_back(std::move(at_q));
    }
    return {{"method", "fds"},
            {"q", number(s.quality_factor)},
            {"fatigue_exponent", number(s.fatigue_exponent)},
            {"possible", o.possible},
            {"converged", o.converged},
            {"evaluations", o.evaluations},
            {"judged", band_of(o.judged)},
            {"largest_deviation", number(o.largest_deviation)},
            {"largest_at", o.largest_at},
            {"pointwise_rms", number(s.pointwise_rms)},
            {"at_q", std::move(summaries)}};
}

}  // namespace

// Maps each kind to a stable name used in the report's warning lists and counts.
const char* warning_kind_name(warning_kind kind) {
    switch (kind) {
        case warning_kind::no_time_ratio:
            return "no_time_ratio";
        case warning_kind::ratio_not_on_its_line:
            return "ratio_not_on_its_line";
        case warning_kind::text_after_ratio:
            return "text_after_ratio";
        case warning_kind::negative_time_ratio:
            return "negative_time_ratio";
        case warning_kind::amplitude_not_on_its_line:
            return "amplitude_not_on_its_line";
        case warning_kind::frequency_falls:
            return "frequency_falls";
        case warning_kind::reading_stopped:
            return "reading_stopped";
        case warning_kind::too_many_points:
            return "too_many_points";
        case warning_kind::grid_value:
            return "grid_value";
        case warning_kind::beyond_output:
            return "beyond_output";
        case warning_kind::breakpoint_gap:
            return "breakpoint_gap";
        case warning_kind::steep_segment:
            return "steep_segment";
        case warning_kind::zero_hz_left_out:
            return "zero_hz_left_out";
        case warning_kind::breakpoint_count:
            return "breakpoint_count";
        case warning_kind::tolerance_above_limit:
            return "tolerance_above_limit";
        case warning_kind::over_mission:
            return "over_mission";
        case warning_kind::ers_above_mission:
            return "ers_above_mission";
        case warning_kind::ers_below_mission:
            return "ers_below_mission";
        case warning_kind::all_ratios_zero:
            return "all_ratios_zero";
        case warning_kind::synthesis_not_converged:
            return "synthesis_not_converged";
    }
    // Reached only by a value that matches none of the listed kinds.
    return "other";
}

std::string report_json(const run_result& result, const run_settings& settings) {
    json files = json::array();
    for (const file_result& file : result.files) {
        files.push_back(file_of(file));
    }
    // The keys appear in the dump in exactly this order.
    json report = {
        {"program", program_name},
        {"version", program_version},
        {"report_version", report_version},
        {"options", options_of(settings)},
        {"list", result.list_name},
        {"folder", result.folder.empty() ? json(nullptr) : json(result.folder)},
        {"files", std::move(files)},
        {"warnings", warnings_of(result.warnings)},
        {"notes", result.notes},
        {"result", result_of(result)},
        {"breakpoints",
         result.breakpoints ? breakpoints_of(*result.breakpoints, settings) : json(nullptr)},
        {"damage", result.damage ? damage_of(*result.damage) : json(nullptr)},
        {"tailoring", result.tailoring ? tailoring_of(*result.tailoring) : json(nullptr)},
        {"ers", result.ers ? ers_of(*result.ers, result.files) : json(nullptr)},
        {"failure", result.failure.empty() ? json(nullptr) : json(result.failure)},
        {"exit_status", result.exit_status},
    };
    // Unlike the other analyses, synthesis has no null placeholder: the key appears, after
    // exit_status, only when a synthesis was run.
    if (result.synthesis) {
        report["synthesis"] = synthesis_of(*result.synthesis);
    }
    // Placed last, so the counts follow every other key of the report.
    add_not_kept(result.warnings_not_kept, report);
    // Names are bytes as the file system gives them: a byte that is not UTF-8 is replaced
    // rather than making the whole report fail. One line: the equivalent PSD alone has
    // 2,001 pairs.
    return report.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace corvadel
