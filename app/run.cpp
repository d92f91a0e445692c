#include "app/run.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/output_file.hpp"
#include "app/platform.hpp"
#include "io/console.hpp"
#include "io/list_reader.hpp"
#include "io/psd_reader.hpp"
#include "io/psd_writer.hpp"
#include "io/text_input.hpp"
#include "spectrum/resample.hpp"
#include "spectrum/store.hpp"

namespace corvadel {

namespace {

constexpr double min_file_rms = 1e-10;
// The fatigue exponent as the transcript names it: up to six significant digits.
constexpr g_format exponent_format{1, 6};

// The files this run has read from, which the output must not replace.
using input_files = std::vector<platform::file_identity>;

void say(std::string_view text) {
    console_write(text);
}

void say(std::initializer_list<std::string_view> pieces) {
    console_write(concat(pieces));
}

void print_banner() {
    say("\n\n corvadel  ver 1.1 \n May 20, 2008\n");
    say(" by the corvadel developers, corvadel-dev@example.org \n");
    say("\n This program calculates an equivalent PSD from a series of \n individual PSD "
        "functions. \n");
    say("\n An input file is required with the following format: \n");
    say("\n psd_filename_1\ttime_ratio_1 ");
    say("\n psd_filename_2\ttime_ratio_2 ");
    say("\n psd_filename_n\ttime_ratio_n \n");
    say("\n The time ratio is the individual psd time divided by the \n desired equivalent "
        "time. \n");
    say("\n\n Enter the input filename \n");
}

// Reads the answer to a prompt into token: the name given on the command line, else one
// token typed. Standard input is read through one buffer for the whole run (typed), so
// that text typed after the first answer is there for the second.
token_status prompt_token(text_input& typed, const std::optional<std::string>& given,
                          std::string& token) {
    console_flush();
    if (given) {
        token = *given;
        return token_status::read;
    }
    return read_token(typed, token);
}

// Opens name for reading as bytes; the opened file's identity goes to inputs.
std::unique_ptr<platform::input_file> open_input(const std::string& name, input_files& inputs) {
    std::unique_ptr<platform::input_file> f = platform::open_input_file(name);
    if (f != nullptr) {
        inputs.push_back(f->identity());
    }
    return f;
}

bool names_an_input(const std::string& name, const input_files& inputs) {
    const std::optional<platform::file_identity> id = platform::identity_of(name);
    return id.has_value() && std::find(inputs.begin(), inputs.end(), *id) != inputs.end();
}

// The stages' results: 0 to go on, or how the run ends. A run that ends with a key wait
// has printed "Press any key" last; the wait itself comes once the transcript is out.
constexpr int go_on = 0;
constexpr int failed = 1;
constexpr int failed_after_key = -1;
constexpr int done_after_key = -2;

int fail_with_key_wait(const std::string& psd_filename) {
    say({"\n Failed to open file: ", psd_filename, " \n"});
    say("\n Press any key to exit.\n\n");
    return failed_after_key;
}

void print_warnings(const std::vector<grid_warning>& warnings) {
    for (const grid_warning& w : warnings) {
        say({"\n warning: psd[", format_ld(w.m), "]=", format_g(w.value, report_format), " at f[",
             format_ld(w.m), "]=", format_g(w.grid_freq, report_format), " Hz \n"});
    }
}

// What a table that was read without an error may still hide: frequencies out of order,
// text that ended it early, points beyond what a table holds.
void warn_of_table_shape(const table_result& read, const std::string& psd_filename) {
    if (read.first_fall_line != 0) {
        say({"\n warning: ", psd_filename, " line ", format_ld(read.first_fall_line),
             ": the frequency falls \n"});
    }
    if (read.stop_line != 0 && !read.more_after_max_points) {
        say({"\n warning: ", psd_filename, " line ", format_ld(read.stop_line),
             " is not a number: reading stopped there \n"});
    }
    if (read.more_after_max_points) {
        say({"\n warning: ", psd_filename, " has more than ", format_ld(max_points),
             " points: the rest is not read \n"});
    }
}

// Reads, resamples and stores the table of one open PSD file in row slot, and reports its
// rms. Returns go_on, or how the run ends (its message printed).
int process_psd_file(run_state& state, std::unique_ptr<platform::input_file> f,
                     const std::string& psd_filename, int slot) {
    const table_result read = read_psd_table(*f, state.table, state.current_band);
    f.reset();
    switch (read.status) {
        case table_status::ok:
            break;
        case table_status::amplitude_error:
            say("\n ar error \n");
            say({" ", psd_filename, " line ", format_ld(read.amplitude_error_line),
                 ": amplitude missing or not greater than 0 \n"});
            return failed;
        case table_status::frequency_error:
            say({"\n frequency error: ", format_g(read.bad_frequency, report_format),
                 " Hz is out of range \n"});
            return failed;
        case table_status::read_error:
            return fail_with_key_wait(psd_filename);
    }

    warn_of_table_shape(read, psd_filename);
    interpolate_psd(state.table, state.current_band, state.work, state.grid, state.warnings);
    print_warnings(state.warnings);  // found while evaluating the grid
    print_warnings(state.warnings);  // and again as the values are delivered

    const double sum = store_band(state.psd_store[slot], state.grid, state.current_band);
    const double rms = std::sqrt(sum);
    say({"\n rms = ", format_g(rms, report_format), " \n"});
    // An infinite rms is as unusable as none: it would make every later figure inf too.
    if (!(rms >= min_file_rms) || std::isinf(rms)) {
        say("\n Error \n");
        return failed;
    }
    return go_on;
}

int write_output(const run_state& state, const input_files& inputs, text_input& typed,
                 const options& given) {
    say("\n\n\n Enter the name of the output file. \n");
    std::string out_name;
    if (prompt_token(typed, given.output_name, out_name) == token_status::too_long) {
        say({" Failed to open file: \n ", shortened_name(out_name), " \n"});
        return failed;
    }
    if (names_an_input(out_name, inputs)) {
        say({"\n output file is an input of this run: ", out_name, " \n"});
        return failed;
    }
    output_target target;
    if (!open_output(out_name, target)) {
        say({" Failed to open file: \n ", out_name, " \n"});
        return failed;
    }
    say({" Opened File: \n ", out_name, " \n"});
    say("\n");

    const double rms = std::sqrt(psd_eq_total(state.psd_eq_sum, given.fatigue_exponent));
    const std::string rms_line = concat({"\n PSDeq rms=", format_g(rms, report_format), " \n"});
    if (!std::isfinite(rms)) {
        finish_output(target, false);
        say(rms_line);
        say("\n Error: the equivalent PSD is not a finite number \n");
        return failed;
    }
    write_psd_eq(target.file, state.psd_eq_sum, given.fatigue_exponent);
    if (!finish_output(target, true)) {
        say({"\n Failed to write file: ", out_name, " \n"});
        return failed;
    }
    say(rms_line);
    return go_on;
}

// Names every file whose band reaches outside what the output covers: the last file's
// band, within 0 .. output_last_hz. Those values take no part in the result.
void warn_of_bands_beyond_output(const run_state& state,
                                 const std::vector<std::string>& file_names) {
    const std::int64_t first = std::max<std::int64_t>(state.current_band.band_first, 0);
    const std::int64_t last = std::min<std::int64_t>(state.current_band.band_last, output_last_hz);
    for (std::size_t n = 0; n < file_names.size(); ++n) {
        const band b = state.file_band[n + 1];
        if (b.band_first < first || b.band_last > last) {
            say({"\n warning: ", file_names[n], " reaches beyond ", format_ld(first), " to ",
                 format_ld(last), " Hz, the range of the output \n"});
        }
    }
}

// Reads the list entry by entry, each table through its rms check, until the list ends.
// file_names gets the name of every file processed, in list order. Returns go_on, or how
// the run ends (its message printed).
int process_entries(run_state& state, text_input& list, input_files& inputs,
                    std::vector<std::string>& file_names) {
    std::string psd_filename;
    for (int slot = 1;; ++slot) {
        if (slot > max_files) {
            double unused_ratio = 0.0;
            const int got = read_list_entry(list, psd_filename, unused_ratio);
            if (got > 0 || got == list_name_too_long) {
                say({"\n too many files in the list: at most ", format_ld(max_files), " \n"});
                return failed;
            }
            return go_on;
        }
        const int fields = read_list_entry(list, psd_filename, state.time_ratio[slot]);
        if (fields == list_name_too_long) {
            return fail_with_key_wait(shortened_name(psd_filename));
        }
        if (fields <= 0) {
            return go_on;
        }
        std::unique_ptr<platform::input_file> f = open_input(psd_filename, inputs);
        if (f == nullptr) {
            return fail_with_key_wait(psd_filename);
        }
        say({"\n File: ", psd_filename, " opened. ", format_g(state.time_ratio[slot], ratio_format),
             "\n"});
        if (fields == 1) {
            say({"\n warning: no time ratio for ", psd_filename, ": it counts as 0 \n"});
        }
        if (const int status = process_psd_file(state, std::move(f), psd_filename, slot);
            status != go_on) {
            return status;
        }
        state.file_band[slot] = state.current_band;
        file_names.push_back(psd_filename);
    }
}

int run_dialogue(run_state& state, const options& given) {
    print_banner();
    text_input typed(platform::standard_input());
    std::string list_name;
    if (prompt_token(typed, given.list_name, list_name) == token_status::too_long) {
        say({" Failed to open file: \n ", shortened_name(list_name), " \n"});
        return failed;
    }
    input_files inputs;
    const std::unique_ptr<platform::input_file> list_file = open_input(list_name, inputs);
    if (list_file == nullptr) {
        say({" Failed to open file: \n ", list_name, " \n"});
        return failed;
    }
    text_input list(*list_file);
    say({" Opened File: \n ", list_name, " \n"});
    say("\n");

    std::vector<std::string> file_names;  // by slot - 1
    if (const int status = process_entries(state, list, inputs, file_names); status != go_on) {
        return status;
    }
    if (list.failed()) {
        // A list that fails part-way must not pass as a shorter list.
        say({" Failed to open file: \n ", list_name, " \n"});
        return failed;
    }
    say("\n");
    warn_of_bands_beyond_output(state, file_names);
    if (given.fatigue_exponent != default_fatigue_exponent) {
        say({"\n fatigue exponent b = ", format_g(given.fatigue_exponent, exponent_format),
             ": psd_eq = (sum of ratio x PSD^(b/2))^(2/b) \n"});
    }

    const int file_count = static_cast<int>(file_names.size());
    accumulate_psd_eq(state.psd_eq_sum, state.psd_store, state.time_ratio, file_count,
                      state.current_band, given.fatigue_exponent);
    if (const int status = write_output(state, inputs, typed, given); status != go_on) {
        return status;
    }
    say("\n Press any key to exit.\n\n");
    return done_after_key;
}

}  // namespace

int run_corvadel(run_state& state, const options& given) {
    platform::prepare_process();
    const int end = run_dialogue(state, given);
    const platform::end_wait wait = platform::end_wait_of_run(
        end == failed_after_key || end == done_after_key, given.list_name && given.output_name);
    if (wait == platform::end_wait::prompt_then_wait) {
        say("\n Press any key to exit.\n\n");
    }
    // A transcript that did not reach its reader is a failure too, as the tools of a
    // shell pipeline report it.
    const bool flushed = std::fflush(stdout) == 0;
    const int flush_error = errno;
    const bool transcript_lost = !flushed || std::ferror(stdout) != 0;
    if (wait != platform::end_wait::none) {
        platform::wait_for_key();
    }
    if (transcript_lost) {
        std::fprintf(stderr, "corvadel: write error on standard output%s%s\n", flushed ? "" : ": ",
                     flushed ? "" : std::strerror(flush_error));
        return failed;
    }
    return end == done_after_key ? 0 : end == failed_after_key ? failed : end;
}

}  // namespace corvadel
