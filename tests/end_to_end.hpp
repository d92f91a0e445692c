// The end-to-end runner: the program run as a user would, files in a temporary folder,
// names typed on standard input, no terminal, transcript, output file and exit status
// compared whole. A topic file holds tables of scenario rows and hands them to
// check_scenarios; the texts below build the transcripts the rows expect.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/run_program.hpp"

namespace corvadel {

// The banner up to the first prompt, and the final key wait's line.
extern const std::string banner;
extern const std::string press_any_key;

// Transcript pieces, each as the program prints it, leading and trailing line ends with it.
std::string list_opened(const std::string& name);
std::string file_opened(const std::string& name, const std::string& ratio);
std::string no_ratio(const std::string& name);
// The warning that a file's values reach outside first .. last Hz, the output's range.
std::string beyond(const std::string& name, int first, int last);
std::string ar_error(const std::string& name, int line);
// After an ar error: the first point whose amplitude is on a later line than its frequency.
std::string split_point(const std::string& name, int line);
std::string split_warning(const std::string& name, int line);
// value: the refused frequency as "%8.4g" prints it.
std::string frequency_error(const std::string& value, const std::string& name, int line);
// The failed rms check; why: "not a number", "infinite" or "below 1e-10".
std::string rms_error(const std::string& name, const std::string& why);
std::string ratio_off_line(const std::string& list, int line, const std::string& name);
std::string text_after_ratio(const std::string& list, int line, const std::string& name);
std::string ratio_note(const std::string& sum);
// The warning of a result more than 3 dB above every table, from first to last Hz, the
// largest excess db (as printed) at Hz at.
std::string over_mission(int first, int last, const std::string& db, int at);
std::string falls(const std::string& name, int line);
std::string warning_not_a_number(const std::string& name, int line);
std::string rms_line(const std::string& rms);
std::string warning(const std::string& m, const std::string& value, const std::string& f);
std::string band_all(int first, int last);
std::string failed_to_write(const std::string& name);

// From the end of the list to the overall rms.
// warnings: what is printed between the end of the list and the output prompt.
std::string output_part(const std::string& out_name, const std::string& psd_eq_rms,
                        const std::string& warnings = "");

// The output prompt after the list's last file, then text.
std::string output_prompt_then(const std::string& text);

// Rows " %9.5g \t %9.5g \n" for first .. last Hz, all with the same printed value.
std::string rows(int first, int last, const std::string& value);

// A flat table: value at every whole frequency from first to last Hz.
std::string flat_table(int first, int last, const std::string& value, const char* end = "\n");

// Rows for first .. last Hz whose values come from value(k), printed as the output does
// (the values here need no exponent).
template <typename F>
std::string rows_of(int first, int last, F value) {
    std::string text;
    for (int k = first; k <= last; ++k) {
        char row[64];
        std::snprintf(row, sizeof row, " %9d \t %9.5g \n", k, value(k));
        text += row;
    }
    return text;
}

// The program run once in dir with typed as its standard input: transcript (banner
// included) and status compared.
void check_run(const temp_folder& dir, const std::string& typed, const std::string& transcript,
               int status);

// A file of the source tree, relative to its root, whole.
std::string source_file(const std::string& relative);

// The shipped examples in dir, and their transcript up to the end of the list.
std::string lay_out_examples(const temp_folder& dir);

// The examples' breakpoints on the curve at 0.5 dB (worked out in
// end_to_end_breakpoints_damage_test.cpp): the table after its heading, and the file.
extern const std::string examples_six_points;
extern const std::string examples_six_lines;

// Where a scenario row runs. The core runs every row but posix_program ones in-process, as
// the program's own dialogue; a program named by CORVADEL_TEST_EXE (the Windows build
// under Wine) runs every row as a process as well.
enum class run_as {
    core,              // in-process only
    core_and_program,  // also the program built here: status, files, standard input and
                       // output as a process has them
    posix_program,     // the program alone, never a Windows one: it writes to its own
                       // standard output, a POSIX path
};

// A file the run writes whose check is more than a comparison (every point of a profile
// on or above the result): check gets its text, line ends "\n", and the folder, where the
// run's other files are.
struct file_check {
    std::string name;
    std::function<void(const std::string& text, const std::filesystem::path& folder)> check;
};

// One run in the shared folder: out.txt and the files the row expects written or checks
// removed, the files (re)written, then the run, with typed as its standard input.
struct scenario {
    std::string label;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::string typed;
    std::string tail;  // the expected transcript after the banner
    int status;
    std::optional<std::string> output = std::nullopt;  // out.txt afterwards; none: no out.txt
    std::vector<std::string> args = {};                // the command line after the name
    // Other files the run writes (a breakpoint file), name and whole content.
    std::vector<std::pair<std::string, std::string>> written = {};
    run_as where = run_as::core;
    std::vector<file_check> checked = {};
};

// The row, run by the program built here too.
scenario also_as_process(scenario row);

// Runs every row in-process; and as a process where the row asks for it, and every row
// when the program under test is named (the Windows build under Wine). A row that reaches
// the output has its report (in-process, or written with --report) held against its
// transcript and files: the list, each file's rms and warnings, the notes, every output
// row, the breakpoint table and file, the damage lines and file.
void check_scenarios(const temp_folder& dir, const std::vector<scenario>& scenarios);

}  // namespace corvadel
