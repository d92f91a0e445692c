#include "app/run.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// Reads the answer to a prompt into token. Standard input is read through one buffer for
// the whole run, so that text typed after the first answer is there for the second.
token_status prompt_token(std::string& token) {
    console_flush();
    static text_input typed(platform::standard_input());
    return read_token(typed, token);
}

// Opens name for reading as bytes; the opened file's identity goes to inputs.
std::unique_ptr<platform::input_file> open_input(const std::string& name,
                                                 std::vector<platform::file_identity>& inputs) {
    std::unique_ptr<platform::input_file> f = platform::open_input_file(name);
    if (f != nullptr) {
        inputs.push_back(f->identity());
    }
    return f;
}

bool names_an_input(const std::string& name, const std::vector<platform::file_identity>& inputs) {
    const std::optional<platform::file_identity> id = platform::identity_of(name);
    return id.has_value() && std::find(inputs.begin(), inputs.end(), *id) != inputs.end();
}

int fail_with_key_wait(const std::string& psd_filename) {
    say({"\n Failed to open file: ", psd_filename, " \n"});
    say("\n Press any key to exit.\n\n");
    console_flush();
    platform::wait_for_key();
    return 1;
}

void print_warnings(const std::vector<grid_warning>& warnings) {
    for (const grid_warning& w : warnings) {
        say({"\n warning: psd[", format_ld(w.m), "]=", format_g(w.value, report_format), " at f[",
             format_ld(w.m), "]=", format_g(w.grid_freq, report_format), " Hz \n"});
    }
}

// Reads, resamples and stores the table of one open PSD file in row slot, and reports its
// rms. Returns 0 to go on, or the exit status of a failure whose message is printed.
int process_psd_file(run_state& state, std::unique_ptr<platform::input_file> f,
                     const std::string& psd_filename, int slot) {
    const table_result read = read_psd_table(*f, state.table, state.current_band);
    f.reset();
    switch (read.status) {
        case table_status::ok:
            break;
        case table_status::amplitude_error:
            say("\n ar error \n");
            return 1;
        case table_status::frequency_error:
            say({"\n frequency error: ", format_g(read.bad_frequency, report_format),
                 " Hz is out of range \n"});
            return 1;
        case table_status::read_error:
            return fail_with_key_wait(psd_filename);
    }

    interpolate_psd(state.table, state.current_band, state.work, state.grid, state.warnings);
    print_warnings(state.warnings);  // found while evaluating the grid
    print_warnings(state.warnings);  // and again as the values are delivered

    const double sum = store_band(state.psd_store[slot], state.grid, state.current_band);
    const double rms = std::sqrt(sum);
    say({"\n rms = ", format_g(rms, report_format), " \n"});
    if (!(rms >= min_file_rms)) {
        say("\n Error \n");
        return 1;
    }
    return 0;
}

int write_output(const run_state& state, const std::vector<platform::file_identity>& inputs) {
    say("\n\n\n Enter the name of the output file. \n");
    std::string out_name;
    if (prompt_token(out_name) == token_status::too_long) {
        say({" Failed to open file: \n ", shortened_name(out_name), " \n"});
        return 1;
    }
    if (names_an_input(out_name, inputs)) {
        say({"\n output file is an input of this run: ", out_name, " \n"});
        return 1;
    }
    std::FILE* out = std::fopen(out_name.c_str(), "w");
    if (out == nullptr) {
        say({" Failed to open file: \n ", out_name, " \n"});
        return 1;
    }
    say({" Opened File: \n ", out_name, " \n"});
    say("\n");

    const double total = write_psd_eq(out, state.psd_eq_sum);
    const bool write_failed = std::ferror(out) != 0;
    if (std::fclose(out) != 0 || write_failed) {
        say({"\n Failed to write file: ", out_name, " \n"});
        return 1;
    }
    say({"\n PSDeq rms=", format_g(std::sqrt(total), report_format), " \n"});
    return 0;
}

}  // namespace

int run_corvadel(run_state& state) {
    print_banner();
    std::string list_name;
    if (prompt_token(list_name) == token_status::too_long) {
        say({" Failed to open file: \n ", shortened_name(list_name), " \n"});
        return 1;
    }
    std::vector<platform::file_identity> inputs;
    const std::unique_ptr<platform::input_file> list_file = open_input(list_name, inputs);
    if (list_file == nullptr) {
        say({" Failed to open file: \n ", list_name, " \n"});
        return 1;
    }
    text_input list(*list_file);
    say({" Opened File: \n ", list_name, " \n"});
    say("\n");

    std::string psd_filename;
    int file_count = 0;
    for (int slot = 1;; ++slot) {
        if (slot > max_files) {
            double unused_ratio = 0.0;
            const int got = read_list_entry(list, psd_filename, unused_ratio);
            if (got > 0 || got == list_name_too_long) {
                say({"\n too many files in the list: at most ", format_ld(max_files), " \n"});
                return 1;
            }
            break;
        }
        const int got = read_list_entry(list, psd_filename, state.time_ratio[slot]);
        if (got == list_name_too_long) {
            return fail_with_key_wait(shortened_name(psd_filename));
        }
        if (got <= 0) {
            break;
        }
        std::unique_ptr<platform::input_file> f = open_input(psd_filename, inputs);
        if (f == nullptr) {
            return fail_with_key_wait(psd_filename);
        }
        say({"\n File: ", psd_filename, " opened. ", format_g(state.time_ratio[slot], ratio_format),
             "\n"});
        ++file_count;
        if (const int status = process_psd_file(state, std::move(f), psd_filename, slot);
            status != 0) {
            return status;
        }
    }
    if (list.failed()) {
        // A list that fails part-way must not pass as a shorter list.
        say({" Failed to open file: \n ", list_name, " \n"});
        return 1;
    }
    say("\n");

    accumulate_psd_eq(state.psd_eq_sum, state.psd_store, state.time_ratio, file_count,
                      state.current_band);
    if (const int status = write_output(state, inputs); status != 0) {
        return status;
    }
    say("\n Press any key to exit.\n\n");
    console_flush();
    platform::wait_for_key();
    return 0;
}

}  // namespace corvadel
