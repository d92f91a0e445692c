#include "core/run_core.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include "core/file_names.hpp"
#include "core/free_fit.hpp"
#include "core/html_page.hpp"
#include "core/report.hpp"
#include "core/table_prefetch.hpp"
#include "io/breakpoint_writer.hpp"
#include "io/damage_writer.hpp"
#include "io/diagnostics.hpp"
#include "io/list_reader.hpp"
#include "io/number_format.hpp"
#include "io/psd_reader.hpp"
#include "io/psd_writer.hpp"
#include "io/tailoring_writer.hpp"
#include "io/text_input.hpp"

namespace corvadel {

namespace {

constexpr double min_file_rms = 1e-10;
// The bytes of grid warnings printed at a time.
constexpr std::size_t grid_warning_piece = std::size_t{64} << 10;
// The fatigue exponent as the transcript names it: up to six significant digits.
constexpr g_format exponent_format{1, 6};

// Keeps w in kept while fewer than kept_warnings_per_kind of its kind are there, else
// counts it in not_kept.
void keep_warning(std::vector<run_warning>& kept, std::vector<warning_count>& not_kept,
                  run_warning w) {
    const auto of_kind = [&](const auto& k) { return k.kind == w.kind; };
    const auto counted = std::find_if(not_kept.begin(), not_kept.end(), of_kind);
    if (counted != not_kept.end()) {
        ++counted->count;
    } else if (std::count_if(kept.begin(), kept.end(), of_kind) < kept_warnings_per_kind) {
        kept.push_back(std::move(w));
    } else {
        not_kept.push_back({w.kind, 1});
    }
}

// Where one thread reads, resamples and integrates a table: the run's own place, or the
// one set aside for the second thread.
struct table_place {
    psd_table& table;
    psd_grid& grid;
    damage_work& damage;
};

// What the work on one table found before the dialogue reaches it; found holds the rest.
struct prepared_table {
    table_result result;
    band file_band;
    std::int64_t points = 0;
    double first_freq = 0.0;   // the table's first frequency, when it has points
    double mean_square = 0.0;  // store_band's, when the table was whole
    table_findings* found = nullptr;
    bool with_moments = false;  // found's moments are this table's
    // found's moments_inside are those of the table cut to inside_band(file_band); when
    // the band lies inside already, they are its moments.
    bool with_moments_inside = false;
    bool with_moments_at_q = false;  // found's moments_at_q are this table's
};

// A file's band cut to the widest band an output may have.
band inside_band(band file_band) {
    return {std::max(file_band.first, 0), std::min(file_band.last, output_last_hz)};
}

// What prepare_table integrates: the moments of the whole band, and those of the band cut
// to inside_band too, and those at the FDS synthesis's summary Q.
struct moments_wanted {
    bool whole = false;
    bool inside = false;
    bool at_summary_q = false;
    double q = default_quality_factor;
};

// The layout of the oscillators' blocks both threads integrate with, made once by the first
// that needs it and only read afterwards.
class shared_layout {
  public:
    shared_layout(damage_work& layout, double q) : layout_(layout), q_(q) {}
    const damage_work& get() {
        std::call_once(made_, [this] { make_response_layout(q_, 1, output_last_hz, layout_); });
        return layout_;
    }

  private:
    damage_work& layout_;
    double q_;
    std::once_flag made_;
};

// Tells files of the bytes from `from` up to `count` doubles that the run is about to write
// first; on some machines mapping them in one step saves a tenth of a large run.
void will_write(run_files& files, double* from, std::ptrdiff_t count) {
    if (count > 0) {
        files.will_write(from, static_cast<std::size_t>(count) * sizeof(double));
    }
}

// The layouts of the blocks at q and at every summary Q, shared by both threads.
struct shared_layouts {
    shared_layout& at_q;
    std::array<shared_layout*, synthesis_summary_q.size()> at_summary_q;
};

// The work on a table that depends on no other, which either thread may do: reads in into
// place's table and, when it is whole, resamples it onto place's grid (interpolate_psd,
// its warnings into found), stores it as row (store_band, with a time ratio of 0: the
// ratio is set when the dialogue reaches the table) and integrates into found the damage
// moments wanted at q for f0 = 1 .. output_last_hz (response_moments_laid_out, in one pass,
// with the blocks of layouts: the figures must not depend on the thread or the number of
// cores; the cut band's together with the whole's where the cut only lowers the top).
// Place's damage work is left with the whole band's sums. Prints nothing; touches nothing
// but place, row, out, found, layouts and work's table of logarithms (and tells files what
// it will write).
void prepare_table(byte_source& in, const table_place& place, resample_work& work,
                   moments_wanted wanted, const shared_layouts& layouts, run_files& files,
                   stored_psd& row, prepared_table& out, table_findings& found) {
    out.found = &found;
    out.file_band = band{};
    out.points = 0;
    out.with_moments = false;
    out.with_moments_inside = false;
    out.with_moments_at_q = false;
    // A point takes 8 bytes of text or more in the files a run usually reads ("20 0.01\n").
    const std::int64_t points = std::min<std::int64_t>(max_points, in.size_hint() / 8);
    will_write(files, place.table.freq.data(), points);
    will_write(files, place.table.amp.data(), points);
    out.result = read_psd_table(in, place.table, out.file_band);
    out.points = place.table.last_index + 1;
    out.first_freq = out.points > 0 ? place.table.freq[0] : 0.0;
    if (out.result.status != table_status::ok) {
        return;
    }
    const int first = std::max(out.file_band.first, 0);
    const int last = std::min(out.file_band.last, grid_size_hz - 1);
    const int logs_made = work.log10_ready.load(std::memory_order_relaxed);
    will_write(files, place.grid.data() + first, last - first + 1);
    will_write(files, work.log10_grid.data() + logs_made, last - logs_made + 1);
    interpolate_psd(place.table, out.file_band, work, place.grid, found.warnings);
    out.mean_square = store_band(row, place.grid, out.file_band, 0.0);
    const band inside = inside_band(out.file_band);
    const bool cut = inside.first != out.file_band.first || inside.last != out.file_band.last;
    if (wanted.inside && cut) {
        found.moments_inside.resize(output_last_hz);
    }
    if (wanted.whole || wanted.inside) {
        found.moments.resize(output_last_hz);
        if (wanted.inside && cut && inside.first == out.file_band.first) {
            // Cut at the top only, as tables that reach beyond the output are: one pass.
            response_moments_laid_out_with_cut(place.grid, out.file_band, inside.last, wanted.q, 1,
                                               output_last_hz, place.damage, layouts.at_q.get(),
                                               found.moments, found.moments_inside);
        } else {
            if (wanted.inside && cut) {
                response_moments_laid_out(place.grid, inside, wanted.q, 1, output_last_hz,
                                          place.damage, layouts.at_q.get(), found.moments_inside);
            }
            response_moments_laid_out(place.grid, out.file_band, wanted.q, 1, output_last_hz,
                                      place.damage, layouts.at_q.get(), found.moments);
        }
        out.with_moments = true;
    }
    if (wanted.inside && !cut) {
        found.moments_inside = found.moments;
    }
    out.with_moments_inside = wanted.inside;
    if (wanted.at_summary_q) {
        std::array<const damage_work*, synthesis_summary_q.size()> at_q{};
        for (std::size_t k = 0; k < at_q.size(); ++k) {
            at_q[k] = &layouts.at_summary_q[k]->get();
        }
        moments_at_summary_q(place.grid, out.file_band, place.damage, at_q, found.moments_at_q);
        out.with_moments_at_q = true;
    }
}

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
        keep_warning(file.warnings, file.warnings_not_kept, {kind, line, std::move(text)});
    }

    // Prints text as "\n <text> \n" and records it as a warning of the result: one that
    // concerns no single file.
    void warn_of_result(warning_kind kind, std::int64_t line, std::string text) {
        say({"\n ", text, " \n"});
        keep_warning(result_.warnings, result_.warnings_not_kept, {kind, line, std::move(text)});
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
    // One entry of the list as read_list_entry found it.
    struct list_entry {
        list_entry_status status = list_entry_status::end;
        std::string name;
        double time_ratio = 0.0;
        list_entry_place place;
    };
    step process_entries(text_input& list, const std::string& list_name, bool read_ahead);
    static list_entry read_entry(text_input& list);
    moments_wanted wanted_moments() const {
        const bool damage = !settings_.damage_name.empty();
        return {damage || ers_asked() || synthesizing(), damage, synthesizing(),
                settings_.quality_factor};
    }
    bool offer(const list_entry& entry, std::size_t index, table_prefetch& second);
    void warn_of_entry_shape(const list_entry_place& place, const std::string& list_name,
                             file_result& file);
    void combine();
    bool synthesizing() const { return settings_.synthesis == synthesis_method::fds; }
    void synthesize_result();
    void note_ratio_sum();
    bool warned() const;
    void write_breakpoints();
    void add_to_mission_damage(const file_result& file, std::span<const response_moment> moments);
    void moments_of(std::span<const double> grid, band b, double q);
    void start_damage_check();
    void result_moments(damage_work& work, std::vector<response_moment>& moments) const;
    void check_damage();
    void add_outside_damage(damage_result& d);
    double time_ratio_of(double number);
    void state_mission();
    void warn_of_excess_over_mission();
    void check_ers();
    bool ers_asked() const { return !settings_.ers_name.empty() && settings_.test_duration; }
    bool write_extra_file(const std::string& name, const std::string& text);
    bool names_clash(const std::vector<named_file>& names);
    void write_report();
    step process_psd_file(const prepared_table& table, file_result& file, stored_psd& row);
    void write_pages(bool output_written);
    bool kept_after_failure(const std::string& name, std::size_t start_size,
                            bool (*starts_as)(std::string_view), std::string_view kind);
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
    // The equivalent PSD's moments for the damage check, integrated on a thread of their own
    // while the output is asked for and written (start_damage_check), by f0 - 1. Last, so
    // that the thread ends before what it reads.
    std::future<void> result_moments_;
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

run::step run::process_psd_file(const prepared_table& table, file_result& file, stored_psd& row) {
    const table_result& read = table.result;
    const table_findings& found = *table.found;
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
                               ": no amplitude on the line of this frequency \n"}),
                 read.decimal_comma_line == 0 ? std::string()
                                              : decimal_comma(file.name, read.decimal_comma_line),
                 read.letter_line == 0
                     ? std::string()
                     : letter_after_number(file.name, read.letter_line, read.letter)}));
        case table_status::frequency_error:
            return fail(concat({"\n frequency error: ", format_g(read.bad_frequency, report_format),
                                " Hz is out of range \n ", file.name, " line ",
                                format_ld(read.frequency_error_line),
                                ": frequencies must lie above -1 Hz and below ",
                                format_ld(grid_size_hz), " Hz \n"}));
        case table_status::read_error:
            return fail_with_key_wait(file.name);
        case table_status::utf16:
            return fail(concat({"\n", utf16_file(file.name)}));
    }
    current_band_ = table.file_band;
    file.points = table.points;
    file.file_band = current_band_;

    warn_of_table_shape(read, file);
    // Stored as the table was resampled; its ratio is known from here.
    row.time_ratio = file.time_ratio;
    file.mean_square = table.mean_square;
    // Printed twice: found while evaluating the grid, and again as the values are
    // delivered. A table may give one for each of its 200,000 Hz: the lines are made again
    // for the second time and printed in pieces rather than held whole.
    const auto grid_warning_text = [](const grid_warning& w) {
        return concat({"warning: psd[", format_ld(w.m), "]=", format_g(w.value, report_format),
                       " at f[", format_ld(w.m), "]=", format_g(w.grid_freq, report_format),
                       " Hz"});
    };
    for (const bool first : {true, false}) {
        std::string piece;
        for (const grid_warning& w : found.warnings) {
            std::string text = grid_warning_text(w);
            piece += concat({"\n ", text, " \n"});
            if (first) {
                keep_warning(file.warnings, file.warnings_not_kept,
                             {warning_kind::grid_value, w.m, std::move(text)});
            }
            if (piece.size() >= grid_warning_piece) {
                say(piece);
                piece.clear();
            }
        }
        say(piece);
    }

    file.rms = std::sqrt(file.mean_square);
    file.resampled = true;
    say({"\n rms = ", format_g(file.rms, report_format), " \n"});
    // An infinite rms is as unusable as none: it would make every later figure inf too.
    if (!(file.rms >= min_file_rms) || std::isinf(file.rms)) {
        // At 0 Hz a flat first segment gives NaN (a grid warning, which come in order of
        // frequency) and a falling one infinity (an infinite rms); a rising one gives 0.
        const bool zero_row_failed =
            std::isinf(file.rms) || (!found.warnings.empty() && found.warnings.front().m == 0 &&
                                     std::isnan(found.warnings.front().value));
        return fail(concat({"\n Error \n", rms_problem(file.name, file.rms),
                            file.points == 0 ? std::string()
                                             : zero_hz_start(file.name, read.first_point_line,
                                                             table.first_freq, zero_row_failed)}));
    }
    if (table.with_moments) {
        add_to_mission_damage(file, found.moments);
    }
    if (table.with_moments_inside) {
        add_mission_damage(state_.mission_damage_inside, found.moments_inside, file.time_ratio,
                           settings_.fatigue_exponent);
    }
    if (table.with_moments_at_q) {
        add_file_at_summary_q(state_.fds, found.moments_at_q, file.time_ratio,
                              settings_.fatigue_exponent, result_.files.size() == 1);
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
// With read_ahead, the entries are read up to tables_in_flight - 1 ahead of the one the
// dialogue reaches, and those whose tables are regular files are offered to both threads:
// each takes the next one nobody has taken, into a place of its own, and each is reported
// only when the loop comes to it.
run::step run::process_entries(text_input& list, const std::string& list_name, bool read_ahead) {
    const table_place here{state_.table, state_.grid, state_.damage};
    const table_place there{state_.table_ahead, state_.grid_ahead, state_.damage_ahead};
    std::array<prepared_table, tables_in_flight> prepared;
    const moments_wanted wanted = wanted_moments();
    shared_layout layout(state_.damage, settings_.quality_factor);
    std::array<std::optional<shared_layout>, synthesis_summary_q.size()> summary_layout;
    shared_layouts layouts{layout, {}};
    for (std::size_t k = 0; k < summary_layout.size(); ++k) {
        layouts.at_summary_q[k] =
            &summary_layout[k].emplace(state_.fds.damage_at_q[k], synthesis_summary_q[k]);
    }
    const auto prepare = [&](std::size_t index, byte_source& in, bool second_thread) {
        const std::size_t slot = index % tables_in_flight;
        prepare_table(in, second_thread ? there : here, state_.work, wanted, layouts, files_,
                      state_.psd_store[index], prepared[slot], state_.findings[slot]);
    };
    // Last, so that jobs still in flight end before what they write goes.
    table_prefetch second(prepare);
    std::deque<list_entry> entries;  // read from the list, from entry n on
    const std::size_t window = read_ahead ? tables_in_flight : 1;
    // The line of the last ratio that text followed at once: where "0,25" was read as 0,
    // the next name is ",25".
    std::int64_t text_after_ratio_line = 0;
    for (;;) {
        const std::size_t n = result_.files.size();
        while (entries.size() < window &&
               (entries.empty() || entries.back().status == list_entry_status::name_only ||
                entries.back().status == list_entry_status::name_and_ratio)) {
            const std::size_t index = n + entries.size();
            entries.push_back(read_entry(list));
            if (read_ahead && offer(entries.back(), index, second) && index == 0 &&
                (wanted.whole || wanted.inside)) {
                // Made here while the second thread reads the first table: made when first
                // needed, it would keep the other thread waiting as long.
                layouts.at_q.get();
                if (wanted.at_summary_q) {
                    for (shared_layout* at_q : layouts.at_summary_q) {
                        at_q->get();
                    }
                }
            }
        }
        const list_entry entry = std::move(entries.front());
        entries.pop_front();
        const std::int64_t comma_line = entry.name.size() > 1 && entry.name[0] == ',' &&
                                                entry.name[1] >= '0' && entry.name[1] <= '9'
                                            ? text_after_ratio_line
                                            : 0;
        text_after_ratio_line = entry.place.text_after_ratio ? entry.place.ratio_line : 0;
        if (n == max_files) {
            if (entry.status != list_entry_status::end) {
                return fail(concat(
                    {"\n too many files in the list: at most ", format_ld(max_files), " \n"}));
            }
            return step::go_on;
        }
        if (entry.status == list_entry_status::name_too_long) {
            return fail_with_key_wait(shortened_name(entry.name));
        }
        if (entry.status == list_entry_status::end) {
            return step::go_on;
        }
        // Opened here even when its table was read ahead: a file that has gone since fails as
        // it would have, and the run counts it as read from now on.
        std::unique_ptr<byte_source> f = files_.open_input(entry.name);
        if (f == nullptr) {
            const std::string found = files_.found_beside_list(list_name, entry.name);
            return fail_with_key_wait(
                entry.name,
                concat({found.empty() ? std::string()
                                      : concat({" found as ", found,
                                                ", but names in a list are opened from the "
                                                "current folder \n"}),
                        comma_line == 0 ? std::string() : decimal_comma(list_name, comma_line)}));
        }
        file_result& file = result_.files.emplace_back();
        file.name = entry.name;
        file.time_ratio = time_ratio_of(entry.time_ratio);
        say({"\n File: ", entry.name, " opened. ", format_g(file.time_ratio, ratio_format), "\n"});
        file.list_line = entry.place.name_line;
        if (entry.status == list_entry_status::name_only) {
            warn(file, warning_kind::no_time_ratio, entry.place.name_line,
                 concat({"warning: no time ratio for ", entry.name, ": it counts as 0"}));
        }
        warn_of_entry_shape(entry.place, list_name, file);
        if (second.offered(n)) {
            second.take(n);
        } else {
            prepare(n, *f, false);
        }
        f.reset();
        if (process_psd_file(prepared[n % tables_in_flight], file, state_.psd_store[n]) ==
            step::stop) {
            return step::stop;
        }
    }
}

run::list_entry run::read_entry(text_input& list) {
    list_entry entry;
    entry.status = read_list_entry(list, entry.name, entry.time_ratio, entry.place);
    return entry;
}

// Offers the table of entry, the list's entry at index, to both threads when the loop will
// open it and it may be read before the dialogue reaches it; whether it did.
bool run::offer(const list_entry& entry, std::size_t index, table_prefetch& second) {
    const bool opens = entry.status == list_entry_status::name_only ||
                       entry.status == list_entry_status::name_and_ratio;
    if (!opens || index >= max_files) {
        return false;
    }
    std::unique_ptr<byte_source> f = files_.open_ahead(entry.name);
    if (f == nullptr) {
        return false;
    }
    second.offer(index, std::move(f));
    return true;
}

// Names every file whose band reaches outside what the output covers: the last file's
// band, within 0 .. output_last_hz. Those values take no part in the result.
void run::warn_of_bands_beyond_output() {
    const band& b = result_.result_band;
    for (file_result& file : result_.files) {
        const band& f = file.file_band;
        // A table in kHz is the usual cause: say that it adds nothing at all.
        if (b.first <= b.last && (f.last < b.first || f.first > b.last)) {
            warn(
                file, warning_kind::beyond_output, 0,
                concat({"warning: ", file.name, " lies wholly outside ", format_ld(b.first), " to ",
                        format_ld(b.last), " Hz, the range of the output: it adds nothing"}));
        } else if (f.first < b.first || f.last > b.last) {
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
    if (!ratios.empty() &&
        std::all_of(ratios.begin(), ratios.end(), [](double ratio) { return ratio == 0.0; })) {
        warn_of_result(warning_kind::all_ratios_zero, 0,
                       "warning: every time ratio is 0: no table adds anything to the equivalent "
                       "PSD");
    }
}

void run::combine() {
    const band b = combined_band(current_band_, result_.files, settings_.band);
    result_.result_band = {std::max(b.first, 0), std::min(b.last, output_last_hz)};
    warn_of_bands_beyond_output();
    note_ratio_sum();
    if (result_.tailoring && !result_.files.empty()) {
        state_mission();
    }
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
    if (synthesizing()) {
        synthesize_result();
    }
    result_.has_result = true;
    warn_of_excess_over_mission();
}

// The time ratio of a list entry's number, and the table's duration when the test's is
// known: the number itself in the list's unit, or the ratio times the test.
double run::time_ratio_of(double number) {
    if (!result_.tailoring) {
        return number;
    }
    tailoring_result& t = *result_.tailoring;
    if (settings_.durations) {
        t.durations.push_back(number);
        return ratio_of_duration(number, *settings_.durations, t.test);
    }
    t.durations.push_back(number * t.test.value);
    return number;
}

void run::state_mission() {
    tailoring_result& t = *result_.tailoring;
    std::vector<double> ratios;
    for (const file_result& file : result_.files) {
        ratios.push_back(file.time_ratio);
    }
    t.mission = 0.0;
    for (const double d : t.durations) {
        t.mission += d;
    }
    t.time_compression = time_compression(ratios, settings_.fatigue_exponent);
    say(mission_line(t.mission, t.unit, t.test, t.time_compression, settings_.fatigue_exponent));
}

// Ratios that add up to more than 1 lift the result above the mission's tables: beyond a
// few dB the test is harsher than anything the item meets in service.
void run::warn_of_excess_over_mission() {
    const std::span<const stored_psd> rows(state_.psd_store.data(), result_.files.size());
    for (const db_range& range :
         excess_over_mission(result_.psd_eq, result_.result_band, rows, settings_.max_over_db)) {
        warn_of_result(warning_kind::over_mission, range.first,
                       excess_warning(range, settings_.max_over_db));
    }
}

// The pointwise result replaced by the PSD whose damage spectrum is the mission's.
void run::synthesize_result() {
    if (result_.files.empty()) {
        state_.mission_damage.assign(output_last_hz, damage_sum{});
    }
    synthesis_result& s = result_.synthesis.emplace();
    s.text = synthesize(s, state_.mission_damage, result_.result_band, settings_.quality_factor,
                        settings_.fatigue_exponent, state_.damage, state_.fds, result_.psd_eq);
    say(s.text);
}

run::step run::process_list(const std::string& list_name) {
    const std::unique_ptr<byte_source> list_file = files_.open_input(list_name);
    if (list_file == nullptr) {
        return fail(concat({" Failed to open file: \n ", list_name, " \n"}));
    }
    text_input list(*list_file);
    const bool utf16 = list.starts_as_utf16();
    list.skip_byte_order_mark();
    say({" Opened File: \n ", list_name, " \n"});
    say("\n");
    if (utf16) {
        return fail(concat({"\n", utf16_file(list_name)}));
    }

    // Entries are read ahead only from a list that is a regular file too.
    const bool read_ahead = settings_.second_thread && files_.open_ahead(list_name) != nullptr;
    if (process_entries(list, list_name, read_ahead) == step::stop) {
        return step::stop;
    }
    if (list.failed()) {
        // A list that fails part-way must not pass as a shorter list.
        return fail(concat({" Failed to open file: \n ", list_name, " \n"}));
    }
    say("\n");
    combine();
    start_damage_check();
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
    if (settings_.free_fit) {
        fit = fit_free(result_.psd_eq, b, settings_, bp);
    } else if (settings_.max_breakpoints > 0) {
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
    if (bp.free_fit) {
        measure_free_fit(b, settings_, bp);
    }
    bp.rms = std::sqrt(psd_eq_total(bp.profile));
    bp.rms_excess_percent = rms_excess_percent(bp.rms, result_.psd_eq_rms);
    say(breakpoint_table(fit, breakpoint_figures_of(bp, settings_)));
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
    // A slope limit the user set replaces the warning: no segment is steeper than it.
    const bool slope_limited = bp.free_fit && settings_.max_slope_db_per_octave > 0.0;
    for (const steep_segment& steep :
         slope_limited ? std::vector<steep_segment>{} : steep_segments(fit)) {
        warn_of_result(warning_kind::steep_segment, steep.first_hz, steep_warning(steep));
    }
    bp.points = std::move(fit.points);
    write_extra_file(bp.file, breakpoint_lines(bp.points));
}

// The file's share of the mission's damage, while its grid is at hand: every f0 the output
// may hold, since the output's band is known only once the list ends.
void run::add_to_mission_damage(const file_result& file, std::span<const response_moment> moments) {
    if (result_.files.size() == 1) {
        state_.mission_damage.assign(output_last_hz, damage_sum{});
        state_.mission_damage_inside.assign(output_last_hz, damage_sum{});
        start_mission_ers(state_.mission_extremes);
    }
    if (!settings_.damage_name.empty() || synthesizing()) {
        add_mission_damage(state_.mission_damage, moments, file.time_ratio,
                           settings_.fatigue_exponent);
    }
    if (ers_asked()) {
        const tailoring_result& t = *result_.tailoring;
        add_to_mission_ers(state_.mission_extremes, moments,
                           static_cast<std::int32_t>(result_.files.size() - 1),
                           t.durations.back() * seconds_per(t.unit));
    }
}

// state_.moments for f0 = 1 .. output_last_hz of grid over b, in the run's own damage work.
void run::moments_of(std::span<const double> grid, band b, double q) {
    state_.moments.resize(output_last_hz);
    response_moments(grid, b, q, 1, output_last_hz, state_.damage, state_.moments);
}

// The mission's damage with every table cut to the output band, against the whole. Where
// every file's cut is the one made as the file was read (the output's band reaches as far
// as the file within 0 .. output_last_hz), that sum is taken as it is: the same terms in
// the same order.
void run::add_outside_damage(damage_result& d) {
    const band out = result_.result_band;
    const auto cut_of = [&](band fb) {
        return band{std::max(fb.first, out.first), std::min(fb.last, out.last)};
    };
    const auto same = [](band a, band b) {
        return (a.first > a.last && b.first > b.last) || (a.first == b.first && a.last == b.last);
    };
    const bool made = std::all_of(result_.files.begin(), result_.files.end(), [&](const auto& f) {
        return same(cut_of(f.file_band), inside_band(f.file_band));
    });
    std::vector<damage_sum> inside;
    if (made) {
        inside = state_.mission_damage_inside;
    } else {
        inside.assign(output_last_hz, damage_sum{});
        for (std::size_t n = 0; n < result_.files.size(); ++n) {
            moments_of(state_.psd_store[n].psd, cut_of(result_.files[n].file_band),
                       d.quality_factor);
            add_mission_damage(inside, state_.moments, result_.files[n].time_ratio,
                               settings_.fatigue_exponent);
        }
    }
    const outside_damage found = largest_outside_damage(d.rows, out, state_.mission_damage, inside);
    if (found.found) {
        d.outside_damage_share = found;
    }
}

// Where the damage and ERS checks look: every f0 where a table or the result has a value.
std::vector<char> checked_frequencies(const run_result& result) {
    std::vector<band> bands;
    for (const file_result& file : result.files) {
        bands.push_back(file.file_band);
    }
    return mission_frequencies(bands, result.psd_eq);
}

void run::check_ers() {
    ers_result& e = result_.ers.emplace();
    e.file = settings_.ers_name;
    e.quality_factor = settings_.quality_factor;
    e.margin_db = settings_.ers_margin_db;
    const tailoring_result& t = *result_.tailoring;
    const double test_seconds = seconds_of(t.test);
    const std::vector<char> listed = checked_frequencies(result_);
    e.rows = ers_rows_of(result_.psd_eq, result_.result_band, e.quality_factor, listed,
                         state_.mission_extremes, test_seconds, state_.damage, state_.moments);
    say(ers_summary(e.rows, e.quality_factor));
    if (result_.breakpoints) {
        e.profile_rows =
            ers_rows_of(result_.breakpoints->profile, result_.result_band, e.quality_factor, listed,
                        state_.mission_extremes, test_seconds, state_.damage, state_.moments);
        say(ers_summary(e.profile_rows, e.quality_factor, "breakpoints"));
    }
    for (const bool above : {true, false}) {
        for (const db_range& range : ers_outside_margin(e.rows, e.margin_db, above)) {
            warn_of_result(
                above ? warning_kind::ers_above_mission : warning_kind::ers_below_mission,
                range.first, ers_margin_warning(range, e.margin_db, above));
        }
    }
    std::vector<std::string> names;
    for (const file_result& file : result_.files) {
        names.push_back(file.name);
    }
    write_extra_file(e.file, ers_lines(e.rows, names, e.quality_factor, t.test, t.mission, t.unit,
                                       e.profile_rows));
}

// Makes ready what the damage check needs of the combination and, where a second thread
// may run, integrates the equivalent PSD's moments there (result_moments): that takes about
// as long as writing the output, which the dialogue does meanwhile. The rest of the check,
// and everything it prints, waits for check_damage: the damage rates call lgamma, which
// sets a global of the C library.
void run::start_damage_check() {
    if (settings_.damage_name.empty()) {
        return;
    }
    make_response_layout(settings_.quality_factor, 1, output_last_hz, state_.damage);
    if (!settings_.second_thread) {
        return;
    }
    try {
        result_moments_ = std::async(std::launch::async, [this] {
            result_moments(state_.damage_ahead, state_.result_moments);
        });
    } catch (const std::system_error&) {
        // No thread to be had: check_damage integrates them.
    }
}

// The equivalent PSD's moments for f0 = 1 .. output_last_hz into moments, in work, with the
// layout of the blocks in the run's damage work (start_damage_check made it). Reads the
// combination and that layout, which the dialogue leaves alone meanwhile; writes only work
// and moments.
void run::result_moments(damage_work& work, std::vector<response_moment>& moments) const {
    moments.resize(output_last_hz);
    response_moments_laid_out(result_.psd_eq, result_.result_band, settings_.quality_factor, 1,
                              output_last_hz, work, state_.damage, moments);
}

void run::check_damage() {
    damage_result& d = result_.damage.emplace();
    d.file = settings_.damage_name;
    d.quality_factor = settings_.quality_factor;
    const double b = settings_.fatigue_exponent;
    const band out = result_.result_band;
    if (result_moments_.valid()) {
        result_moments_.get();
    } else {
        result_moments(state_.damage, state_.result_moments);
    }
    state_.mission_damage.resize(output_last_hz);
    const std::vector<char> listed = checked_frequencies(result_);
    d.rows = mission_damage_rows(listed, result_.psd_eq, out, state_.mission_damage,
                                 state_.result_moments, b);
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
        add_outside_damage(d);
    }
    say(damage_summary(d.rows, d.quality_factor, b, d.outside_share, out));
    if (d.outside_damage_share) {
        say(outside_damage_line(*d.outside_damage_share, out));
    }
    if (result_.breakpoints) {
        moments_of(result_.breakpoints->profile, out, d.quality_factor);
        d.profile_rows = mission_damage_rows(listed, result_.psd_eq, out, state_.mission_damage,
                                             state_.moments, b);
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
    const std::string& page = settings_.page.html_name;
    if (!page.empty() && !kept_after_failure(page, page_start_size, starts_as_page, "page")) {
        write_extra_file(page, html_page(result_, settings_, rows));
    }
}

// After a failure the run may not have read every file it names (a table listed after the
// one that failed): a file beside the output then replaces only one that starts as that
// file of this program does. Whether name is such a file kept, as the transcript says.
bool run::kept_after_failure(const std::string& name, std::size_t start_size,
                             bool (*starts_as)(std::string_view), std::string_view kind) {
    if (result_.exit_status != 1) {
        return false;
    }
    const std::optional<std::string> start = files_.existing_start(name, start_size);
    if (!start || starts_as(*start)) {
        return false;
    }
    const std::string message = concat({"\n Failed to write file: ", name,
                                        ": it exists and is not a ", kind, " of this program \n"});
    say(message);
    result_.failure += message;
    return true;
}

void run::write_report() {
    const std::string& name = settings_.report_name;
    if (!kept_after_failure(name, report_start_size, starts_as_report, "report")) {
        result_.report_written = write_extra_file(name, report_json(result_, settings_));
    }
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
    result_.folder = files_.current_folder();
    if (settings_.test_duration) {
        tailoring_result& t = result_.tailoring.emplace();
        t.test = *settings_.test_duration;
        t.unit = settings_.durations.value_or(t.test.unit);
    }
    result_.list_name =
        list.status == token_status::too_long ? shortened_name(list_name) : list_name;
    if (list.status == token_status::too_long) {
        fail(concat({" Failed to open file: \n ", result_.list_name, " \n"}));
    } else if (!names_clash({{"the list", list_name}}) && process_list(list_name) == step::go_on) {
        output_written = true;
        // Once the output is written the run ends with a key wait, whatever the files
        // beside it do: the result is there to be read.
        result_.key_wait = true;
        if (result_.synthesis) {
            if (!result_.synthesis->warning.empty()) {
                warn_of_result(warning_kind::synthesis_not_converged, 0,
                               result_.synthesis->warning);
            }
            synthesis_result& s = *result_.synthesis;
            s.summary_text =
                summarize_at_other_q(s, result_.psd_eq, result_.result_band, state_.fds);
            say(s.summary_text);
        }
        if (!settings_.breakpoints_name.empty()) {
            write_breakpoints();
        }
        if (!settings_.damage_name.empty()) {
            check_damage();
        }
        if (ers_asked()) {
            check_ers();
        }
        if (result_.exit_status == 0 && warned()) {
            result_.exit_status = written_with_warnings;
        }
    }
    if (result_moments_.valid()) {
        result_moments_.wait();  // the output failed: they are not used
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
