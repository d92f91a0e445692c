// The built program, run as a user would: files in a temporary folder, names typed on
// standard input, no terminal. Transcript, output file and exit status compared whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/options.hpp"
#include "app/run.hpp"
#include "core/report.hpp"
#include "tests/run_program.hpp"

namespace corvadel {

namespace {

const std::string banner =
    "\n\n corvadel  ver 1.1 \n May 20, 2008\n"
    " by the corvadel developers, corvadel-dev@example.org \n"
    "\n This program calculates an equivalent PSD from a series of \n individual PSD functions. \n"
    "\n An input file is required with the following format: \n"
    "\n psd_filename_1\ttime_ratio_1 "
    "\n psd_filename_2\ttime_ratio_2 "
    "\n psd_filename_n\ttime_ratio_n \n"
    "\n The time ratio is the individual psd time divided by the \n desired equivalent time. \n"
    "\n\n Enter the input filename \n";

const std::string press_any_key = "\n Press any key to exit.\n\n";

std::string list_opened(const std::string& name) {
    return " Opened File: \n " + name + " \n\n";
}

std::string file_opened(const std::string& name, const std::string& ratio) {
    return "\n File: " + name + " opened. " + ratio + "\n";
}

std::string no_ratio(const std::string& name) {
    return "\n warning: no time ratio for " + name + ": it counts as 0 \n";
}

// The warning that a file's values reach outside first .. last Hz, the output's range.
std::string beyond(const std::string& name, int first, int last) {
    return "\n warning: " + name + " reaches beyond " + std::to_string(first) + " to " +
           std::to_string(last) + " Hz, the range of the output \n";
}

std::string ar_error(const std::string& name, int line) {
    return "\n ar error \n " + name + " line " + std::to_string(line) +
           ": amplitude missing or not greater than 0 \n";
}

// After an ar error: the first point whose amplitude is on a later line than its frequency.
std::string split_point(const std::string& name, int line) {
    return " " + name + " line " + std::to_string(line) +
           ": no amplitude on the line of this frequency \n";
}

std::string split_warning(const std::string& name, int line) {
    return "\n warning:" + split_point(name, line);
}

// value: the refused frequency as "%8.4g" prints it.
std::string frequency_error(const std::string& value, const std::string& name, int line) {
    return "\n frequency error: " + value + " Hz is out of range \n " + name + " line " +
           std::to_string(line) + ": frequencies must lie above -1 Hz and below 200000 Hz \n";
}

// The failed rms check; why: "not a number", "infinite" or "below 1e-10".
std::string rms_error(const std::string& name, const std::string& why) {
    return "\n Error \n " + name + ": the rms is " + why + " \n";
}

std::string ratio_off_line(const std::string& list, int line, const std::string& name) {
    return "\n warning: " + list + " line " + std::to_string(line) + ": the time ratio of " + name +
           " is not on its line \n";
}

std::string text_after_ratio(const std::string& list, int line, const std::string& name) {
    return "\n warning: " + list + " line " + std::to_string(line) +
           ": text right after the time ratio of " + name + " \n";
}

std::string ratio_note(const std::string& sum) {
    return "\n note: the time ratios add up to " + sum + " \n";
}

std::string falls(const std::string& name, int line) {
    return "\n warning: " + name + " line " + std::to_string(line) + ": the frequency falls \n";
}

std::string warning_not_a_number(const std::string& name, int line) {
    return "\n warning: " + name + " line " + std::to_string(line) +
           " is not a number: reading stopped there \n";
}

std::string rms_line(const std::string& rms) {
    return "\n rms = " + rms + " \n";
}

std::string warning(const std::string& m, const std::string& value, const std::string& f) {
    return "\n warning: psd[" + m + "]=" + value + " at f[" + m + "]=" + f + " Hz \n";
}

// From the end of the list to the overall rms.
// warnings: what is printed between the end of the list and the output prompt.
std::string output_part(const std::string& out_name, const std::string& psd_eq_rms,
                        const std::string& warnings = "") {
    return "\n" + warnings + "\n\n\n Enter the name of the output file. \n Opened File: \n " +
           out_name + " \n\n\n PSDeq rms=" + psd_eq_rms + " \n";
}

// Rows " %9.5g \t %9.5g \n" for first .. last Hz, all with the same printed value.
std::string rows(int first, int last, const std::string& value) {
    std::string text;
    for (int k = first; k <= last; ++k) {
        std::string f = std::to_string(k);
        text += " " + std::string(9 - f.size(), ' ') + f + " \t " + value + " \n";
    }
    return text;
}

// A flat table: value at every whole frequency from first to last Hz.
std::string flat_table(int first, int last, const std::string& value, const char* end = "\n") {
    std::string text;
    for (int f = first; f <= last; f += (last - first > 20 ? 10 : 1)) {
        text += std::to_string(f) + "\t" + value + end;
    }
    text += std::to_string(last) + "\t" + value + end;  // repeated last point: same value
    return text;
}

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

void check_run(const temp_folder& dir, const std::string& typed, const std::string& transcript,
               int status) {
    const program_run run = run_program(dir.path(), typed);
    EXPECT_EQ(run.transcript, as_written(transcript));
    EXPECT_EQ(run.status, status);
}

}  // namespace

namespace {

std::string source_file(const std::string& relative) {
    std::ifstream in(std::filesystem::path(CORVADEL_SOURCE_DIR) / relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

namespace {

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

// One run in the shared folder: out.txt and the files the row expects written removed,
// the files (re)written, then the run, with typed as its standard input.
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
};

// The row, run by the program built here too.
scenario also_as_process(scenario row) {
    row.where = run_as::core_and_program;
    return row;
}

bool reaches_output(const scenario& s) {
    return s.status == 0 || s.status == written_with_warnings;
}

// The process's current folder is folder while this lives, then the one before.
class current_folder {
  public:
    explicit current_folder(const std::filesystem::path& folder)
        : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    current_folder(const current_folder&) = delete;
    current_folder& operator=(const current_folder&) = delete;
    ~current_folder() {
        std::error_code ignored;
        std::filesystem::current_path(saved_, ignored);
    }

  private:
    std::filesystem::path saved_;
};

struct dialogue_run {
    std::string transcript;
    run_result result;
    options given;
};

// The program's dialogue in this process, in folder, on args as the command line and typed
// as standard input; the transcript as the sink receives it.
dialogue_run run_in_process(run_state& state, const std::filesystem::path& folder,
                            const std::string& typed, const std::vector<std::string>& args) {
    std::vector<std::string> words = {"corvadel"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const parsed_options parsed = parse_options(static_cast<int>(words.size()), argv.data());
    EXPECT_EQ(parsed.error, "");
    dialogue_run run;
    run.given = parsed.given;
    memory_source typed_bytes(typed);
    const current_folder here(folder);
    run.result = run_dialogue(state, parsed.given, typed_bytes,
                              [&run](std::string_view text) { run.transcript += text; });
    return run;
}

// The settings of a run with the options given, as far as the report shows them.
run_settings report_settings(const options& given) {
    run_settings settings;
    settings.fatigue_exponent = given.fatigue_exponent;
    settings.band = given.band;
    settings.breakpoints_name = given.breakpoints_name.value_or("");
    settings.tolerance_db = given.tolerance_db.value_or(settings.tolerance_db);
    settings.max_breakpoints = given.max_breakpoints.value_or(0);
    settings.damage_name = given.damage_name.value_or("");
    settings.quality_factor = given.q.value_or(settings.quality_factor);
    return settings;
}

// text as the program under test wrote it, with its line ends back to "\n".
std::string read_as_lf(const std::string& text) {
    if (!testing_windows_program()) {
        return text;
    }
    std::string lf;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            lf += text[i];
        }
    }
    return lf;
}

// printf's "%<width>.<precision>g" as the program prints numbers: an exponent carries at
// least three digits ("1e-007"); a report's number that is not finite (a string, "nan",
// "inf", "-inf") prints as that string.
std::string printed(const nlohmann::json& value, int width, int precision) {
    std::string text;
    if (value.is_string()) {
        text = value.get<std::string>();
    } else {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value.get<double>());
        text = buffer;
        const std::size_t e = text.find('e');
        if (e != std::string::npos && text.size() - e < 5) {
            text.insert(e + 2, 5 - (text.size() - e), '0');
        }
    }
    const std::size_t w = static_cast<std::size_t>(width);
    return std::string(text.size() < w ? w - text.size() : 0, ' ') + text;
}

// printf's "%+.<decimals>f", but a figure that rounds to zero is "+0.00" whatever its sign.
std::string signed_fixed(double value, int decimals) {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%+.*f", decimals, value);
    std::string text = buffer;
    if (text.find_first_not_of("-0.") == std::string::npos) {
        text.front() = '+';
    }
    return text;
}

std::string right_aligned(const std::string& text, std::size_t width) {
    return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

// The lines of text that start with " <word>", without the blank before and after them.
std::set<std::string> lines_starting(std::string_view text, std::string_view word) {
    std::set<std::string> found;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        if (line.size() >= 2 && line.front() == ' ' && line.substr(1).starts_with(word)) {
            line.remove_prefix(1);
            if (line.back() == ' ') {
                line.remove_suffix(1);
            }
            found.emplace(line);
        }
        at = end + 1;
    }
    return found;
}

std::set<std::string> messages(const nlohmann::json& warnings) {
    std::set<std::string> texts;
    for (const nlohmann::json& w : warnings) {
        texts.insert(w["message"].get<std::string>());
    }
    return texts;
}

// The transcript's breakpoint table (after) and the breakpoint file in folder, against the
// report's fit: the points in order with their slopes worked out from the report's values,
// gaps where the equivalent PSD has no value between two points, each PSD as written
// reading back on or above the fitted value and less than 1e-5 above it.
void check_breakpoints_against_report(const nlohmann::json& report, const std::string& after,
                                      const std::filesystem::path& folder) {
    const nlohmann::json& bp = report["breakpoints"];
    const nlohmann::json& points = bp["points"];
    std::set<int> valued;
    for (const nlohmann::json& pair : report["result"]["psd_eq"]) {
        valued.insert(pair[0].get<int>());
    }
    std::ifstream in(folder / bp["file"].get<std::string>(), std::ios::binary);
    std::ostringstream file_text;
    file_text << in.rdbuf();
    std::istringstream file(read_as_lf(file_text.str()));
    std::string how = "tolerance " + printed(bp["tolerance_db"], 1, 6) + " dB";
    if (report["options"].contains("max_breakpoints")) {
        how += bp["met"].get<bool>()
                   ? ", the smallest for at most " +
                         std::to_string(report["options"]["max_breakpoints"].get<int>())
                   : std::string(", the fewest any tolerance gives");
    }
    std::string table = "\n breakpoints (" + how + "): " + std::to_string(points.size()) +
                        " \n     Hz          PSD   dB/octave \n";
    for (std::size_t i = 0; i < points.size(); ++i) {
        const int hz = points[i][0].get<int>();
        const double psd = points[i][1].get<double>();
        std::string line;
        ASSERT_TRUE(std::getline(file, line)) << "the file ends before " << hz << " Hz";
        const std::size_t tab = line.find('\t');
        ASSERT_EQ(line.substr(0, tab), std::to_string(hz));
        const std::string psd_text = line.substr(tab + 1);
        const double read_back = std::strtod(psd_text.c_str(), nullptr);
        EXPECT_GE(read_back, psd * (1 - 1e-12)) << psd_text;
        EXPECT_LT(read_back, psd * (1 + 1e-5)) << psd_text;
        std::string slope = "-";
        if (i > 0) {
            const int before = points[i - 1][0].get<int>();
            if (valued.lower_bound(before + 1) != valued.lower_bound(hz)) {
                slope = signed_fixed(10 * std::log10(psd / points[i - 1][1].get<double>()) /
                                         std::log2(static_cast<double>(hz) / before),
                                     2);
            } else {
                table += "        (no value from " + std::to_string(before + 1) + " to " +
                         std::to_string(hz - 1) + " Hz) \n";
            }
        }
        table += " " + right_aligned(std::to_string(hz), 6) + right_aligned(psd_text, 13) +
                 right_aligned(slope, 12) + " \n";
    }
    std::string rest;
    EXPECT_FALSE(std::getline(file, rest)) << "more lines than points: " << rest;
    char figures[200];
    std::snprintf(figures, sizeof figures, " largest excess over the equivalent PSD: %.3f dB \n",
                  bp["max_excess_db"].get<double>());
    table += figures;
    table += " breakpoint rms=" + printed(bp["rms"], 8, 4) + ", " +
             signed_fixed(bp["rms_excess_percent"].get<double>(), 1) + " % over PSDeq rms \n";
    EXPECT_NE(after.find(table), std::string::npos) << "expected\n" << table << "in\n" << after;
}

// A number of the report: a JSON number, or one of the strings "nan", "inf", "-inf".
double report_number(const nlohmann::json& value) {
    if (value.is_number()) {
        return value.get<double>();
    }
    const std::string text = value.get<std::string>();
    return text == "inf" ? HUGE_VAL : text == "-inf" ? -HUGE_VAL : std::nan("");
}

// The summary line of one damage ratio column: the least and the greatest ratio, each as
// the first row whose ratio lies within 1e-9 (relative) of it, so that ratios equal but
// for rounding name their first f0; rows whose ratio is not a number are passed over.
std::string damage_summary_of(const nlohmann::json& rows, std::size_t column,
                              const std::string& tested, const std::string& q,
                              const std::string& b) {
    std::vector<double> ratios;
    for (const nlohmann::json& row : rows) {
        ratios.push_back(report_number(row[column]));
    }
    const std::string head =
        "\n damage ratio " + tested + " / mission (Q = " + q + ", b = " + b + "): ";
    const auto is_number = [](double r) { return !std::isnan(r); };
    if (std::none_of(ratios.begin(), ratios.end(), is_number)) {
        return head + "no natural frequency to compare \n";
    }
    double least = HUGE_VAL;
    double greatest = -HUGE_VAL;
    for (const double r : ratios) {
        if (is_number(r)) {
            least = std::min(least, r);
            greatest = std::max(greatest, r);
        }
    }
    // An infinite extreme is its own tie.
    const double least_tie = std::isinf(least) ? least : least + 1e-9 * std::fabs(least);
    const double greatest_tie =
        std::isinf(greatest) ? greatest : greatest - 1e-9 * std::fabs(greatest);
    std::size_t first_least = 0;
    while (first_least + 1 < ratios.size() && !(ratios[first_least] <= least_tie)) {
        ++first_least;
    }
    std::size_t first_greatest = 0;
    while (first_greatest + 1 < ratios.size() && !(ratios[first_greatest] >= greatest_tie)) {
        ++first_greatest;
    }
    return head + "least " + printed(rows[first_least][column], 1, 4) + " at " +
           std::to_string(rows[first_least][0].get<int>()) + " Hz, greatest " +
           printed(rows[first_greatest][column], 1, 4) + " at " +
           std::to_string(rows[first_greatest][0].get<int>()) + " Hz \n";
}

// The transcript's damage lines (after) and the damage file in folder, against the report's
// rows: the least and greatest ratios, the share outside the band, and every row of the file.
void check_damage_against_report(const nlohmann::json& report, const std::string& after,
                                 const std::filesystem::path& folder) {
    const nlohmann::json& damage = report["damage"];
    const nlohmann::json& rows = damage["rows"];
    const std::string q = printed(damage["q"], 1, 6);
    const std::string b = printed(report["options"]["fatigue_exponent"], 1, 6);
    const bool profile = !rows.empty() && !rows[0][4].is_null();
    std::string summary = damage_summary_of(rows, 3, "equivalent", q, b);
    if (!damage["outside_share"].is_null()) {
        const nlohmann::json& band = report["result"]["band"];
        summary += " outside " + std::to_string(band[0].get<int>()) + " to " +
                   std::to_string(band[1].get<int>()) +
                   " Hz: " + printed(damage["outside_share"].get<double>() * 100, 1, 4) +
                   " % of the mission's mean square, not in the test \n";
    }
    if (profile) {
        summary += damage_summary_of(rows, 4, "breakpoints", q, b);
    }
    EXPECT_NE(after.find(summary), std::string::npos) << "expected\n" << summary << "in\n" << after;

    std::ifstream in(folder / damage["file"].get<std::string>(), std::ios::binary);
    std::ostringstream file_text;
    file_text << in.rdbuf();
    std::istringstream file(read_as_lf(file_text.str()));
    std::string line;
    ASSERT_TRUE(std::getline(file, line));
    EXPECT_EQ(line, "# f0 (Hz)\tmission damage\tequivalent damage\tratio\t" +
                        std::string(profile ? "breakpoint damage\tbreakpoint ratio\t" : "") +
                        "Q = " + q + "\tb = " + b);
    for (const nlohmann::json& row : rows) {
        ASSERT_TRUE(std::getline(file, line)) << "the file ends before " << row[0];
        std::string expected = std::to_string(row[0].get<int>()) + "\t" + printed(row[1], 1, 6) +
                               "\t" + printed(row[2], 1, 6) + "\t" + printed(row[3], 1, 6);
        ASSERT_TRUE(line.starts_with(expected)) << line << "\nexpected\n" << expected;
        if (profile) {
            // The profile's damage is not in the report: its ratio is.
            const std::string tail = line.substr(expected.size());
            ASSERT_TRUE(tail.ends_with("\t" + printed(row[4], 1, 6))) << line;
        } else {
            ASSERT_EQ(line, expected);
        }
    }
    EXPECT_FALSE(std::getline(file, line)) << "more lines than rows: " << line;
}

// The report of a run that wrote its result, against that run's transcript, its output
// file's text (none where the output is not a file) and its exit status: the list; each
// file's name, ratio, rms and warnings where the transcript prints them; the warnings about
// the band and the notes before the output prompt; PSDeq rms; every output row from the
// report's equivalent PSD; the breakpoint table and file, the damage lines and file, when
// the run made them.
void check_report_against_run(const nlohmann::json& report, const std::string& transcript,
                              const std::filesystem::path& folder,
                              const std::optional<std::string>& output, int status) {
    EXPECT_EQ(report["exit_status"], status);
    EXPECT_TRUE(report["failure"].is_null());
    const std::string opened_list =
        " Opened File: \n " + report["list"].get<std::string>() + " \n\n";
    std::size_t at = transcript.find(opened_list);
    ASSERT_NE(at, std::string::npos) << opened_list;
    at += opened_list.size();
    std::set<std::string> beyond;
    for (const nlohmann::json& file : report["files"]) {
        const std::string opened = "\n File: " + file["name"].get<std::string>() + " opened. " +
                                   printed(file["time_ratio"], 6, 3) + "\n";
        SCOPED_TRACE(opened);
        const std::size_t start = transcript.find("\n File: ", at);
        ASSERT_EQ(transcript.compare(start, opened.size(), opened), 0) << "not the next file";
        const std::string rms = "\n rms = " + printed(file["rms"], 8, 4) + " \n";
        const std::size_t rms_at = transcript.find(rms, start);
        ASSERT_NE(rms_at, std::string::npos) << rms;
        at = rms_at + rms.size();
        std::set<std::string> own;
        for (const nlohmann::json& w : file["warnings"]) {
            (w["kind"] == "beyond_output" ? beyond : own).insert(w["message"].get<std::string>());
        }
        EXPECT_EQ(lines_starting(transcript.substr(start, at - start), "warning:"), own);
    }
    const nlohmann::json& result = report["result"];
    const std::string prompt = "\n Enter the name of the output file. \n Opened File: \n " +
                               result["output"].get<std::string>() + " \n";
    const std::size_t prompt_at = transcript.find(prompt, at);
    ASSERT_NE(prompt_at, std::string::npos) << prompt;
    const std::string combination = transcript.substr(at, prompt_at - at);
    EXPECT_EQ(combination.find("\n File: "), std::string::npos) << "a file the report lacks";
    EXPECT_EQ(lines_starting(combination, "warning:"), beyond);
    EXPECT_EQ(lines_starting(combination, "note:"), report["notes"].get<std::set<std::string>>());
    const std::string psd_eq_rms = "\n PSDeq rms=" + printed(result["rms"], 8, 4) + " \n";
    const std::size_t psd_eq_rms_at = transcript.find(psd_eq_rms, prompt_at);
    ASSERT_NE(psd_eq_rms_at, std::string::npos) << psd_eq_rms;
    const std::string after = transcript.substr(psd_eq_rms_at);
    EXPECT_EQ(lines_starting(after, "warning:"), messages(report["warnings"]));
    if (output) {
        std::string rows;
        for (const nlohmann::json& pair : result["psd_eq"]) {
            rows += " " + right_aligned(std::to_string(pair[0].get<int>()), 9) + " \t " +
                    printed(pair[1], 9, 5) + " \n";
        }
        EXPECT_EQ(*output, rows);
    }
    if (!report["breakpoints"].is_null()) {
        check_breakpoints_against_report(report, after, folder);
    }
    if (!report["damage"].is_null()) {
        check_damage_against_report(report, after, folder);
    }
}

void prepare_row(const temp_folder& dir, const scenario& s) {
    std::filesystem::remove(dir.path() / "out.txt");
    for (const auto& [name, content] : s.written) {
        std::filesystem::remove(dir.path() / name);
    }
    for (const auto& [name, content] : s.files) {
        dir.write(name, content);
    }
}

// What the row's run left in dir; written: text as the run under test writes it.
template <typename Written>
void check_row_files(const temp_folder& dir, const scenario& s, Written written) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().filename().string().rfind(".corvadel-", 0), 0u)
            << "left behind: " << entry.path();
    }
    if (s.output) {
        EXPECT_EQ(dir.read("out.txt"), written(*s.output));
    } else {
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.txt"));
    }
    for (const auto& [name, content] : s.written) {
        EXPECT_EQ(dir.read(name), written(content)) << name;
    }
}

void check_row_in_process(const temp_folder& dir, const scenario& s, run_state& state) {
    prepare_row(dir, s);
    const dialogue_run run = run_in_process(state, dir.path(), s.typed, s.args);
    EXPECT_EQ(run.transcript, banner + s.tail);
    EXPECT_EQ(run.result.exit_status, s.status);
    check_row_files(dir, s, [](const std::string& text) { return text; });
    if (reaches_output(s)) {
        SCOPED_TRACE("the report");
        check_report_against_run(
            nlohmann::json::parse(report_json(run.result, report_settings(run.given))),
            run.transcript, dir.path(),
            s.output ? std::optional<std::string>(dir.read("out.txt")) : std::nullopt, s.status);
    }
}

// A row that reaches the output runs with --report (unless it names a report itself),
// and the report is held against the run.
void check_row_as_program(const temp_folder& dir, const scenario& s) {
    prepare_row(dir, s);
    std::vector<std::string> args = s.args;
    const auto named = std::find(args.begin(), args.end(), "--report");
    std::string report = named != args.end() && named + 1 != args.end() ? *(named + 1) : "";
    if (reaches_output(s) && report.empty()) {
        report = ".report-of-row.json";
        args.insert(args.begin(), {"--report", report});
    }
    const program_run run = run_program(dir.path(), s.typed, {}, args);
    EXPECT_EQ(run.transcript, as_written(banner + s.tail));
    EXPECT_EQ(run.status, s.status);
    EXPECT_EQ(run.errors, "");
    check_row_files(dir, s, [](const std::string& text) { return as_written(text); });
    if (reaches_output(s)) {
        SCOPED_TRACE("the report");
        check_report_against_run(
            nlohmann::json::parse(dir.read(report)), read_as_lf(run.transcript), dir.path(),
            s.output ? std::optional<std::string>(read_as_lf(dir.read("out.txt"))) : std::nullopt,
            s.status);
        if (report == ".report-of-row.json") {
            std::filesystem::remove(dir.path() / report);
        }
    }
}

// Runs every row in-process; and as a process where the row asks for it, and every row
// when the program under test is named (the Windows build under Wine).
void check_scenarios(const temp_folder& dir, const std::vector<scenario>& scenarios) {
    const auto state = std::make_unique<run_state>();
    for (const scenario& s : scenarios) {
        SCOPED_TRACE(s.label);
        if (s.where != run_as::posix_program) {
            SCOPED_TRACE("in-process");
            check_row_in_process(dir, s, *state);
        }
        const bool as_program =
            s.where == run_as::posix_program
                ? !testing_windows_program()
                : s.where == run_as::core_and_program || testing_named_program();
        if (as_program) {
            SCOPED_TRACE("the program");
            check_row_as_program(dir, s);
        }
    }
}

std::string output_prompt_then(const std::string& text) {
    return "\n\n\n\n Enter the name of the output file. \n" + text;
}

}  // namespace

namespace {

// The shipped examples in dir, and their transcript up to the end of the list.
std::string lay_out_examples(const temp_folder& dir) {
    for (const char* name : {"navmat_p9492.psd", "qualification.psd", "mission.lst"}) {
        dir.write(name, source_file(std::string("examples/") + name));
    }
    return list_opened("mission.lst") + file_opened("navmat_p9492.psd", "  0.25") +
           rms_line("   6.059") + file_opened("qualification.psd", "  0.75") + rms_line("   14.14");
}

}  // namespace

// A table that cannot be used ends the run, with the file and the line, status 1 and no
// output.
TEST(end_to_end_test, table_errors_end_the_run) {
    temp_folder dir;
    const std::string head = list_opened("list.txt") + file_opened("bad.psd", "     1");
    struct row {
        const char* label;
        const char* table;
        std::string tail;
    };
    const row rows_[] = {
        {"an amplitude of 0", "10 1\n20 1\n30 0\n", ar_error("bad.psd", 3)},
        {"no amplitude at the end", "10 1\n20 1\n30", ar_error("bad.psd", 3)},
        {"a word as an amplitude", "10 1\n20 1\n30 abc\n", ar_error("bad.psd", 3)},
        // CR is no line end; the failing point's amplitude is on the line after it.
        {"a negative amplitude on the line after its frequency",
         "10 1\r\n\r\n20 1\r\n\n  30\r\n-1\r\n",
         ar_error("bad.psd", 5) + split_point("bad.psd", 5)},
        {"200000 Hz", "10 1\n200000 1\n", frequency_error("  2e+005", "bad.psd", 2)},
        {"-1 Hz", "-1 1\n10 1\n", frequency_error("      -1", "bad.psd", 1)},
        {"nan as the first frequency", "nan 1\n10 1\n", frequency_error("     nan", "bad.psd", 1)},
        {"-inf as a frequency", "10 1\n-inf 1\n", frequency_error("    -inf", "bad.psd", 2)},
        {"an empty table", "", rms_line("       0") + rms_error("bad.psd", "below 1e-10")},
        {"a single point", "50 0.1\n",
         warning("50", "       0", "       0") + warning("50", "       0", "       0") +
             rms_line("       0") + rms_error("bad.psd", "below 1e-10")},
        {"two points falling within a hertz", "21.5 1\n20.3 1\n",
         falls("bad.psd", 2) + rms_line("       0") + rms_error("bad.psd", "below 1e-10")},
        {"a header line", "Frequency PSD\n20 1\n30 1\n",
         warning_not_a_number("bad.psd", 1) + rms_line("       0") +
             rms_error("bad.psd", "below 1e-10")},
        {"an rms far below 1e-10", "10 1e-30\n20 1e-30\n",
         rms_line("3.317e-015") + rms_error("bad.psd", "below 1e-10")},
        // A falling first segment down to 0 Hz: +inf there without a warning, then an
        // infinite rms, which is no more usable than none.
        {"a falling segment from 0.5 Hz", "0.5 2\n10 1\n",
         rms_line("     inf") + rms_error("bad.psd", "infinite")},
        {"a flat segment from 0.5 Hz", "0.5 2\n10 2\n",
         warning("0", "     nan", "       0") + warning("0", "     nan", "       0") +
             rms_line("     nan") + rms_error("bad.psd", "not a number")},
    };
    std::vector<scenario> scenarios;
    for (const row& r : rows_) {
        scenarios.push_back({r.label,
                             {{"list.txt", "bad.psd 1\n"}, {"bad.psd", r.table}},
                             "list.txt\nout.txt\n",
                             head + r.tail,
                             1});
    }
    check_scenarios(dir, scenarios);
}

// A table is read up to 200,000 points, a list up to 100 entries.
TEST(end_to_end_test, at_most_max_points_per_table_and_100_files) {
    temp_folder dir;
    std::string big;
    for (int j = 0; j < 200000; ++j) {
        big += std::to_string(1 + j / 2) + (j % 2 == 0 ? ".0" : ".5") + " 0.25\n";
    }
    dir.write("big.psd", big + "100001 0\n");  // the point past the limit is never read
    dir.write("a.psd", flat_table(10, 20, "1"));
    std::string list;
    std::string reports;
    for (int n = 0; n < 100; ++n) {
        list += "a.psd 0.01\n";
        reports += file_opened("a.psd", "  0.01") + rms_line("   3.317");
    }
    const std::vector<scenario> scenarios = {
        {"a table of more than 200,000 points",
         {{"list.txt", "big.psd 1\n"}},
         "list.txt\nout.txt\n",
         list_opened("list.txt") + file_opened("big.psd", "     1") +
             "\n warning: big.psd has more than 200000 points: the rest is not read \n" +
             rms_line("   158.1") + output_part("out.txt", "   22.36", beyond("big.psd", 1, 2000)) +
             press_any_key,
         3,
         rows(1, 2000, "     0.25")},
        {"100 entries",
         {{"list.txt", list}},
         "list.txt\nout.txt\n",
         list_opened("list.txt") + reports + output_part("out.txt", "   3.317") + press_any_key,
         0,
         rows(10, 20, "        1")},
        {"101 entries",
         {{"list.txt", list + "a.psd"}},
         "list.txt\nout.txt\n",
         list_opened("list.txt") + reports + "\n too many files in the list: at most 100 \n",
         1},
    };
    check_scenarios(dir, scenarios);
}

// The shipped examples print the published overall levels of their profiles, and the
// output table agrees with an independent evaluation of the formulas (tests/data).
TEST(end_to_end_test, shipped_examples) {
    temp_folder dir;
    check_scenarios(dir, {also_as_process({"the examples",
                                           {},
                                           "mission.lst\nout.txt\n",
                                           lay_out_examples(dir) +
                                               output_part("out.txt", "    13.2") + press_any_key,
                                           0,
                                           source_file("tests/data/mission_equivalent.txt")})});

    // Half the time twice is the whole time: the qualification level comes back unchanged.
    dir.write("halves.lst", "qualification.psd 0.5\nqualification.psd 0.5\n");
    dir.write("whole.lst", "qualification.psd 1\n");
    const program_run halves = run_program(dir.path(), "halves.lst\nhalves.out\n");
    const program_run whole = run_program(dir.path(), "whole.lst\nwhole.out\n");
    EXPECT_EQ(halves.status, 0);
    EXPECT_NE(halves.transcript.find(as_written("\n PSDeq rms=   14.14 \n")), std::string::npos);
    EXPECT_EQ(dir.read("halves.out"), dir.read("whole.out"));
    EXPECT_EQ(dir.read("halves.out").size(),
              1981u * as_written(" 123456789 \t 123456789 \n").size());
}

// What engineers' files and fingers can produce, one row each: the run ends with the
// right message, status and output, and never reports a failure as a success.
TEST(end_to_end_test, inputs_and_outcomes) {
    auto negative = [](const std::string& name, int line) {
        return "\n warning: list.txt line " + std::to_string(line) + ": the time ratio of " + name +
               " is negative \n";
    };
    temp_folder dir;
    std::filesystem::create_directory(dir.path() / "folder");
    std::filesystem::create_directory(dir.path() / "mission");
    dir.write("a.psd", flat_table(10, 20, "1"));
    dir.write("wide.psd", flat_table(10, 5000, "1"));
    dir.write("narrow.psd", flat_table(20, 500, "1"));
    dir.write("garbage.psd", std::string("\x00\xff\x01\x7f\x80 \x1b[2J\xfe", 11));
    dir.write("digits.psd", std::string(10 << 20, '7'));
    dir.write("letters.psd", std::string(10 << 20, 'x'));
    dir.write("inf_amp.psd", "10 inf\n20 inf\n");
    dir.write("nan_amp.psd", "10 nan\n20 1\n");
    dir.write("half.psd", "20.5 1\n41 4\n");
    dir.write("turning.psd", "30 1\n10 2\n40 4\n");
    dir.write("comment.psd", "10 1\n20 1\n\n # a comment\n30 1\n");
    dir.write("footer.psd", "10 1\r\n15 1\r\n20 1\r\nend of table\r\n");
    dir.write("swapped.psd", "10 1\n15 1\n12 1\n20 1\n");
    dir.write("step.psd", "10 1\n15 1\n15 2\n20 2\n");
    // rms sqrt(2 a) around the 1e-10 threshold: 8.9e-11 fails, 1.1e-10 passes.
    dir.write("below.psd", "10 4e-21\n11 4e-21\n");
    dir.write("above.psd", "10 6e-21\n11 6e-21\n");
    const std::string long_name(1 << 20, 'n');
    const std::string a_ok = file_opened("a.psd", "     1") + rms_line("   3.317");
    const std::string wide = file_opened("wide.psd", "   0.5") + rms_line("   70.65");
    const std::string narrow = file_opened("narrow.psd", "   0.5") + rms_line("   21.93");
    const std::string inf_amp_warnings = [] {
        std::string w;
        for (int m = 10; m < 20; ++m) {
            const std::string f = std::to_string(m);
            w += warning(f, "     nan", std::string(8 - f.size(), ' ') + f);
        }
        return w + w;
    }();
    auto list = [](std::string text) {
        return std::vector<std::pair<std::string, std::string>>{{"list.txt", std::move(text)}};
    };
    const std::string not_finite = "\n Error: the equivalent PSD is not a finite number \n";
    const std::vector<scenario> scenarios = {
        // Runs that succeed.
        also_as_process(
            {"a typical two-file run: psd_eq = sqrt(0.25 * 0.04^2 + 0.75 * 0.16^2) = 0.14",
             {{"a20.psd", flat_table(20, 2000, "0.04")},
              {"b20.psd", flat_table(20, 2000, "0.16")},
              {"list.txt", "a20.psd\t0.25\nb20.psd\t0.75\n"}},
             "list.txt\nout.txt\n",
             list_opened("list.txt") + file_opened("a20.psd", "  0.25") + rms_line("   8.902") +
                 file_opened("b20.psd", "  0.75") + rms_line("    17.8") +
                 output_part("out.txt", "   16.65") + press_any_key,
             0,
             rows(20, 2000, "     0.14")}),
        also_as_process({"Windows line ends, two names on one line, an existing output replaced",
                         {{"crlf.psd", flat_table(10, 20, "1", "\r\n")},
                          {"list.txt", "\r\n\r\n crlf.psd \t 1 \r\n\r\n"},
                          {"out.txt", "old content that must go\n"}},
                         "  list.txt out.txt\n",
                         list_opened("list.txt") + file_opened("crlf.psd", "     1") +
                             rms_line("   3.317") + output_part("out.txt", "   3.317") +
                             press_any_key,
                         0,
                         rows(10, 20, "        1")}),
        {"an empty list gives an empty output", list(" \r\n\n"), "list.txt\nout.txt\n",
         list_opened("list.txt") + output_part("out.txt", "       0") + press_any_key, 0, ""},

        // Names that do not open.
        also_as_process({"a missing PSD file after two good ones: the key wait, status 1",
                         list("a.psd 1\na.psd 1\nmissing.psd 1\na.psd 1\n"), "list.txt\nout.txt\n",
                         list_opened("list.txt") + a_ok + a_ok +
                             "\n Failed to open file: missing.psd \n" + press_any_key,
                         1}),
        also_as_process({"a missing list: no key wait",
                         {},
                         "nolist.txt\n",
                         " Failed to open file: \n nolist.txt \n",
                         1}),
        {"standard input at its end at the first prompt",
         {},
         "",
         " Failed to open file: \n  \n",
         1},
        also_as_process(
            {"standard input at its end at the output prompt", list("a.psd 1"), "list.txt",
             list_opened("list.txt") + a_ok + output_prompt_then(" Failed to open file: \n  \n"),
             1}),
        {"an output folder that does not exist", list("a.psd 1"), "list.txt\nno/such/folder.txt\n",
         list_opened("list.txt") + a_ok +
             output_prompt_then(" Failed to open file: \n no/such/folder.txt \n"),
         1},
        {"a folder as the list", {}, "folder\n", " Failed to open file: \n folder \n", 1},
        {"a folder as a table", list("a.psd 1\nfolder 1"), "list.txt\n",
         list_opened("list.txt") + a_ok + "\n Failed to open file: folder \n" + press_any_key, 1},
        {"a folder as the output", list("a.psd 1"), "list.txt folder\n",
         list_opened("list.txt") + a_ok + output_prompt_then(" Failed to open file: \n folder \n"),
         1},
        also_as_process(
            {"a list that cannot be read: no shorter list passes",
             {},
             "/proc/self/mem\n",
             list_opened("/proc/self/mem") + " Failed to open file: \n /proc/self/mem \n",
             1}),
        {"a table that fails to read", list("a.psd 1\n/proc/self/mem 1"), "list.txt\n",
         list_opened("list.txt") + a_ok + file_opened("/proc/self/mem", "     1") +
             "\n Failed to open file: /proc/self/mem \n" + press_any_key,
         1},
        {"a 1 MB name in the list", list(long_name + " 1"), "list.txt\n",
         list_opened("list.txt") + "\n Failed to open file: " + long_name + " \n" + press_any_key,
         1},

        // List entries that are not what they seem.
        {"a ratio that is not a number: ratio 0, and the text is the next name", list("a.psd x2\n"),
         "list.txt\n",
         list_opened("list.txt") + file_opened("a.psd", "     0") + no_ratio("a.psd") +
             rms_line("   3.317") + "\n Failed to open file: x2 \n" + press_any_key,
         1},
        {"a name with a blank is two tokens", list("my a.psd 0.5\n"), "list.txt\n",
         list_opened("list.txt") + "\n Failed to open file: my \n" + press_any_key, 1},
        {"the last name without a ratio counts with ratio 0", list("a.psd 1\na.psd"),
         "list.txt\nout.txt\n",
         list_opened("list.txt") + a_ok + file_opened("a.psd", "     0") + no_ratio("a.psd") +
             rms_line("   3.317") + output_part("out.txt", "   3.317") + press_any_key,
         3, rows(10, 20, "        1")},
        {"binary garbage as a list", list(std::string("\x01\x02\xff \x80", 5)),
         "list.txt out.txt\n",
         list_opened("list.txt") + "\n Failed to open file: \x01\x02\xff \n" + press_any_key, 1},

        // Tables that are not what they seem.
        {"binary garbage as a table", list("garbage.psd 1"), "list.txt out.txt\n",
         list_opened("list.txt") + file_opened("garbage.psd", "     1") +
             warning_not_a_number("garbage.psd", 1) + rms_line("       0") +
             rms_error("garbage.psd", "below 1e-10"),
         1},
        {"a 10 MB number", list("digits.psd 1"), "list.txt\n",
         list_opened("list.txt") + file_opened("digits.psd", "     1") + ar_error("digits.psd", 1),
         1},
        {"a 10 MB word", list("letters.psd 1"), "list.txt\n",
         list_opened("list.txt") + file_opened("letters.psd", "     1") +
             warning_not_a_number("letters.psd", 1) + rms_line("       0") +
             rms_error("letters.psd", "below 1e-10"),
         1},
        {"nan as an amplitude", list("nan_amp.psd 1"), "list.txt\n",
         list_opened("list.txt") + file_opened("nan_amp.psd", "     1") +
             ar_error("nan_amp.psd", 1),
         1},
        {"inf as an amplitude", list("inf_amp.psd 1"), "list.txt\n",
         list_opened("list.txt") + file_opened("inf_amp.psd", "     1") + inf_amp_warnings +
             rms_line("     nan") + rms_error("inf_amp.psd", "not a number"),
         1},
        {"an rms just below 1e-10 fails", list("below.psd 1"), "list.txt\n",
         list_opened("list.txt") + file_opened("below.psd", "     1") + rms_line("8.944e-011") +
             rms_error("below.psd", "below 1e-10"),
         1},
        {"an rms just above 1e-10 passes", list("above.psd 1"), "list.txt\nout.txt\n",
         list_opened("list.txt") + file_opened("above.psd", "     1") + rms_line("1.095e-010") +
             output_part("out.txt", "1.095e-010") + press_any_key,
         0, rows(10, 11, "   6e-021")},
        {"a first point between whole frequencies: 20 Hz from the first segment",
         list("half.psd 1\n"), "list.txt\nout.txt\n",
         list_opened("list.txt") + file_opened("half.psd", "     1") + rms_line("   7.128") +
             output_part("out.txt", "   7.128") + press_any_key,
         0, rows_of(20, 41, [](int k) { return (k / 20.5) * (k / 20.5); })},
        {"frequencies that turn back: 30 Hz on the segment from 10 to 40 Hz, 2 sqrt(3)",
         list("turning.psd 1\n"), "list.txt\nout.txt\n",
         list_opened("list.txt") + file_opened("turning.psd", "     1") + falls("turning.psd", 2) +
             rms_line("   6.412") + output_part("out.txt", "   6.412") + press_any_key,
         3, rows_of(30, 40, [](int k) { return 2 * std::sqrt(k / 10.0); })},

        // Tables that are read in part or out of order: said, with the line.
        also_as_process({"a comment in the middle ends the table", list("comment.psd 1"),
                         "list.txt out.txt\n",
                         list_opened("list.txt") + file_opened("comment.psd", "     1") +
                             warning_not_a_number("comment.psd", 4) + rms_line("   3.317") +
                             output_part("out.txt", "   3.317") + press_any_key,
                         3, rows(10, 20, "        1")}),
        {"a footer after the points, Windows line ends", list("footer.psd 1"), "list.txt out.txt\n",
         list_opened("list.txt") + file_opened("footer.psd", "     1") +
             warning_not_a_number("footer.psd", 4) + rms_line("   3.317") +
             output_part("out.txt", "   3.317") + press_any_key,
         3, rows(10, 20, "        1")},
        {"a swapped pair of points", list("swapped.psd 1"), "list.txt out.txt\n",
         list_opened("list.txt") + file_opened("swapped.psd", "     1") + falls("swapped.psd", 3) +
             rms_line("   3.317") + output_part("out.txt", "   3.317") + press_any_key,
         3, rows(10, 20, "        1")},
        {"a step: a repeated frequency is no fall", list("step.psd 1"), "list.txt out.txt\n",
         list_opened("list.txt") + file_opened("step.psd", "     1") + rms_line("       4") +
             output_part("out.txt", "       4") + press_any_key,
         0, rows(10, 15, "        1") + rows(16, 20, "        2")},

        // Combinations over the last file's band.
        {"a narrower last band: rows from 20 to 500 only", list("wide.psd 0.5\nnarrow.psd 0.5\n"),
         "list.txt\nout.txt\n",
         list_opened("list.txt") + wide + narrow +
             output_part("out.txt", "   21.93", beyond("wide.psd", 20, 500)) + press_any_key,
         3, rows(20, 500, "        1")},
        {"a wider last band: the narrower first file counts 0 outside its own band",
         list("narrow.psd 0.5\nwide.psd 0.5\n"), "list.txt\nout.txt\n",
         list_opened("list.txt") + narrow + wide +
             output_part("out.txt", "   39.35", beyond("wide.psd", 10, 2000)) + press_any_key,
         3, rows(10, 19, "  0.70711") + rows(20, 500, "        1") + rows(501, 2000, "  0.70711")},
        {"a band beyond 2,000 Hz: rows up to 2,000; ratio 4 doubles the PSD", list("wide.psd 4\n"),
         "list.txt\nout.txt\n",
         list_opened("list.txt") + file_opened("wide.psd", "     4") + rms_line("   70.65") +
             output_part("out.txt", "    63.1", beyond("wide.psd", 10, 2000) + ratio_note("4")) +
             press_any_key,
         3, rows(10, 2000, "        2")},
        {"a zero ratio: a result of 0, written", list("a.psd 0"), "list.txt out.txt\n",
         list_opened("list.txt") + file_opened("a.psd", "     0") + rms_line("   3.317") +
             output_part("out.txt", "       0", ratio_note("0")) + press_any_key,
         0, ""},

        // Results that are not a number: said, and no file written or spoilt.
        also_as_process({"a negative ratio: an existing output keeps its content",
                         {{"list.txt", "narrow.psd -1\n"}, {"out.txt", "an earlier result"}},
                         "list.txt\nout.txt\n",
                         list_opened("list.txt") + file_opened("narrow.psd", "    -1") +
                             negative("narrow.psd", 1) + rms_line("   21.93") +
                             output_part("out.txt", "     nan", ratio_note("-1")) + not_finite,
                         1,
                         "an earlier result"}),  // no line end: the same bytes on every platform
        // A negative share of the time is a typing error even where what it subtracts
        // leaves a finite result: a warning, so the run does not end with 0.
        {"a negative ratio beside a larger positive one",
         {{"list.txt", "a.psd 0.5\nhalf.psd -0.1\n"}, {"half.psd", flat_table(10, 20, "0.5")}},
         "list.txt out.txt\n",
         list_opened("list.txt") + file_opened("a.psd", "   0.5") + rms_line("   3.317") +
             file_opened("half.psd", "  -0.1") + negative("half.psd", 2) + rms_line("   2.345") +
             output_part("out.txt", "   2.753", ratio_note("0.4")) + press_any_key,
         3,
         rows(10, 20, "   0.6892")},
        {"inf as a ratio", list("a.psd inf"), "list.txt out.txt\n",
         list_opened("list.txt") + file_opened("a.psd", "   inf") + rms_line("   3.317") +
             output_part("out.txt", "     inf", ratio_note("inf")) + not_finite,
         1},
        {"nan as a ratio", list("a.psd nan"), "list.txt out.txt\n",
         list_opened("list.txt") + file_opened("a.psd", "   nan") + rms_line("   3.317") +
             output_part("out.txt", "     nan", ratio_note("nan")) + not_finite,
         1},

        // Input read as the user meant it.
        {"a list with a byte order mark and Windows line ends",
         list("\xEF\xBB\xBF"
              "a.psd 0.5\r\na.psd 0.5\r\n"),
         "list.txt\nout.txt\n",
         list_opened("list.txt") + file_opened("a.psd", "   0.5") + rms_line("   3.317") +
             file_opened("a.psd", "   0.5") + rms_line("   3.317") +
             output_part("out.txt", "   3.317") + press_any_key,
         0, rows(10, 20, "        1")},
        {"a table with a byte order mark",
         {{"bom.psd", "\xEF\xBB\xBF" + flat_table(10, 20, "1", "\r\n")},
          {"list.txt", "bom.psd 1\r\n"}},
         "list.txt\nout.txt\n",
         list_opened("list.txt") + file_opened("bom.psd", "     1") + rms_line("   3.317") +
             output_part("out.txt", "   3.317") + press_any_key,
         0,
         rows(10, 20, "        1")},

        // Ratios that are not where they seem: said, with the line, and never status 0.
        {"a ratio on the line after its name", list("a.psd\n1\n"), "list.txt\nout.txt\n",
         list_opened("list.txt") + file_opened("a.psd", "     1") +
             ratio_off_line("list.txt", 1, "a.psd") + rms_line("   3.317") +
             output_part("out.txt", "   3.317") + press_any_key,
         3, rows(10, 20, "        1")},
        {"a missing ratio: the next name's first digit becomes the ratio",
         list("a.psd\n2nd.psd 0.5\n"), "list.txt\nout.txt\n",
         list_opened("list.txt") + file_opened("a.psd", "     2") +
             ratio_off_line("list.txt", 1, "a.psd") + text_after_ratio("list.txt", 2, "a.psd") +
             rms_line("   3.317") + "\n Failed to open file: nd.psd \n" + press_any_key,
         1},
        // light.psd stands for whatever the rest of a name happens to open.
        {"a missing ratio before inflight.psd: ratio inf, and a result that is not a number",
         {{"light.psd", flat_table(10, 20, "1")}, {"list.txt", "a.psd\ninflight.psd 0.5\n"}},
         "list.txt\nout.txt\n",
         list_opened("list.txt") + file_opened("a.psd", "   inf") +
             ratio_off_line("list.txt", 1, "a.psd") + text_after_ratio("list.txt", 2, "a.psd") +
             rms_line("   3.317") + file_opened("light.psd", "   0.5") + rms_line("   3.317") +
             output_part("out.txt", "     inf", ratio_note("inf")) + not_finite,
         1},
        {"a comma after the ratio", list("a.psd 0.5,\n"), "list.txt\nout.txt\n",
         list_opened("list.txt") + file_opened("a.psd", "   0.5") +
             text_after_ratio("list.txt", 1, "a.psd") + rms_line("   3.317") +
             "\n Failed to open file: , \n" + press_any_key,
         1},
        {"a list in another folder whose names sit beside it",
         {{"mission/list.txt", "s.psd 1\n"}, {"mission/s.psd", flat_table(10, 20, "1")}},
         "mission/list.txt\nout.txt\n",
         list_opened("mission/list.txt") + "\n Failed to open file: s.psd \n" +
             " found as mission/s.psd, but names in a list are opened from the current folder \n" +
             press_any_key,
         1},
        {"a list in another folder whose names are not beside it either",
         {{"mission/list.txt", "gone.psd 1\n"}},
         "mission/list.txt\nout.txt\n",
         list_opened("mission/list.txt") + "\n Failed to open file: gone.psd \n" + press_any_key,
         1},
        // sqrt(30 * 0.04^2 + 90 * 0.16^2) = sqrt(2.352) = 1.53362; rms sqrt(1981 * 1.53362).
        {"ratios in minutes, 30 and 90: a note, and the result as the ratios say",
         {{"a20.psd", flat_table(20, 2000, "0.04")},
          {"b20.psd", flat_table(20, 2000, "0.16")},
          {"list.txt", "a20.psd 30\nb20.psd 90\n"}},
         "list.txt\nout.txt\n",
         list_opened("list.txt") + file_opened("a20.psd", "    30") + rms_line("   8.902") +
             file_opened("b20.psd", "    90") + rms_line("    17.8") +
             output_part("out.txt", "   55.12", ratio_note("120")) + press_any_key,
         0,
         rows(20, 2000, "   1.5336")},
        {"ratios 0.1, 0.2 and 0.7 add up to 1: no note", list("a.psd 0.1\na.psd 0.2\na.psd 0.7\n"),
         "list.txt\nout.txt\n",
         list_opened("list.txt") + file_opened("a.psd", "   0.1") + rms_line("   3.317") +
             file_opened("a.psd", "   0.2") + rms_line("   3.317") +
             file_opened("a.psd", "   0.7") + rms_line("   3.317") +
             output_part("out.txt", "   3.317") + press_any_key,
         0, rows(10, 20, "        1")},

        // Tables read otherwise than written, and refused points: said, with the line.
        {"an amplitude missing on line 2: the error comes at line 4, and line 2 is named",
         {{"shifted.psd", "10 1\n20\n30 1\n40 1\n"}, {"list.txt", "shifted.psd 1\n"}},
         "list.txt\nout.txt\n",
         list_opened("list.txt") + file_opened("shifted.psd", "     1") +
             ar_error("shifted.psd", 4) + split_point("shifted.psd", 2),
         1},
        {"one number per line: read as points, with a warning",
         {{"column.psd", "10\n1\n20\n1\n"}, {"list.txt", "column.psd 1\n"}},
         "list.txt\nout.txt\n",
         list_opened("list.txt") + file_opened("column.psd", "     1") +
             split_warning("column.psd", 1) + rms_line("   3.317") +
             output_part("out.txt", "   3.317") + press_any_key,
         3,
         rows(10, 20, "        1")},
        {"a frequency of 250000 Hz on line 3",
         {{"far.psd", "10 1\n20 1\n250000 1\n"}, {"list.txt", "far.psd 1\n"}},
         "list.txt\nout.txt\n",
         list_opened("list.txt") + file_opened("far.psd", "     1") +
             frequency_error("2.5e+005", "far.psd", 3),
         1},
        // Below 10 Hz the line from (0.5 Hz, 1) to (10 Hz, 2): (k / 0.5)^(ln 2 / ln 20).
        {"a table from 0.5 Hz: 0 at 0 Hz, warned twice, and the result written",
         {{"rising.psd", "0.5 1\n10 2\n20 2\n"}, {"list.txt", "rising.psd 1\n"}},
         "list.txt\nout.txt\n",
         list_opened("list.txt") + file_opened("rising.psd", "     1") +
             warning("0", "       0", "       0") + warning("0", "       0", "       0") +
             rms_line("   6.071") + output_part("out.txt", "   6.071") + press_any_key,
         3,
         rows_of(1, 20,
                 [](int k) {
                     return k < 10 ? std::pow(k / 0.5, std::log(2.0) / std::log(20.0)) : 2.0;
                 })},

        // Output names that must not be written.
        also_as_process(
            {"/dev/null as the output: written directly, never replaced", list("a.psd 1"),
             "list.txt /dev/null\n",
             list_opened("list.txt") + a_ok + output_part("/dev/null", "   3.317") + press_any_key,
             0}),
        {"/dev/stdout as the output: the rows go into the transcript, in order",
         list("a.psd 1"),
         "list.txt /dev/stdout\n",
         list_opened("list.txt") + a_ok +
             output_prompt_then(" Opened File: \n /dev/stdout \n\n" + rows(10, 20, "        1") +
                                "\n PSDeq rms=   3.317 \n") +
             press_any_key,
         0,
         std::nullopt,
         {},
         {},
         run_as::posix_program},
        also_as_process({"a full disk", list("a.psd 1"), "list.txt /dev/full\n",
                         list_opened("list.txt") + a_ok +
                             output_prompt_then(" Opened File: \n /dev/full \n\n"
                                                "\n Failed to write file: /dev/full \n"),
                         1}),
        also_as_process(
            {"the list as the output", list("a.psd 1"), "list.txt ./list.txt\n",
             list_opened("list.txt") + a_ok +
                 output_prompt_then("\n output file is an input of this run: ./list.txt \n"),
             1}),
        {"a table as the output", list("a.psd 1"), "list.txt folder/../a.psd\n",
         list_opened("list.txt") + a_ok +
             output_prompt_then("\n output file is an input of this run: folder/../a.psd \n"),
         1},
    };
    check_scenarios(dir, scenarios);
    // The inputs named as output are left untouched.
    EXPECT_EQ(dir.read("list.txt"), "a.psd 1");
    EXPECT_EQ(dir.read("a.psd"), flat_table(10, 20, "1"));
}

// On Windows a list named with backslashes has its folder joined with a backslash.
TEST(end_to_end_test, a_list_folder_named_the_windows_way) {
    if (!testing_windows_program()) {
        GTEST_SKIP() << "a backslash separates folders on Windows only";
    }
    temp_folder dir;
    std::filesystem::create_directory(dir.path() / "mission");
    dir.write("mission/list.txt", "s.psd 1\n");
    dir.write("mission/s.psd", flat_table(10, 20, "1"));
    check_run(dir, "mission\\list.txt\nout.txt\n",
              banner + list_opened("mission\\list.txt") + "\n Failed to open file: s.psd \n" +
                  " found as mission\\s.psd, but names in a list are opened from the current "
                  "folder \n" +
                  press_any_key,
              1);
}

namespace {

// The program with its standard output on a pipe whose reading end is already closed.
program_run run_into_closed_pipe(const std::filesystem::path& folder, const std::string& typed) {
    int ends[2];
    if (pipe(ends) != 0) {
        throw std::runtime_error("pipe failed");
    }
    close(ends[0]);
    temp_folder io;
    const std::filesystem::path input = io.write("stdin", typed);
    const std::filesystem::path errors = io.path() / "stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int in = open(input.c_str(), O_RDONLY);
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(ends[1], 1) < 0 || dup2(err, 2) < 0 ||
            chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        execl(CORVADEL_EXE, CORVADEL_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    return {"", io.read("stderr"), WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1};
}

}  // namespace

// A transcript that cannot be written is a failure, said on standard error; the output
// file is still written as the run's own rules say.
TEST(end_to_end_test, a_transcript_that_cannot_be_written_fails) {
    if (testing_windows_program()) {
        GTEST_SKIP() << "a closed pipe and /dev/full as standard output are Linux's own";
    }
    temp_folder dir;
    dir.write("a.psd", flat_table(10, 20, "1"));
    dir.write("list.txt", "a.psd 1\n");
    const program_run full = run_program(dir.path(), "list.txt\nout.txt\n", "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.errors, "corvadel: write error on standard output: No space left on device\n");
    EXPECT_EQ(dir.read("out.txt"), rows(10, 20, "        1"));

    // The transcript's own file named as the output: the rows join the transcript in
    // order, instead of replacing the file under it.
    const program_run own = run_program(dir.path(), "list.txt log.txt\n", dir.path() / "log.txt");
    EXPECT_EQ(own.status, 0);
    EXPECT_EQ(dir.read("log.txt"),
              banner + list_opened("list.txt") + file_opened("a.psd", "     1") +
                  rms_line("   3.317") +
                  output_prompt_then(" Opened File: \n log.txt \n\n" + rows(10, 20, "        1") +
                                     "\n PSDeq rms=   3.317 \n") +
                  press_any_key);

    std::filesystem::remove(dir.path() / "out.txt");
    const program_run closed = run_into_closed_pipe(dir.path(), "list.txt\nout.txt\n");
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.errors, "corvadel: write error on standard output: Broken pipe\n");
    EXPECT_EQ(dir.read("out.txt"), rows(10, 20, "        1"));
}

// The output replaces a file only as a whole: through a link the linked file is replaced
// and the link kept, and a replaced file keeps its permissions.
TEST(end_to_end_test, the_output_replaces_a_file_whole) {
    namespace fs = std::filesystem;
    if (testing_windows_program()) {
        GTEST_SKIP() << "symbolic links and permission bits are Linux's own";
    }
    temp_folder dir;
    dir.write("a.psd", flat_table(10, 20, "1"));
    dir.write("list.txt", "a.psd 1\n");
    fs::create_directory(dir.path() / "results");
    dir.write("results/real.txt", "old\n");
    fs::permissions(dir.path() / "results/real.txt",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("results/real.txt", dir.path() / "link.txt");
    const program_run run = run_program(dir.path(), "list.txt\nlink.txt\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.txt"));
    EXPECT_EQ(dir.read("results/real.txt"), rows(10, 20, "        1"));
    EXPECT_EQ(fs::status(dir.path() / "results/real.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(
        std::distance(fs::directory_iterator(dir.path() / "results"), fs::directory_iterator()), 1);
}

namespace {

// Runs list.txt (a.psd, ratio 1) with out_name typed as the output: written (status 0) or
// refused at the open as fopen(out_name, "w") refuses it (status 1), the transcript
// compared whole; no temporary file is left in the folder.
void check_output_name(const temp_folder& dir, const std::string& out_name, bool written,
                       const run_setup& setup = {}) {
    SCOPED_TRACE(out_name.substr(0, 80));
    const std::string head =
        banner + list_opened("list.txt") + file_opened("a.psd", "     1") + rms_line("   3.317");
    const program_run run = run_program(dir.path(), "list.txt\n" + out_name + "\n", {}, {}, setup);
    EXPECT_EQ(run.transcript,
              as_written(head + (written ? output_part(out_name, "   3.317") + press_any_key
                                         : output_prompt_then(" Failed to open file: \n " +
                                                              out_name + " \n"))));
    EXPECT_EQ(run.status, written ? 0 : 1);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().filename().string().rfind(".corvadel-", 0), 0u)
            << "left behind: " << entry.path();
    }
}

std::string a_rows() {
    return as_written(rows(10, 20, "        1"));
}

void prepare_a_run(const temp_folder& dir) {
    dir.write("a.psd", flat_table(10, 20, "1"));
    dir.write("list.txt", "a.psd 1\n");
}

}  // namespace

// Whether the output is replaced or written in place follows from what its name is, not
// from how the name is spelt: a regular file under /dev/shm is replaced like any other.
// A dangling link is followed and its target created, the link kept; a target in a
// missing folder and a name part too long for any file system fail at the open.
TEST(end_to_end_test, output_names_by_what_they_are) {
    namespace fs = std::filesystem;
    temp_folder dir;
    prepare_a_run(dir);

    const std::string long_part(300, 'n');
    check_output_name(dir, long_part, false);
    check_output_name(dir, "folder/" + long_part + "/out.txt", false);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
        << "only a.psd and list.txt";
    if (testing_windows_program()) {
        return;  // the rest is about POSIX names: /dev/shm, symbolic links
    }

    if (fs::is_directory("/dev/shm")) {
        const std::string shm = (fs::path("/dev/shm") / dir.path().filename()).string() + ".txt";
        check_output_name(dir, shm, true);
        check_output_name(dir, shm, true);
        std::ifstream in(shm, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), a_rows()) << "the second run must replace the first one's rows";
        fs::remove(shm);
    }

    fs::create_directory(dir.path() / "results");
    fs::create_symlink("results/new.txt", dir.path() / "dangling.txt");
    check_output_name(dir, "dangling.txt", true);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling.txt"));
    EXPECT_EQ(dir.read("results/new.txt"), a_rows());

    // A chain of links, the last one dangling, relative to the folder of each link.
    fs::create_symlink("../chain2.txt", dir.path() / "results/chain1.txt");
    fs::create_symlink("results/chained.txt", dir.path() / "chain2.txt");
    check_output_name(dir, "results/chain1.txt", true);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "results/chain1.txt"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "chain2.txt"));
    EXPECT_EQ(dir.read("results/chained.txt"), a_rows());

    fs::create_symlink("nowhere/new.txt", dir.path() / "lost.txt");
    check_output_name(dir, "lost.txt", false);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "lost.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));

    fs::create_symlink("loop.txt", dir.path() / "loop.txt");
    check_output_name(dir, "loop.txt", false);

    // A named pipe is written where it is, also reached through a descriptor the program
    // inherits, as a shell's >(command) hands it one.
    const std::string fifo = (dir.path() / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto drain = [reader] {
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    };
    check_output_name(dir, "fifo", true);
    EXPECT_EQ(drain(), a_rows());
    const int writer = open(fifo.c_str(), O_WRONLY);  // inherited: no O_CLOEXEC
    ASSERT_GE(writer, 0);
    check_output_name(dir, "/dev/fd/" + std::to_string(writer), true);
    close(writer);
    EXPECT_EQ(drain(), a_rows());
    close(reader);
}

// An output the user may not write is refused as fopen(name, "w") refuses it, and left as
// it was: a read-only file (even in a folder the user may write, where a rename could
// replace it), a new name in a read-only folder. Run as an unprivileged user when the
// test runs as root, who may write either, as with fopen; a replaced file keeps its
// permission bits and its owner.
TEST(end_to_end_test, outputs_respect_permissions) {
    namespace fs = std::filesystem;
    temp_folder dir;
    prepare_a_run(dir);
    dir.write("ro.txt", "kept\n");
    dir.write("rw.txt", "replaced\n");
    fs::create_directory(dir.path() / "locked");
    if (testing_windows_program()) {
        // Windows' read-only attribute, which Wine shows for a file without write bits.
        fs::permissions(dir.path() / "ro.txt",
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        check_output_name(dir, "ro.txt", false);
        EXPECT_EQ(dir.read("ro.txt"), "kept\n");
        check_output_name(dir, "rw.txt", true);
        EXPECT_EQ(dir.read("rw.txt"), a_rows());
        return;
    }
    const std::optional<user_ids> user = unprivileged_user();
    const run_setup as_user{user};
    if (user) {
        for (const char* name : {"", "ro.txt", "rw.txt", "locked"}) {
            ASSERT_EQ(chown((dir.path() / name).c_str(), user->uid, user->gid), 0) << name;
        }
    }
    const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read;
    const fs::perms own_rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(dir.path() / "ro.txt", read_only);
    fs::permissions(dir.path() / "rw.txt", own_rw);
    fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_symlink("ro.txt", dir.path() / "ro-link.txt");

    check_output_name(dir, "ro.txt", false, as_user);
    check_output_name(dir, "ro-link.txt", false, as_user);
    EXPECT_EQ(dir.read("ro.txt"), "kept\n");
    EXPECT_EQ(fs::status(dir.path() / "ro.txt").permissions(), read_only);
    check_output_name(dir, "locked/new.txt", false, as_user);
    EXPECT_FALSE(fs::exists(dir.path() / "locked/new.txt"));
    check_output_name(dir, "rw.txt", true, as_user);
    EXPECT_EQ(dir.read("rw.txt"), a_rows());
    EXPECT_EQ(fs::status(dir.path() / "rw.txt").permissions(), own_rw);

    if (!user) {
        GTEST_SKIP() << "not root: what a root run may write is not tested";
    }
    // Root may write a read-only file, as fopen lets it; the file stays its owner's.
    check_output_name(dir, "ro.txt", true);
    EXPECT_EQ(dir.read("ro.txt"), a_rows());
    EXPECT_EQ(fs::status(dir.path() / "ro.txt").permissions(), read_only);
    struct stat st {};
    ASSERT_EQ(stat((dir.path() / "ro.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user->uid);
    EXPECT_EQ(st.st_gid, user->gid);
}

// A run ended while it writes its output (here by the file size limit, SIGXFSZ, as
// `ulimit -f` sets it) ends by that signal and removes its temporary file: an existing
// output keeps its content.
TEST(end_to_end_test, an_interrupted_run_leaves_no_temporary_file) {
    namespace fs = std::filesystem;
    if (testing_windows_program()) {
        GTEST_SKIP() << "file size limits and their signal are POSIX's own";
    }
    temp_folder dir;
    dir.write("wide.psd", flat_table(10, 2000, "1"));
    dir.write("list.txt", "wide.psd 1\n");
    dir.write("out.txt", "an earlier result\n");
    // The transcript (under 1 KB) fits; the output's 1,991 rows (48 KB) do not.
    const program_run run =
        run_program(dir.path(), "list.txt\nout.txt\n", {}, {}, run_setup{std::nullopt, 8192});
    EXPECT_EQ(run.signal, SIGXFSZ);
    EXPECT_EQ(dir.read("out.txt"), "an earlier result\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

// Names on the command line answer the prompts: the transcript is that of the same names
// typed, and nothing is read for an answered prompt. -b chooses the fatigue exponent.
TEST(end_to_end_test, command_line) {
    temp_folder dir;
    dir.write("a.psd", flat_table(10, 20, "1"));
    dir.write("a20.psd", flat_table(20, 2000, "0.04"));
    dir.write("b20.psd", flat_table(20, 2000, "0.16"));
    dir.write("list.txt", "a.psd 1\n");
    dir.write("-list.txt", "a.psd 1\n");
    dir.write("mix.txt", "a20.psd 0.25\nb20.psd 0.75\n");
    const std::string a_run = list_opened("list.txt") + file_opened("a.psd", "     1") +
                              rms_line("   3.317") + output_part("out.txt", "   3.317") +
                              press_any_key;
    const std::string a_rows = rows(10, 20, "        1");
    const std::string mix = list_opened("mix.txt") + file_opened("a20.psd", "  0.25") +
                            rms_line("   8.902") + file_opened("b20.psd", "  0.75") +
                            rms_line("    17.8");
    const std::vector<scenario> scenarios = {
        also_as_process({"both names: nothing is read",
                         {},
                         "ignored.txt\nignored.txt\n",
                         a_run,
                         0,
                         a_rows,
                         {"list.txt", "out.txt"}}),
        {"the list's name only: the output's is typed",
         {},
         "out.txt\n",
         a_run,
         0,
         a_rows,
         {"list.txt"}},
        also_as_process({"-- ends the options: a name that starts with '-'",
                         {},
                         "",
                         list_opened("-list.txt") + file_opened("a.psd", "     1") +
                             rms_line("   3.317") + output_part("out.txt", "   3.317") +
                             press_any_key,
                         0,
                         a_rows,
                         {"--", "-list.txt", "out.txt"}}),
        {"-b 4 given is the default to the last bit",
         {},
         "",
         a_run,
         0,
         a_rows,
         {"-b", "4", "list.txt", "out.txt"}},
        {"--fatigue-exponent 4.0 after the names",
         {},
         "",
         a_run,
         0,
         a_rows,
         {"list.txt", "out.txt", "--fatigue-exponent=4.0"}},
        // (0.25 * 0.04^4 + 0.75 * 0.16^4)^(1/4) = 0.148945; rms sqrt(1981 * 0.148945).
        {"b = 8 on two flat tables",
         {},
         "",
         mix +
             output_part("out.txt", "   17.18",
                         "\n fatigue exponent b = 8: psd_eq = (sum of ratio x "
                         "PSD^(b/2))^(2/b) \n") +
             press_any_key,
         0,
         rows(20, 2000, "  0.14895"),
         {"mix.txt", "out.txt", "-b", "8"}},
        {"b = 4 on the same tables, for comparison",
         {},
         "",
         mix + output_part("out.txt", "   16.65") + press_any_key,
         0,
         rows(20, 2000, "     0.14"),
         {"mix.txt", "out.txt"}},
    };
    check_scenarios(dir, scenarios);

    // Usage errors: a line and the synopsis on standard error, status 2, nothing read or
    // written.
    const std::string synopsis =
        "Usage: corvadel [-b B] [--band last|all] [--report FILE] [--breakpoints FILE "
        "[--tolerance DB | --max-breakpoints N]] [--damage FILE [--q Q]] [--html FILE] [--svg "
        "FILE] "
        "[--title TEXT] [--units NAME] [-h | --help] [--version] "
        "[--] [LIST [OUTPUT]]\n";
    struct usage_error {
        std::vector<std::string> args;
        std::string message;
    };
    const usage_error errors[] = {
        {{"-x"}, "unknown option '-x'"},
        {{"--frequency=3"}, "unknown option '--frequency=3'"},
        {{"--fatigue"}, "option '--fatigue' needs a value"},  // long options may be shortened
        {{"list.txt", "-b"}, "option '-b' needs a value"},
        {{"--fatigue-exponent"}, "option '--fatigue-exponent' needs a value"},
        {{"-b", "0", "list.txt", "out.txt"},
         "the fatigue exponent must be a number from 1 to 100, not '0'"},
        {{"-b", "nan", "list.txt", "out.txt"},
         "the fatigue exponent must be a number from 1 to 100, not 'nan'"},
        {{"--fatigue-exponent=-3", "list.txt", "out.txt"},
         "the fatigue exponent must be a number from 1 to 100, not '-3'"},
        {{"-b", "8x", "list.txt", "out.txt"},
         "the fatigue exponent must be a number from 1 to 100, not '8x'"},
        {{"-b", "0.5", "list.txt", "out.txt"},
         "the fatigue exponent must be a number from 1 to 100, not '0.5'"},
        {{"-b", "0.99999", "list.txt", "out.txt"},
         "the fatigue exponent must be a number from 1 to 100, not '0.99999'"},
        {{"-b", "100.00001", "list.txt", "out.txt"},
         "the fatigue exponent must be a number from 1 to 100, not '100.00001'"},
        {{"-b400", "list.txt", "out.txt"},
         "the fatigue exponent must be a number from 1 to 100, not '400'"},
        {{"--fatigue-exponent", "inf", "list.txt", "out.txt"},
         "the fatigue exponent must be a number from 1 to 100, not 'inf'"},
        {{"list.txt", "out.txt", "third"}, "one name too many: 'third'"},
        {{"--band", "first", "l", "o"}, "--band takes 'last' or 'all', not 'first'"},
        {{"--tolerance", "1", "l", "o"}, "--tolerance needs --breakpoints FILE"},
        {{"--max-breakpoints=5", "l", "o"}, "--max-breakpoints needs --breakpoints FILE"},
        {{"--breakpoints", "b", "--tolerance", "1", "--max-breakpoints", "5", "l", "o"},
         "--tolerance and --max-breakpoints exclude each other: the count chooses the "
         "tolerance"},
        {{"--breakpoints", "b", "--tolerance", "0", "l", "o"},
         "the tolerance must be a number of decibels greater than 0 and at most 20, not '0'"},
        {{"--breakpoints", "b", "--max-breakpoints", "1", "l", "o"},
         "the breakpoint count must be a whole number from 2 to 2001, not '1'"},
        {{"--breakpoints", "b", "--max-breakpoints", "2.5", "l", "o"},
         "the breakpoint count must be a whole number from 2 to 2001, not '2.5'"},
        {{"--damage", "d", "--q", "0.5", "l", "o"},
         "the quality factor Q must be a number from 1 to 1000, not '0.5'"},
        {{"--q", "10", "l", "o"}, "--q needs --damage FILE"},
        {{"--title", "T", "l", "o"}, "--title needs --html FILE or --svg FILE"},
        {{"--units=g", "--report", "r", "l", "o"}, "--units needs --html FILE or --svg FILE"},
        {{"l", "o", "--html"}, "option '--html' needs a value"},
    };
    for (const usage_error& e : errors) {
        SCOPED_TRACE(e.message);
        std::filesystem::remove(dir.path() / "out.txt");
        const program_run run = run_program(dir.path(), "list.txt\nout.txt\n", {}, e.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.transcript, "");
        EXPECT_EQ(run.errors, as_written("corvadel: " + e.message + "\n" + synopsis));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.txt"));
    }

    const program_run help = run_program(dir.path(), "", {}, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.transcript.starts_with(as_written(synopsis)));
    EXPECT_NE(help.transcript.find("(sum of ratio * PSD(f)^(b/2))^(2/b)"), std::string::npos);
    EXPECT_NE(help.transcript.find(
                  as_written("Exit status:\n"
                             "  0  the equivalent PSD is written, and no warning was printed\n"
                             "  3  the equivalent PSD is written, but a warning was printed")),
              std::string::npos);
    EXPECT_NE(help.transcript.find("a number from 1 to 100"), std::string::npos);
    const program_run version = run_program(dir.path(), "", {}, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.transcript, as_written("corvadel 1.1\n"));
}

// The ends of the fatigue exponents -b accepts give every row, finite and positive, also
// where the powers leave the range of the doubles (1e-7 to the power 50): each
// frequency's terms are scaled before the powers are taken.
TEST(end_to_end_test, extreme_fatigue_exponents_give_every_row) {
    temp_folder dir;
    dir.write("a.psd", flat_table(20, 2000, "0.001"));
    dir.write("b.psd", flat_table(20, 2000, "0.001"));
    dir.write("low_a.psd", flat_table(20, 2000, "1e-7"));
    dir.write("low_b.psd", flat_table(20, 2000, "1e-7"));
    dir.write("list.txt", "a.psd 0.25\nb.psd 0.75\n");
    dir.write("low.txt", "low_a.psd 0.25\nlow_b.psd 0.75\n");
    auto exponent = [](const std::string& b) {
        return "\n fatigue exponent b = " + b + ": psd_eq = (sum of ratio x PSD^(b/2))^(2/b) \n";
    };
    // Equal tables whose ratios add up to 1 give the table back, whatever b is.
    const std::string tables = list_opened("list.txt") + file_opened("a.psd", "  0.25") +
                               rms_line("   1.407") + file_opened("b.psd", "  0.75") +
                               rms_line("   1.407");
    const std::string low = list_opened("low.txt") + file_opened("low_a.psd", "  0.25") +
                            rms_line(" 0.01407") + file_opened("low_b.psd", "  0.75") +
                            rms_line(" 0.01407");
    const std::vector<scenario> scenarios = {
        {"b = 1 on tables of 0.001",
         {},
         "",
         tables + output_part("out.txt", "   1.407", exponent("1")) + press_any_key,
         0,
         rows(20, 2000, "    0.001"),
         {"-b", "1", "list.txt", "out.txt"}},
        {"b = 100 on tables of 0.001",
         {},
         "",
         tables + output_part("out.txt", "   1.407", exponent("100")) + press_any_key,
         0,
         rows(20, 2000, "    0.001"),
         {"-b", "100", "list.txt", "out.txt"}},
        // (1e-7)^50 = 1e-350 is below the smallest double.
        {"b = 100 on tables of 1e-7",
         {},
         "",
         low + output_part("out.txt", " 0.01407", exponent("100")) + press_any_key,
         0,
         rows(20, 2000, "   1e-007"),
         {"-b", "100", "low.txt", "out.txt"}},
    };
    check_scenarios(dir, scenarios);
}

}  // namespace corvadel

namespace corvadel {

namespace {

std::string band_all(int first, int last) {
    return "\n band all: the equivalent PSD spans every table, " + std::to_string(first) + " to " +
           std::to_string(last) + " Hz \n";
}

std::string failed_to_write(const std::string& name) {
    return "\n Failed to write file: " + name + " \n";
}

}  // namespace

// --band all forms the result over the union of the tables' bands, each table 0 outside its
// own, says so before the output prompt, and warns only of what lies beyond 2,000 Hz.
TEST(end_to_end_test, band_all_spans_every_table) {
    temp_folder dir;
    dir.write("a.psd", flat_table(10, 20, "1"));
    dir.write("wide.psd", flat_table(10, 5000, "1"));
    dir.write("narrow.psd", flat_table(20, 500, "1"));
    const std::string wide = file_opened("wide.psd", "   0.5") + rms_line("   70.65");
    const std::string narrow = file_opened("narrow.psd", "   0.5") + rms_line("   21.93");
    const std::vector<scenario> scenarios = {
        // sqrt(0.5) = 0.70711 where one table has a value; rms sqrt(1510 * 0.70711 + 481).
        also_as_process(
            {"a narrow last table: rows over both bands, to 2,000 Hz",
             {{"list.txt", "wide.psd 0.5\nnarrow.psd 0.5\n"}},
             "",
             list_opened("list.txt") + wide + narrow +
                 output_part("out.txt", "   39.35",
                             beyond("wide.psd", 10, 2000) + band_all(10, 2000)) +
                 press_any_key,
             3,
             rows(10, 19, "  0.70711") + rows(20, 500, "        1") + rows(501, 2000, "  0.70711"),
             {"--band", "all", "list.txt", "out.txt"}}),
        // Both bands within the output: no warning. rms sqrt(490 * 0.70711 + 1).
        {"two bands that meet at 20 Hz, both within the output",
         {{"list.txt", "a.psd 0.5\nnarrow.psd 0.5\n"}},
         "",
         list_opened("list.txt") + file_opened("a.psd", "   0.5") + rms_line("   3.317") + narrow +
             output_part("out.txt", "   18.64", band_all(10, 500)) + press_any_key,
         0,
         rows(10, 19, "  0.70711") + rows(20, 20, "        1") + rows(21, 500, "  0.70711"),
         {"list.txt", "out.txt", "--band=all"}},
        // 0.5^(1/4) = 0.840896 where one table has a value; rms sqrt(490 * 0.840896 + 1).
        {"with b = 8: the exponent's line, then the band's",
         {{"list.txt", "a.psd 0.5\nnarrow.psd 0.5\n"}},
         "",
         list_opened("list.txt") + file_opened("a.psd", "   0.5") + rms_line("   3.317") + narrow +
             output_part("out.txt", "   20.32",
                         "\n fatigue exponent b = 8: psd_eq = (sum of ratio x PSD^(b/2))^(2/b) \n" +
                             band_all(10, 500)) +
             press_any_key,
         0,
         rows(10, 19, "   0.8409") + rows(20, 20, "        1") + rows(21, 500, "   0.8409"),
         {"-b", "8", "--band", "all", "list.txt", "out.txt"}},
        // The last table's band, as without --band: rms sqrt(1 + 480 * 0.70711).
        {"--band last: the last table's band, and a.psd reaches beyond it",
         {{"list.txt", "a.psd 0.5\nnarrow.psd 0.5\n"}},
         "",
         list_opened("list.txt") + file_opened("a.psd", "   0.5") + rms_line("   3.317") + narrow +
             output_part("out.txt", "   18.45", beyond("a.psd", 20, 500)) + press_any_key,
         3,
         rows(20, 20, "        1") + rows(21, 500, "  0.70711"),
         {"--band", "last", "list.txt", "out.txt"}},
    };
    check_scenarios(dir, scenarios);
}

// --breakpoints writes the equivalent PSD as breakpoints and shows them after PSDeq rms.
// On the examples (every value from the tables, b = 4):
//   20 Hz: sqrt(0.25 * 0.01^2 + 0.75 * 0.026^2) = sqrt(0.000532) = 0.02306512, up to 0.0230652;
//   50 Hz: NAVMAT rises as f from 20 to 80 Hz, 0.025: sqrt(0.25 * 0.025^2 + 0.75 * 0.16^2) =
//          0.13912674, up to 0.139127;
//   80 and 350 Hz: sqrt(0.25 * 0.04^2 + 0.75 * 0.16^2) = 0.14;
//   800 Hz: NAVMAT falls as 1/f from 350 Hz, 0.0175: sqrt(0.25 * 0.0175^2 + 0.75 * 0.16^2) =
//          0.13884006, up to 0.138841;
//   2000 Hz: sqrt(0.25 * 0.007^2 + 0.75 * 0.026^2) = 0.02278706, up to 0.0227871;
//   slope 20 to 50 Hz: 10 log10(0.13912674 / 0.02306512) / log2(2.5) = +5.90 dB/octave.
// The two corners of a trapezoid that is not flat on top need all six, at any tolerance
// from the largest excess (0.018 dB) on: at most 3 cannot be had, at most 6 is met.
TEST(end_to_end_test, breakpoint_specifications) {
    temp_folder dir;
    const std::string examples = lay_out_examples(dir);
    dir.write("low.psd", flat_table(20, 300, "0.01"));
    dir.write("high.psd", flat_table(400, 2000, "0.01"));
    dir.write("gap.txt", "low.psd 1\nhigh.psd 1\n");
    const std::string equivalent = source_file("tests/data/mission_equivalent.txt");
    const std::string six_points =
        "     Hz          PSD   dB/octave \n"
        "     20    0.0230652           - \n"
        "     50     0.139127       +5.90 \n"
        "     80         0.14       +0.04 \n"
        "    350         0.14       +0.00 \n"
        "    800     0.138841       -0.03 \n"
        "   2000    0.0227871       -5.94 \n"
        " largest excess over the equivalent PSD: 0.018 dB \n"
        " breakpoint rms=    13.2, +0.0 % over PSDeq rms \n";
    const std::string six_lines =
        "20\t0.0230652\n50\t0.139127\n80\t0.14\n350\t0.14\n800\t0.138841\n2000\t0.0227871\n";
    const std::string examples_out = output_part("out.txt", "    13.2");
    const std::vector<scenario> scenarios = {
        also_as_process({"the examples at 0.5 dB: six breakpoints",
                         {},
                         "",
                         examples + examples_out + "\n breakpoints (tolerance 0.5 dB): 6 \n" +
                             six_points + press_any_key,
                         0,
                         equivalent,
                         {"--breakpoints", "spec.psd", "mission.lst", "out.txt"},
                         {{"spec.psd", six_lines}}}),
        {"the examples with at most 6: the smallest tolerance that gives them",
         {},
         "",
         examples + examples_out +
             "\n breakpoints (tolerance 0.02 dB, the smallest for at most 6): 6 \n" + six_points +
             press_any_key,
         0,
         equivalent,
         {"--breakpoints", "spec.psd", "--max-breakpoints", "6", "mission.lst", "out.txt"},
         {{"spec.psd", six_lines}}},
        {"the examples with at most 3: the fewest any tolerance gives, and a warning",
         {},
         "",
         examples + examples_out +
             "\n breakpoints (tolerance 0.02 dB, the fewest any tolerance gives): 6 \n" +
             six_points +
             "\n warning: no tolerance gives at most 3 breakpoints: the fewest is 6, at tolerance "
             "0.02 dB \n" +
             press_any_key,
         3,
         equivalent,
         {"mission.lst", "out.txt", "--breakpoints=spec.psd", "--max-breakpoints=3"},
         {{"spec.psd", six_lines}}},
        // 281 + 1601 bins of 0.01: rms sqrt(18.82). The ratios add up to 2: a note, no warning.
        {"a gap between two tables with --band all: two runs of breakpoints, and a warning",
         {},
         "",
         list_opened("gap.txt") + file_opened("low.psd", "     1") + rms_line("   1.676") +
             file_opened("high.psd", "     1") + rms_line("   4.001") +
             output_part("out.txt", "   4.338", ratio_note("2") + band_all(20, 2000)) +
             "\n breakpoints (tolerance 0.5 dB): 4 \n"
             "     Hz          PSD   dB/octave \n"
             "     20         0.01           - \n"
             "    300         0.01       +0.00 \n"
             "        (no value from 301 to 399 Hz) \n"
             "    400         0.01           - \n"
             "   2000         0.01       +0.00 \n"
             " largest excess over the equivalent PSD: 0.000 dB \n"
             " breakpoint rms=   4.338, +0.0 % over PSDeq rms \n"
             "\n warning: the equivalent PSD has no value from 301 to 399 Hz: the breakpoints "
             "stop at 300 Hz and resume at 400 Hz \n" +
             press_any_key,
         3,
         rows(20, 300, "     0.01") + rows(400, 2000, "     0.01"),
         {"--band", "all", "--breakpoints", "spec.psd", "gap.txt", "out.txt"},
         {{"spec.psd", "20\t0.01\n300\t0.01\n400\t0.01\n2000\t0.01\n"}}},
    };
    check_scenarios(dir, scenarios);
}

// --damage compares the damage the equivalent PSD does with the mission's, per natural
// frequency, in the transcript's summary and in its file (held against the report by
// check_scenarios). One flat table with ratio 1 is its own equivalent: a ratio of exactly 1
// everywhere, named at the band's first f0, for any Q and b, and for its breakpoints too.
TEST(end_to_end_test, damage_checks) {
    temp_folder dir;
    const std::string examples = lay_out_examples(dir);
    dir.write("a.psd", flat_table(10, 20, "1"));
    dir.write("wide.psd", flat_table(10, 5000, "1"));
    dir.write("one.txt", "a.psd 1\n");
    dir.write("wide.txt", "wide.psd 1\n");
    const std::string one =
        list_opened("one.txt") + file_opened("a.psd", "     1") + rms_line("   3.317");
    auto ratio_of_one = [](const std::string& tested, const std::string& q_b) {
        return "\n damage ratio " + tested + " / mission (" + q_b +
               "): least 1 at 10 Hz, greatest 1 at 10 Hz \n";
    };
    const std::vector<scenario> scenarios = {
        also_as_process({"the examples: the summary",
                         {},
                         "",
                         examples + output_part("out.txt", "    13.2") +
                             "\n damage ratio equivalent / mission (Q = 10, b = 4): least 1 at "
                             "163 Hz, greatest 1.001 at 20 Hz \n" +
                             press_any_key,
                         0,
                         source_file("tests/data/mission_equivalent.txt"),
                         {"--damage", "damage.txt", "mission.lst", "out.txt"}}),
        {"one flat table, ratio 1: a ratio of 1",
         {},
         "",
         one + output_part("out.txt", "   3.317") + ratio_of_one("equivalent", "Q = 10, b = 4") +
             press_any_key,
         0,
         rows(10, 20, "        1"),
         {"--damage", "damage.txt", "one.txt", "out.txt"}},
        {"the same with b = 8, Q = 25 and breakpoints: two ratios of 1",
         {},
         "",
         one +
             output_part(
                 "out.txt", "   3.317",
                 "\n fatigue exponent b = 8: psd_eq = (sum of ratio x PSD^(b/2))^(2/b) \n") +
             "\n breakpoints (tolerance 0.5 dB): 2 \n"
             "     Hz          PSD   dB/octave \n"
             "     10            1           - \n"
             "     20            1       +0.00 \n"
             " largest excess over the equivalent PSD: 0.000 dB \n"
             " breakpoint rms=   3.317, +0.0 % over PSDeq rms \n" +
             ratio_of_one("equivalent", "Q = 25, b = 8") +
             ratio_of_one("breakpoints", "Q = 25, b = 8") + press_any_key,
         0,
         rows(10, 20, "        1"),
         {"-b", "8", "--q", "25", "--damage", "damage.txt", "--breakpoints", "spec.psd", "one.txt",
          "out.txt"},
         {{"spec.psd", "10\t1\n20\t1\n"}}},
        // 3,000 of the table's 4,991 bins lie above 2,000 Hz: 60.11 %.
        {"a table beyond 2,000 Hz: the share of the mission left out",
         {},
         "",
         list_opened("wide.txt") + file_opened("wide.psd", "     1") + rms_line("   70.65") +
             output_part("out.txt", "   44.62", beyond("wide.psd", 10, 2000)) +
             "\n damage ratio equivalent / mission (Q = 10, b = 4): least 0.2821 at 2000 Hz, "
             "greatest 0.9999 at 11 Hz \n"
             " outside 10 to 2000 Hz: 60.11 % of the mission's mean square, not in the test \n" +
             press_any_key,
         3,
         rows(10, 2000, "        1"),
         {"--damage", "damage.txt", "wide.txt", "out.txt"}},
    };
    check_scenarios(dir, scenarios);
}

// A breakpoint, damage or report file that cannot be written fails the run after the
// result is written; the output stays.
TEST(end_to_end_test, extra_files_that_cannot_be_written) {
    temp_folder dir;
    std::filesystem::create_directory(dir.path() / "folder");
    dir.write("a.psd", flat_table(10, 20, "1"));
    dir.write("list.txt", "a.psd 1\n");
    const std::string a_run = list_opened("list.txt") + file_opened("a.psd", "     1") +
                              rms_line("   3.317") + output_part("out.txt", "   3.317");
    const std::string fit =
        "\n breakpoints (tolerance 0.5 dB): 2 \n"
        "     Hz          PSD   dB/octave \n"
        "     10            1           - \n"
        "     20            1       +0.00 \n"
        " largest excess over the equivalent PSD: 0.000 dB \n"
        " breakpoint rms=   3.317, +0.0 % over PSDeq rms \n";
    const std::string damage =
        "\n damage ratio equivalent / mission (Q = 10, b = 4): least 1 at 10 Hz, greatest 1 at "
        "10 Hz \n";
    auto taken = [](const std::string& name) {
        return "\n Failed to write file: " + name + ": this run has read or written that file \n";
    };
    const std::vector<scenario> scenarios = {
        also_as_process({"a breakpoint file that is a folder",
                         {},
                         "",
                         a_run + fit + failed_to_write("folder") + press_any_key,
                         1,
                         rows(10, 20, "        1"),
                         {"--breakpoints", "folder", "list.txt", "out.txt"}}),
        {"a damage file in a folder that does not exist",
         {},
         "",
         a_run + damage + failed_to_write("no/such/damage.txt") + press_any_key,
         1,
         rows(10, 20, "        1"),
         {"--damage", "no/such/damage.txt", "list.txt", "out.txt"}},
        {"both: each said, the damage still checked",
         {},
         "",
         a_run + fit + failed_to_write("folder") + damage +
             "\n damage ratio breakpoints / mission (Q = 10, b = 4): least 1 at 10 Hz, greatest 1 "
             "at 10 Hz \n" +
             failed_to_write("folder") + press_any_key,
         1,
         rows(10, 20, "        1"),
         {"--breakpoints", "folder", "--damage", "folder", "list.txt", "out.txt"}},
        // A file beside a written output does not take back the key wait: the result is
        // there to be read.
        {"a report in a folder that does not exist",
         {},
         "",
         a_run + failed_to_write("no/such/report.json") + press_any_key,
         1,
         rows(10, 20, "        1"),
         {"--report", "no/such/report.json", "list.txt", "out.txt"}},
        {"an input named as the breakpoint file: refused, and left as it was",
         {},
         "",
         a_run + fit + taken("a.psd") + press_any_key,
         1,
         rows(10, 20, "        1"),
         {"--breakpoints", "a.psd", "list.txt", "out.txt"}},
        {"the output named as the damage file: refused, the output kept",
         {},
         "",
         a_run + damage + taken("out.txt") + press_any_key,
         1,
         rows(10, 20, "        1"),
         {"--damage", "out.txt", "list.txt", "out.txt"}},
        {"one name for the breakpoints and the report: the report refused",
         {},
         "",
         a_run + fit + taken("spec.psd") + press_any_key,
         1,
         rows(10, 20, "        1"),
         {"--breakpoints", "spec.psd", "--report", "spec.psd", "list.txt", "out.txt"},
         {{"spec.psd", "10\t1\n20\t1\n"}}},
    };
    check_scenarios(dir, scenarios);
    EXPECT_EQ(dir.read("a.psd"), flat_table(10, 20, "1"));
}

}  // namespace corvadel

namespace corvadel {

// Names that never end (/dev/zero as the list or as standard input) and names beyond the
// longest path any file system takes are read no further than 1 MiB: the open failure of
// their place, with the name's first 64 bytes and "...". A table that is /dev/zero has
// no points.
TEST(end_to_end_test, endless_and_overlong_names_and_tables) {
    temp_folder dir;
    dir.write("a.psd", flat_table(10, 20, "1"));
    const std::string longest(1 << 20, 'n');
    const std::string too_long = longest + "x";
    const std::string shown = std::string(64, 'n') + "...";
    const std::string a_ok = file_opened("a.psd", "     1") + rms_line("   3.317");
    auto list = [](std::string text) {
        return std::vector<std::pair<std::string, std::string>>{{"list.txt", std::move(text)}};
    };
    const std::vector<scenario> scenarios = {
        {"/dev/zero as the list", list(""), "/dev/zero\nout.txt\n",
         list_opened("/dev/zero") + "\n Failed to open file: ... \n" + press_any_key, 1},
        {"/dev/zero as a table", list("a.psd 1\n/dev/zero 1\n"), "list.txt\nout.txt\n",
         list_opened("list.txt") + a_ok + file_opened("/dev/zero", "     1") +
             warning_not_a_number("/dev/zero", 1) + rms_line("       0") +
             rms_error("/dev/zero", "below 1e-10"),
         1},
        {"a list name too long", list(""), too_long + "\nout.txt\n",
         " Failed to open file: \n " + shown + " \n", 1},
        {"the longest list name", list(""), longest + "\nout.txt\n",
         " Failed to open file: \n " + longest + " \n", 1},
        {"a table name too long", list("a.psd 1\n" + too_long + " 1\n"), "list.txt\nout.txt\n",
         list_opened("list.txt") + a_ok + "\n Failed to open file: " + shown + " \n" +
             press_any_key,
         1},
        {"an output name too long", list("a.psd 1\n"), "list.txt\n" + too_long + "\n",
         list_opened("list.txt") + a_ok +
             "\n\n\n\n Enter the name of the output file. \n Failed to open file: \n " + shown +
             " \n",
         1},
    };
    check_scenarios(dir, scenarios);
    const program_run endless_input = run_program_from(dir.path(), "/dev/zero");
    EXPECT_EQ(endless_input.transcript, as_written(banner + " Failed to open file: \n ... \n"));
    EXPECT_EQ(endless_input.status, 1);
}

}  // namespace corvadel
