#include "core/report.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/version.hpp"

namespace corvadel {

namespace {

using json = nlohmann::ordered_json;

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

json options_of(const run_settings& settings) {
    json options = {{"fatigue_exponent", number(settings.fatigue_exponent)},
                    {"band", settings.band == band_mode::all ? "all" : "last"}};
    if (!settings.breakpoints_name.empty()) {
        if (settings.max_breakpoints > 0) {
            options["max_breakpoints"] = settings.max_breakpoints;
        } else {
            options["tolerance_db"] = number(settings.tolerance_db);
        }
    }
    if (!settings.damage_name.empty()) {
        options["q"] = number(settings.quality_factor);
    }
    return options;
}

json breakpoints_of(const breakpoint_result& bp) {
    json points = json::array();
    for (const breakpoint& p : bp.points) {
        points.push_back(json::array({p.hz, number(p.psd)}));
    }
    return {{"file", bp.file},
            {"tolerance_db", number(bp.tolerance_db)},
            {"met", bp.met},
            {"points", std::move(points)},
            {"max_excess_db", number(bp.largest_excess_db)},
            {"rms", number(bp.rms)},
            {"rms_excess_percent", number(bp.rms_excess_percent)}};
}

json file_of(const file_result& file) {
    return {{"name", file.name},
            {"list_line", file.list_line},
            {"time_ratio", number(file.time_ratio)},
            {"points", file.points},
            {"band", band_of(file.file_band)},
            {"rms", file.resampled ? number(file.rms) : json(nullptr)},
            {"warnings", warnings_of(file.warnings)}};
}

json result_of(const run_result& result) {
    if (!result.has_result) {
        return nullptr;
    }
    json psd_eq = json::array();
    for (int k = 0; k <= output_last_hz; ++k) {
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
            {"rows", std::move(rows)}};
}

}  // namespace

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
    }
    return "other";
}

std::string report_json(const run_result& result, const run_settings& settings) {
    json files = json::array();
    for (const file_result& file : result.files) {
        files.push_back(file_of(file));
    }
    const json report = {
        {"program", program_name},
        {"version", program_version},
        {"report_version", report_version},
        {"options", options_of(settings)},
        {"list", result.list_name},
        {"files", std::move(files)},
        {"warnings", warnings_of(result.warnings)},
        {"notes", result.notes},
        {"result", result_of(result)},
        {"breakpoints", result.breakpoints ? breakpoints_of(*result.breakpoints) : json(nullptr)},
        {"damage", result.damage ? damage_of(*result.damage) : json(nullptr)},
        {"failure", result.failure.empty() ? json(nullptr) : json(result.failure)},
        {"exit_status", result.exit_status},
    };
    // Names are bytes as the file system gives them: a byte that is not UTF-8 is replaced
    // rather than making the whole report fail. One line: the equivalent PSD alone has
    // 2,001 pairs.
    return report.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace corvadel
