#include "core/run_core.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "core/file_names.hpp"
#include "core/html_page.hpp"
#include "core/report.hpp"
#include "io/breakpoint_writer.hpp"
#include "io/damage_writer.hpp"
#include "io/diagnostics.hpp"
#include "io/list_reader.hpp"
#include "io/number_format.hpp"
#include "io/psd_reader.hpp"
#include "io/psd_writer.hpp"
#include "io/text_input.hpp"

namespace corvadel {

namespace {

constexpr double min_file_rms = 1e-10;
// The fatigue exponent as the transcript names it: up to six significant digits.
constexpr g_format exponent_format{1, 6};

// One run's progress: what it prints and what it records, together.
class run {
  public:
    run(run_state& state, const run_settings& settings, run_files& files,
        const transcript_sink& say, const output_prompt& ask)
        : state_(state), settings_(settings), files_(files), say_(say), ask_(ask) {}

    run_result result_of(const prompt_answer& list);

  private:
    enum class step { go_on, stop };

    void say(std::string_view text) { say_(text); }
    void say(std::initializer_list<std::string_view> pieces) { say_(concat(pieces)); }

    // Prints text as "\n <text> \n" and records it as a warning of the file.
    void warn(file_result& file, warning_kind kind, std::int64_t line, std::string text) {
        say({"\n ", text, " \n"});
        file.warnings.push_back({kind, line, std::move(text)});
    }

    // Prints text as "\n <text> \n" and records it as a warning of the result: one that
    // concerns no single file.
    void warn_of_result(warning_kind kind, std::int64_t line, std::string text) {
        say({"\n ", text, " \n"});
        result_.warnings.push_back({kind, line, std::move(text)});
    }

    // Prints message and ends the run with a failure.
    step fail(std::string message) {
        say(message);
        result_.failure = std::move(message);
        result_.exit_status = 1;
        return step::stop;
    }

    // The run ends asking for a key press, after the report if there is one.
    // hint: a line that tells more, printed before the key wait.
    step fail_with_key_wait(const std::string& psd_filename, const std::string& hint = {}) {
        fail(concat({"\n Failed to open file: ", psd_filename, " \n", hint}));
        result_.key_wait = true;
        return step::stop;
    }

    step process_list(const std::string& list_name);
    step process_entries(text_input& list, const std::string& list_name);
    void warn_of_entry_shape(const list_entry_place& place, const std::string& list_name,
                             file_result& file);
    void combine();
    void note_ratio_sum();
    bool warned() const;
    void write_breakpoints();
    void add_to_mission_damage(const file_result& file);
    void check_damage();
    bool write_extra_file(const std::string& name, const std::string& text);
    bool names_clash(const std::vector<named_file>& names);
    void write_report();
    void write_pages(bool output_written);
    step process_psd_file(byte_source& f, file_result& file, stored_psd& row);
    void warn_of_table_shape(const table_result& read, file_result& file);
    void warn_of_bands_beyond_output();
    step write_output();

    run_state& state_;
    const run_settings& settings_;
    run_files& files_;
    const transcript_sink& say_;
    const output_prompt& ask_;
    band current_band_;  // the band of the file read last
    run_result result_;
    bool names_clash_ = false;  // two of the run's names lead to one file: nothing is written
};

void run::warn_of_table_shape(const table_result& read, file_result& file) {
    if (read.first_fall_line != 0) {
        warn(file, warning_kind::frequency_falls, read.first_fall_line,
             concat({"warning: ", file.name, " line ", format_ld(read.first_fall_line),
                     ": the frequency falls"}));
    }
    if (read.first_split_line != 0) {
        warn(file, warning_kind::amplitude_not_on_its_line, read.first_split_line,
             concat({"warning: ", file.name, " line ", format_ld(read.first_split_line),
                     ": no amplitude on the line of this frequency"}));
    }
    if (read.stop_line != 0 && !read.more_after_max_points) {
        warn(file, warning_kind::reading_stopped, read.stop_line,
             concat({"warning: ", file.name, " line ", format_ld(read.stop_line),
                     " is not a number: reading stopped there"}));
    }
    if (read.more_after_max_points) {
        warn(file, warning_kind::too_many_points, read.stop_line,
             concat({"warning: ", file.name, " has more than ", format_ld(max_points),
                     " points: the rest is not read"}));
    }
}

run::step run::process_psd_file(byte_source& f, file_result& file, stored_psd& row) {
    const table_result read = read_psd_table(f, state_.table, current_band_);
    switch (read.status) {
        case table_status::ok:
            break;
        case table_status::amplitude_error:
            return fail(concat(
                {"\n ar error \n ", file.name, " line ", format_ld(read.amplitude_error_line),
                 ": amplitude missing or not greater than 0 \n",
                 read.first_split_line == 0
                     ? std::string()
                     : concat({" ", file.name, " line ", format_ld(read.first_split_line),
                               ": no amplitude on the line of this frequency \n"})}));
        case table_status::frequency_error:
            return fail(concat({"\n frequency error: ", format_g(read.bad_frequency, report_format),
                                " Hz is out of range \n ", file.name, " line ",
                                format_ld(read.frequency_error_line),
                                ": frequencies must lie above -1 Hz and below ",
                                format_ld(grid_size_hz), " Hz \n"}));
        case table_status::read_error:
            return fail_with_key_wait(file.name);
    }
    file.points = state_.table.last_index + 1;
    file.file_band = current_band_;

    warn_of_table_shape(read, file);
    file.mean_square = store_table(row, state_.table, current_band_, file.time_ratio, state_.work,
                                   state_.grid, state_.warnings);
    std::string grid_warnings;
    for (const grid_warning& w : state_.warnings) {
        std::string text =
            concat({"warning: psd[", format_ld(w.m), "]=", format_g(w.value, report_format),
                    " at f[", format_ld(w.m), "]=", format_g(w.grid_freq, report_format), " Hz"});
        grid_warnings += concat({"\n ", text, " \n"});
        file.warnings.push_back({warning_kind::grid_value, w.m, std::move(text)});
    }
    say(grid_warnings);  // found while evaluating the grid
    say(grid_warnings);  // and again as the values are delivered

    file.rms = std::sqrt(file.mean_square);
    file.resampled = true;
    say({"\n rms = ", format_g(file.rms, report_format), " \n"});
    // An infinite rms is as unusable as none: it would make every later figure inf too.
    if (!(file.rms >= min_file_rms) || std::isinf(file.rms)) {
        return fail(concat({"\n Error \n", rms_problem(file.name, file.rms)}));
    }
    if (!settings_.damage_name.empty()) {
        add_to_mission_damage(file);
    }
    return step::go_on;
}

// What a list entry that was read may still hide: a ratio taken from the next line, or
// from the start of the text that follows it, or one that is negative.
void run::warn_of_entry_shape(const list_entry_place& place, const std::string& list_name,
                              file_result& file) {
    if (place.ratio_line != 0 && place.ratio_line != place.name_line) {
        warn(file, warning_kind::ratio_not_on_its_line, place.name_line,
             concat({"warning: ", list_name, " line ", format_ld(place.name_line),
                     ": the time ratio of ", file.name, " is not on its line"}));
    }
    if (place.text_after_ratio) {
        warn(file, warning_kind::text_after_ratio, place.ratio_line,
             concat({"warning: ", list_name, " line ", format_ld(place.ratio_line),
                     ": text right after the time ratio of ", file.name}));
    }
    // A share of the mission's time cannot be negative: such a ratio is a typing error,
    // and what it subtracts may still leave a result that looks sound.
    if (place.ratio_line != 0 && file.time_ratio < 0.0) {
        warn(file, warning_kind::negative_time_ratio, place.ratio_line,
             concat({"warning: ", list_name, " line ", format_ld(place.ratio_line),
                     ": the time ratio of ", file.name, " is negative"}));
    }
}

// Reads the list entry by entry, each table through its rms check, until the list ends.
run::step run::process_entries(text_input& list, const std::string& list_name) {
    std::string psd_filename;
    list_entry_place place;
    for (;;) {
        const std::size_t n = result_.files.size();
        double time_ratio = 0.0;
        const list_entry_status entry = read_list_entry(list, psd_filename, time_ratio, place);
        if (n == max_files) {
            if (entry != list_entry_status::end) {
                return fail(concat(
                    {"\n too many files in the list: at most ", format_ld(max_files), " \n"}));
            }
            return step::go_on;
        }
        if (entry == list_entry_status::name_too_long) {
            return fail_with_key_wait(shortened_name(psd_filename));
        }
        if (entry == list_entry_status::end) {
            return step::go_on;
        }
        const std::unique_ptr<byte_source> f = files_.open_input(psd_filename);
        if (f == nullptr) {
            const std::string found = files_.found_beside_list(list_name, psd_filename);
            return fail_with_key_wait(
                psd_filename, found.empty()
                                  ? std::string()
                                  : concat({" found as ", found,
                                            ", but names in a list are opened from the current "
                                            "folder \n"}));
        }
        file_result& file = result_.files.emplace_back();
        file.name = psd_filename;
        file.time_ratio = time_ratio;
        say({"\n File: ", psd_filename, " opened. ", format_g(time_ratio, ratio_format), "\n"});
        file.list_line = place.name_line;
        if (entry == list_entry_status::name_only) {
            warn(file, warning_kind::no_time_ratio, place.name_line,
                 concat({"warning: no time ratio for ", psd_filename, ": it counts as 0"}));
        }
        warn_of_entry_shape(place, list_name, file);
        if (process_psd_file(*f, file, state_.psd_store[n]) == step::stop) {
            return step::stop;
        }
    }
}

// Names every file whose band reaches outside what the output covers: the last file's
// band, within 0 .. output_last_hz. Those values take no part in the result.
void run::warn_of_bands_beyond_output() {
    const band& b = result_.result_band;
    for (file_result& file : result_.files) {
        if (file.file_band.first < b.first || file.file_band.last > b.last) {
            warn(file, warning_kind::beyond_output, 0,
                 concat({"warning: ", file.name, " reaches beyond ", format_ld(b.first), " to ",
                         format_ld(b.last), " Hz, the range of the output"}));
        }
    }
}

run::step run::write_output() {
    say("\n\n\n Enter the name of the output file. \n");
    const prompt_answer answer = ask_();
    const std::string& out_name = answer.name;
    if (answer.status == token_status::too_long) {
        return fail(concat({" Failed to open file: \n ", shortened_name(out_name), " \n"}));
    }
    result_.output_name = out_name;
    if (files_.is_input(out_name)) {
        return fail(concat({"\n output file is an input of this run: ", out_name, " \n"}));
    }
    std::vector<named_file> names = {{"the list", result_.list_name}, {"the output", out_name}};
    if (names_clash(names)) {
        return step::stop;
    }
    const std::unique_ptr<output_file> out =
        out_name.empty() ? nullptr : files_.open_output(out_name);
    if (out == nullptr) {
        return fail(concat({" Failed to open file: \n ", out_name, " \n"}));
    }
    say({" Opened File: \n ", out_name, " \n"});
    say("\n");

    result_.psd_eq_rms = std::sqrt(psd_eq_total(result_.psd_eq));
    const std::string rms_line =
        concat({"\n PSDeq rms=", format_g(result_.psd_eq_rms, report_format), " \n"});
    if (!std::isfinite(result_.psd_eq_rms)) {
        out->finish(false);
        say(rms_line);
        return fail("\n Error: the equivalent PSD is not a finite number \n");
    }
    out->write(psd_eq_rows(result_.psd_eq));
    if (!out->finish(true)) {
        return fail(concat({"\n Failed to write file: ", out_name, " \n"}));
    }
    say(rms_line);
    return step::go_on;
}

// The band of the combination: the last table's, or every table's together.
band combined_band(band last, const std::vector<file_result>& files, band_mode mode) {
    if (mode == band_mode::last || files.empty()) {
        return last;
    }
    band all = files.front().file_band;
    for (const file_result& file : files) {
        all.first = std::min(all.first, file.file_band.first);
        all.last = std::max(all.last, file.file_band.last);
    }
    return all;
}

// A sum of the ratios other than 1 may be meant (a test shorter than the mission), but
// also shows a mistake such as minutes given instead of fractions.
void run::note_ratio_sum() {
    std::vector<double> ratios;
    for (const file_result& file : result_.files) {
        ratios.push_back(file.time_ratio);
    }
    std::string note = ratio_sum_note(ratios);
    if (!note.empty()) {
        say({"\n ", note, " \n"});
        result_.notes.push_back(std::move(note));
    }
}

void run::combine() {
    const band b = combined_band(current_band_, result_.files, settings_.band);
    result_.result_band = {std::max(b.first, 0), std::min(b.last, output_last_hz)};
    warn_of_bands_beyond_output();
    note_ratio_sum();
    if (settings_.fatigue_exponent != default_fatigue_exponent) {
        say({"\n fatigue exponent b = ", format_g(settings_.fatigue_exponent, exponent_format),
             ": psd_eq = (sum of ratio x PSD^(b/2))^(2/b) \n"});
    }
    if (settings_.band == band_mode::all) {
        say({"\n band all: the equivalent PSD spans every table, ",
             format_ld(result_.result_band.first), " to ", format_ld(result_.result_band.last),
             " Hz \n"});
    }
    const std::span<const stored_psd> rows(state_.psd_store.data(), result_.files.size());
    form_psd_eq(state_.sums, rows, b, settings_.fatigue_exponent, result_.psd_eq);
    result_.has_result = true;
}

run::step run::process_list(const std::string& list_name) {
    const std::unique_ptr<byte_source> list_file = files_.open_input(list_name);
    if (list_file == nullptr) {
        return fail(concat({" Failed to open file: \n ", list_name, " \n"}));
    }
    text_input list(*list_file);
    list.skip_byte_order_mark();
    say({" Opened File: \n ", list_name, " \n"});
    say("\n");

    if (process_entries(list, list_name) == step::stop) {
        return step::stop;
    }
    if (list.failed()) {
        // A list that fails part-way must not pass as a shorter list.
        return fail(concat({" Failed to open file: \n ", list_name, " \n"}));
    }
    say("\n");
    combine();
    return write_output();
}

// Writes one of the files that come beside the output (the breakpoints, the damage
// table, the report). One that cannot be written fails the run, after what the run has
// printed so far.
bool run::write_extra_file(const std::string& name, const std::string& text) {
    // Never over a file this run has read, nor over one it has written: the output, or
    // another of these files given the same name.
    const bool taken = files_.is_input(name) || files_.is_written(name);
    const std::unique_ptr<output_file> out = taken ? nullptr : files_.open_output(name);
    if (out != nullptr) {
        out->write(text);
        if (out->finish(true)) {
            return true;
        }
    }
    const std::string message = taken ? concat({"\n Failed to write file: ", name,
                                                ": this run has read or written that file \n"})
                                      : concat({"\n Failed to write file: ", name, " \n"});
    say(message);
    result_.failure += message;
    result_.exit_status = 1;
    return false;
}

// Fails the run when two of names, with the files beside the output, lead to one file.
bool run::names_clash(const std::vector<named_file>& names) {
    std::vector<named_file> all = names;
    const std::vector<named_file> extras = extra_files(settings_);
    all.insert(all.end(), extras.begin(), extras.end());
    const auto pair = same_file_pair(all, files_);
    if (pair) {
        fail(concat({"\n ", same_file_text(*pair), ": nothing is written \n"}));
        names_clash_ = true;
    }
    return names_clash_;
}

void run::write_breakpoints() {
    breakpoint_result& bp = result_.breakpoints.emplace();
    bp.file = settings_.breakpoints_name;
    const band b = result_.result_band;
    breakpoint_fit fit;
    if (settings_.max_breakpoints > 0) {
        tolerance_fit found = fit_at_most(result_.psd_eq, b, settings_.max_breakpoints);
        bp.tolerance_db = found.tolerance_db;
        bp.met = found.met;
        fit = std::move(found.fit);
    } else {
        bp.tolerance_db = settings_.tolerance_db;
        fit = fit_breakpoints(result_.psd_eq, b, settings_.tolerance_db);
    }
    evaluate_profile(fit, bp.profile);
    bp.largest_excess_db = largest_excess_db(bp.profile, result_.psd_eq, b);
    bp.rms = std::sqrt(psd_eq_total(bp.profile));
    bp.rms_excess_percent = rms_excess_percent(bp.rms, result_.psd_eq_rms);
    say(breakpoint_table(fit, {bp.tolerance_db, settings_.max_breakpoints, bp.met,
                               bp.largest_excess_db, bp.rms, bp.rms_excess_percent}));
    if (!bp.met) {
        warn_of_result(
            warning_kind::breakpoint_count, 0,
            unmet_count_warning(settings_.max_breakpoints, fit.points.size(), bp.tolerance_db));
    }
    if (settings_.max_breakpoints > 0 && bp.tolerance_db > max_tolerance_db) {
        warn_of_result(warning_kind::tolerance_above_limit, 0,
                       tolerance_above_limit_warning(bp.tolerance_db));
    }
    if (fit.zero_hz_left_out) {
        warn_of_result(warning_kind::zero_hz_left_out, 0, zero_hz_warning());
    }
    for (const hz_range& gap : fit.gaps) {
        warn_of_result(warning_kind::breakpoint_gap, gap.first, gap_warning(gap));
    }
    for (const steep_segment& steep : steep_segments(fit)) {
        warn_of_result(warning_kind::steep_segment, steep.first_hz, steep_warning(steep));
    }
    bp.points = std::move(fit.points);
    write_extra_file(bp.file, breakpoint_lines(bp.points));
}

// The file's share of the mission's damage, while its grid is at hand: every f0 the output
// may hold, since the output's band is known only once the list ends.
void run::add_to_mission_damage(const file_result& file) {
    if (result_.files.size() == 1) {
        state_.moments.assign(output_last_hz, {});
        state_.mission_damage.assign(output_last_hz, damage_sum{});
    }
    response_moments(state_.grid, file.file_band, settings_.quality_factor, 1, output_last_hz,
                     state_.damage, state_.moments);
    add_mission_damage(state_.mission_damage, state_.moments, file.time_ratio,
                       settings_.fatigue_exponent);
}

void run::check_damage() {
    damage_result& d = result_.damage.emplace();
    d.file = settings_.damage_name;
    d.quality_factor = settings_.quality_factor;
    const double b = settings_.fatigue_exponent;
    const band out = result_.result_band;
    state_.moments.assign(output_last_hz, {});
    state_.mission_damage.resize(output_last_hz);
    response_moments(result_.psd_eq, out, d.quality_factor, 1, output_last_hz, state_.damage,
                     state_.moments);
    d.rows = damage_rows(result_.psd_eq, out, 1, state_.mission_damage, state_.moments, b);
    std::vector<double> mean_squares;
    for (const file_result& file : result_.files) {
        mean_squares.push_back(file.mean_square);
        if (file.file_band.first < out.first || file.file_band.last > out.last) {
            d.outside_share = 0.0;
        }
    }
    if (d.outside_share) {
        d.outside_share = share_outside(
            std::span<const stored_psd>(state_.psd_store.data(), result_.files.size()),
            mean_squares, out);
    }
    say(damage_summary(d.rows, d.quality_factor, b, d.outside_share, out));
    if (result_.breakpoints) {
        response_moments(result_.breakpoints->profile, out, d.quality_factor, 1, output_last_hz,
                         state_.damage, state_.moments);
        d.profile_rows =
            damage_rows(result_.psd_eq, out, 1, state_.mission_damage, state_.moments, b);
        say(damage_summary(d.profile_rows, d.quality_factor, b, std::nullopt, out, "breakpoints"));
    }
    write_extra_file(d.file, damage_lines(d.rows, d.quality_factor, b, d.profile_rows));
}

// The main chart, with the output written; the page, after a failure too.
void run::write_pages(bool output_written) {
    const std::span<const stored_psd> rows(state_.psd_store.data(), result_.files.size());
    if (!settings_.page.svg_name.empty() && output_written) {
        write_extra_file(settings_.page.svg_name, main_chart_svg(result_, settings_, rows));
    }
    if (!settings_.page.html_name.empty()) {
        write_extra_file(settings_.page.html_name, html_page(result_, settings_, rows));
    }
}

// After a failure the run may not have read every file it names (a table listed after the
// one that failed): the report then replaces only an earlier report.
void run::write_report() {
    const std::string& name = settings_.report_name;
    if (result_.exit_status == 1) {
        const std::optional<std::string> start = files_.existing_start(name, report_start_size);
        if (start && !starts_as_report(*start)) {
            const std::string message =
                concat({"\n Failed to write file: ", name,
                        ": it exists and is not a report of this program \n"});
            say(message);
            result_.failure += message;
            return;
        }
    }
    result_.report_written = write_extra_file(name, report_json(result_, settings_));
}

bool run::warned() const {
    if (!result_.warnings.empty()) {
        return true;
    }
    for (const file_result& file : result_.files) {
        if (!file.warnings.empty()) {
            return true;
        }
    }
    return false;
}

run_result run::result_of(const prompt_answer& list) {
    bool output_written = false;
    const std::string& list_name = list.name;
    result_.list_name =
        list.status == token_status::too_long ? shortened_name(list_name) : list_name;
    if (list.status == token_status::too_long) {
        fail(concat({" Failed to open file: \n ", result_.list_name, " \n"}));
    } else if (!names_clash({{"the list", list_name}}) && process_list(list_name) == step::go_on) {
        output_written = true;
        // Once the output is written the run ends with a key wait, whatever the files
        // beside it do: the result is there to be read.
        result_.key_wait = true;
        if (!settings_.breakpoints_name.empty()) {
            write_breakpoints();
        }
        if (!settings_.damage_name.empty()) {
            check_damage();
        }
        if (result_.exit_status == 0 && warned()) {
            result_.exit_status = written_with_warnings;
        }
    }
    if (!names_clash_) {
        write_pages(output_written);
    }
    if (!settings_.report_name.empty() && !names_clash_) {
        write_report();
    }
    if (result_.key_wait) {
        say(key_wait_line);
    }
    return std::move(result_);
}

}  // namespace

run_result run_core(run_state& state, const std::string& list_name, const run_settings& settings,
                    run_files& files, const transcript_sink& say, const output_prompt& ask) {
    return run(state, settings, files, say, ask).result_of({token_status::read, list_name});
}

run_result run_core(run_state& state, const prompt_answer& list, const run_settings& settings,
                    run_files& files, const transcript_sink& say, const output_prompt& ask) {
    return run(state, settings, files, say, ask).result_of(list);
}

}  // namespace corvadel
