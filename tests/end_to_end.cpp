// The end-to-end runner: scenario rows run in-process and as a process, their reports
// held against their transcripts and files.
#include "tests/end_to_end.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string_view>

#include "app/options.hpp"
#include "app/run.hpp"
#include "core/report.hpp"
#include "core/version.hpp"

namespace corvadel {

// The text the program prints before it reads the list name; every in-process and process
// transcript is expected to begin with it, followed by the row's tail.
const std::string banner =
    std::string("\n\n corvadel  ver ") + program_version + " \n May 20, 2008\n" +
    " by the corvadel developers, corvadel-dev@example.org \n"
    "\n This program calculates an equivalent PSD from a series of \n individual PSD functions. \n"
    "\n An input file is required with the following format: \n"
    "\n psd_filename_1\ttime_ratio_1 "
    "\n psd_filename_2\ttime_ratio_2 "
    "\n psd_filename_n\ttime_ratio_n \n"
    "\n The time ratio is the individual psd time divided by the \n desired equivalent time. \n"
    "\n\n Enter the input filename \n";

const std::string press_any_key = "\n Press any key to exit.\n\n";

// Each builder below rebuilds one piece of the program's transcript character for character,
// leading and trailing blanks included, so scenario rows can assemble their expected tails from
// them.
std::string list_opened(const std::string& name) {
    return " Opened File: \n " + name + " \n\n";
}

std::string file_opened(const std::string& name, const std::string& ratio) {
    return "\n File: " + name + " opened. " + ratio + "\n";
}

std::string no_ratio(const std::string& name) {
    return "\n warning: no time ratio for " + name + ": it counts as 0 \n";
}

// first and last are the bounds of the output range, in whole Hz, printed as plain integers.
std::string beyond(const std::string& name, int first, int last) {
    return "\n warning: " + name + " reaches beyond " + std::to_string(first) + " to " +
           std::to_string(last) + " Hz, the range of the output \n";
}

std::string ar_error(const std::string& name, int line) {
    return "\n ar error \n " + name + " line " + std::to_string(line) +
           ": amplitude missing or not greater than 0 \n";
}

std::string split_point(const std::string& name, int line) {
    return " " + name + " line " + std::to_string(line) +
           ": no amplitude on the line of this frequency \n";
}

std::string split_warning(const std::string& name, int line) {
    // Reuses split_point's text: its leading blank becomes the blank after "warning:".
    return "\n warning:" + split_point(name, line);
}

// value is passed as text, so the frequency appears exactly as the row spells it.
std::string frequency_error(const std::string& value, const std::string& name, int line) {
    return "\n frequency error: " + value + " Hz is out of range \n " + name + " line " +
           std::to_string(line) + ": frequencies must lie above -1 Hz and below 200000 Hz \n";
}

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

std::string over_mission(int first, int last, const std::string& db, int at) {
    return "\n warning: from " + std::to_string(first) + " to " + std::to_string(last) +
           " Hz the equivalent PSD lies up to " + db +
           " dB above the highest table of the mission (at " + std::to_string(at) +
           " Hz), more than 3 dB: there the test is more severe than any environment of the "
           "mission \n";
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

// The warnings block sits between a single line break and three more, then comes the output prompt
// with its file name, then the PSDeq rms line.
std::string output_part(const std::string& out_name, const std::string& psd_eq_rms,
                        const std::string& warnings) {
    return "\n" + warnings + "\n\n\n Enter the name of the output file. \n Opened File: \n " +
           out_name + " \n\n\n PSDeq rms=" + psd_eq_rms + " \n";
}

// One line per whole Hz from first to last inclusive, with the frequency right-aligned in nine
// columns; for example, k = 20 gives a blank, seven blanks, "20", then " \t value \n". If first
// exceeds last the result is empty.
std::string rows(int first, int last, const std::string& value) {
    std::string text;
    for (int k = first; k <= last; ++k) {
        std::string f = std::to_string(k);
        text += " " + std::string(9 - f.size(), ' ') + f + " \t " + value + " \n";
    }
    return text;
}

std::string flat_table(int first, int last, const std::string& value, const char* end) {
    std::string text;
    // Steps by 10 Hz when the span exceeds 20 Hz and by 1 Hz otherwise. For example, 20 to 45
    // gives 20, 30 and 40, and the line after the loop adds 45; 20 to 2000 lands on 2000 inside
    // the loop, so that point appears twice.
    for (int f = first; f <= last; f += (last - first > 20 ? 10 : 1)) {
        text += std::to_string(f) + "\t" + value + end;
    }
    text += std::to_string(last) + "\t" + value + end;  // repeated last point: same value
    return text;
}

// Runs the program as a process in dir, typing typed, and compares the transcript with the
// expected text in the form the program writes it.
void check_run(const temp_folder& dir, const std::string& typed, const std::string& transcript,
               int status) {
    const program_run run = run_program(dir.path(), typed);
    EXPECT_EQ(run.transcript, as_written(transcript));
    EXPECT_EQ(run.status, status);
}

std::string source_file(const std::string& relative) {
    // Read in binary so the line ends stay exactly as stored in the source tree; if the file
    // cannot be opened, the result is empty.
    std::ifstream in(std::filesystem::path(CORVADEL_SOURCE_DIR) / relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Copies the two example PSD files and their list into dir. Returns the transcript lines the
// program prints while opening them: the list, then each file with its time ratio (0.25 and 0.75)
// and its rms.
std::string lay_out_examples(const temp_folder& dir) {
    for (const char* name : {"navmat_p9492.psd", "qualification.psd", "mission.lst"}) {
        dir.write(name, source_file(std::string("examples/") + name));
    }
    return list_opened("mission.lst") + file_opened("navmat_p9492.psd", "  0.25") +
           rms_line("   6.059") + file_opened("qualification.psd", "  0.75") + rms_line("   14.14");
}

// The breakpoint table lines expected for the example mission; the first slope, +5.90, follows
// from 10·log10(0.139127/0.0230652)/log2(50/20) ≈ 7.805/1.322.
const std::string examples_six_points =
    "     Hz          PSD   dB/octave \n"
    "     20    0.0230652           - \n"
    "     50     0.139127       +5.90 \n"
    "     80         0.14       +0.04 \n"
    "    350         0.14       +0.00 \n"
    "    800     0.138841       -0.03 \n"
    "   2000    0.0227871       -5.94 \n"
    " largest excess over the equivalent PSD: 0.018 dB \n"
    " breakpoint rms=    13.2, +0.0 % over PSDeq rms \n";

// The breakpoint file expected for the same fit: one "Hz\tPSD" line per point, with LF line ends.
const std::string examples_six_lines =
    "20\t0.0230652\n50\t0.139127\n80\t0.14\n350\t0.14\n800\t0.138841\n2000\t0.0227871\n";

std::string band_all(int first, int last) {
    return "\n band all: the equivalent PSD spans every table, " + std::to_string(first) + " to " +
           std::to_string(last) + " Hz \n";
}

std::string failed_to_write(const std::string& name) {
    return "\n Failed to write file: " + name + " \n";
}

std::string output_prompt_then(const std::string& text) {
    return "\n\n\n\n Enter the name of the output file. \n" + text;
}

// Takes the row by value and returns the changed copy, so the caller's table stays as written.
scenario also_as_process(scenario row) {
    row.where = run_as::core_and_program;
    return row;
}

namespace {

// Only these two statuses mean the run wrote its result, and only such rows are held against a
// report.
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
    // The error_code overload keeps the destructor from throwing; if the old folder is gone, the
    // current folder simply stays where it is. Copying is deleted so that the folder is restored
    // exactly once.
    ~current_folder() {
        std::error_code ignored;
        std::filesystem::current_path(saved_, ignored);
    }

  private:
    std::filesystem::path saved_;
};

// Everything an in-process run leaves: the collected transcript, the dialogue's result and the
// parsed options, which the report is later built from.
struct dialogue_run {
    std::string transcript;
    run_result result;
    options given;
};

// The program's dialogue in this process, in folder, on args as the command line and typed
// as standard input; the transcript as the sink receives it.
dialogue_run run_in_process(run_state& state, const std::filesystem::path& folder,
                            const std::string& typed, const std::vector<std::string>& args) {
    // The program name goes first, as in main's argv. argv points into words' buffers, so words
    // must stay alive and unchanged until parse_options returns.
    std::vector<std::string> words = {"corvadel"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // The trailing null pointer mirrors the argv that main receives.
    argv.push_back(nullptr);
    const parsed_options parsed = parse_options(static_cast<int>(words.size()), argv.data());
    // Every row's arguments are expected to parse; a parse error fails the test but the run still
    // goes ahead with whatever was parsed.
    EXPECT_EQ(parsed.error, "");
    dialogue_run run;
    run.given = parsed.given;
    memory_source typed_bytes(typed);
    // Declared after typed_bytes and run, so it is destroyed first and the folder is restored
    // before the function returns; relative names in the dialogue resolve inside folder.
    const current_folder here(folder);
    // The sink appends each piece as it arrives, so the transcript keeps the exact order of the
    // program's output.
    run.result = run_dialogue(state, parsed.given, typed_bytes,
                              [&run](std::string_view text) { run.transcript += text; });
    return run;
}

// text as the program under test wrote it, with its line ends back to "\n".
std::string read_as_lf(const std::string& text) {
    // Only output of the Windows program is converted; any other text is returned unchanged.
    if (!testing_windows_program()) {
        return text;
    }
    std::string lf;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops a '\r' only when a '\n' follows it, so "a\r\nb\r" becomes "a\nb\r" and a lone
        // carriage return survives.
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
        // Pads the exponent to three digits: "1e-07" has 'e' at index 1 and four characters from
        // there, so one '0' goes in after the sign, giving "1e-007". Exponents that already have
        // three digits are left alone.
        if (e != std::string::npos && text.size() - e < 5) {
            text.insert(e + 2, 5 - (text.size() - e), '0');
        }
    }
    const std::size_t w = static_cast<std::size_t>(width);
    // Pads on the left to width and never cuts longer text.
    return std::string(text.size() < w ? w - text.size() : 0, ' ') + text;
}

// printf's "%+.<decimals>f", but a figure that rounds to zero is "+0.00" whatever its sign.
std::string signed_fixed(double value, int decimals) {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%+.*f", decimals, value);
    std::string text = buffer;
    // A result made only of '-', '0' and '.' rounded to zero: -0.001 at two decimals prints
    // "-0.00", and its sign becomes '+'.
    if (text.find_first_not_of("-0.") == std::string::npos) {
        text.front() = '+';
    }
    return text;
}

std::string right_aligned(const std::string& text, std::size_t width) {
    return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

// An envelope's width as the breakpoint table names it: a fraction a test lab uses, or
// the number of octaves.
std::string envelope_text(double octaves) {
    // Uses exact equality with 1.0/n, so only widths computed the same way get a fraction. Any
    // other width prints with %.6g; for example, 0.5 gives "0.5".
    for (const int n : {3, 6, 12, 24}) {
        if (octaves == 1.0 / n) {
            return "1/" + std::to_string(n);
        }
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6g", octaves);
    return buffer;
}

// The lines of text that start with " <word>", without the blank before and after them.
std::set<std::string> lines_starting(std::string_view text, std::string_view word) {
    std::set<std::string> found;
    for (std::size_t at = 0; at < text.size();) {
        // A last line without '\n' runs to the end of text; stepping past end then ends the loop.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        // A line must be a single blank followed by word, so " warning: x " gives "warning: x",
        // while a line with two leading blanks does not match. Since the result is a set,
        // identical lines count once.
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

// The transcript's breakpoint table (after) and the breakpoint file in folder, against the
// report's fit: the points in order with their slopes worked out from the report's values,
// gaps where the equivalent PSD has no value between two points, each PSD as written
// reading back on or above the fitted value and less than 1e-5 above it.
void check_breakpoints_against_report(const nlohmann::json& report, const std::string& after,
                                      const std::filesystem::path& folder) {
    const nlohmann::json& bp = report["breakpoints"];
    const nlohmann::json& points = bp["points"];
    // The frequencies where the equivalent PSD has a value; used below to tell a slope from a gap
    // between two points.
    std::set<int> valued;
    for (const nlohmann::json& pair : report["result"]["psd_eq"]) {
        valued.insert(pair[0].get<int>());
    }
    std::ifstream in(folder / bp["file"].get<std::string>(), std::ios::binary);
    std::ostringstream file_text;
    file_text << in.rdbuf();
    // The breakpoint file is read back with LF line ends so that getline yields clean "Hz\tPSD"
    // lines.
    std::istringstream file(read_as_lf(file_text.str()));
    std::string how = "tolerance " + printed(bp["tolerance_db"], 1, 6) + " dB";
    // With a breakpoint limit, the heading says whether the limit was met or the fewest points
    // were taken instead.
    if (report["options"].contains("max_breakpoints")) {
        how += bp["met"].get<bool>()
                   ? ", the smallest for at most " +
                         std::to_string(report["options"]["max_breakpoints"].get<int>())
                   : std::string(", the fewest any tolerance gives");
    }
    const bool free_fit = bp.contains("fit") && bp["fit"] == "free";
    const bool enveloped = free_fit && !bp["envelope_octaves"].is_null();
    if (free_fit) {
        how = "free fit, " + how;
        if (enveloped) {
            how += ", envelope " + envelope_text(bp["envelope_octaves"].get<double>()) + " octave";
        }
        if (!bp["max_slope_db_per_octave"].is_null()) {
            how += ", slope limit " + printed(bp["max_slope_db_per_octave"], 1, 6) + " dB/octave";
        }
    }
    // The heading gives the number of points, followed by the column titles.
    std::string table = "\n breakpoints (" + how + "): " + std::to_string(points.size()) +
                        " \n     Hz          PSD   dB/octave \n";
    for (std::size_t i = 0; i < points.size(); ++i) {
        const int hz = points[i][0].get<int>();
        const double psd = points[i][1].get<double>();
        std::string line;
        // Each point must have its own file line, in order, with the frequency written as an
        // integer before a tab.
        ASSERT_TRUE(std::getline(file, line)) << "the file ends before " << hz << " Hz";
        const std::size_t tab = line.find('\t');
        ASSERT_EQ(line.substr(0, tab), std::to_string(hz));
        const std::string psd_text = line.substr(tab + 1);
        const double read_back = std::strtod(psd_text.c_str(), nullptr);
        // The written PSD may lie below the fitted value only by rounding (1e-12 relative), and
        // above it by less than 1e-5 relative.
        EXPECT_GE(read_back, psd * (1 - 1e-12)) << psd_text;
        EXPECT_LT(read_back, psd * (1 + 1e-5)) << psd_text;
        std::string slope = "-";
        if (i > 0) {
            const int before = points[i - 1][0].get<int>();
            // The two bounds differ only if some valued frequency lies in [before+1, hz). In that
            // case the slope is dB per octave between the two points; otherwise the table shows a
            // gap line in place of a slope.
            if (valued.lower_bound(before + 1) != valued.lower_bound(hz)) {
                slope = signed_fixed(10 * std::log10(psd / points[i - 1][1].get<double>()) /
                                         std::log2(static_cast<double>(hz) / before),
                                     2);
            } else {
                table += "        (no value from " + std::to_string(before + 1) + " to " +
                         std::to_string(hz - 1) + " Hz) \n";
            }
        }
        // Frequency right-aligned in 6 columns, the PSD exactly as the file wrote it in 13, and
        // the slope in 12.
        table += " " + right_aligned(std::to_string(hz), 6) + right_aligned(psd_text, 13) +
                 right_aligned(slope, 12) + " \n";
    }
    std::string rest;
    // The file must hold no lines beyond the points.
    EXPECT_FALSE(std::getline(file, rest)) << "more lines than points: " << rest;
    char figures[200];
    // An enveloped free fit reports its excess over the enveloped PSD before the excess over the
    // equivalent PSD.
    if (enveloped) {
        std::snprintf(figures, sizeof figures, " largest excess over the enveloped PSD: %.3f dB \n",
                      bp["max_excess_fitted_db"].get<double>());
        table += figures;
    }
    std::snprintf(figures, sizeof figures, " largest excess over the equivalent PSD: %.3f dB \n",
                  bp["max_excess_db"].get<double>());
    table += figures;
    if (free_fit && !bp["beyond_tolerance"].empty()) {
        std::string ranges;
        for (const nlohmann::json& r : bp["beyond_tolerance"]) {
            const int first = r[0].get<int>();
            const int last = r[1].get<int>();
            // A range of a single frequency prints once; for example, [[30,30],[100,120]] gives
            // "30 Hz, 100 to 120 Hz".
            ranges += (ranges.empty() ? "" : ", ") + std::to_string(first) +
                      (first == last ? "" : " to " + std::to_string(last)) + " Hz";
        }
        std::snprintf(figures, sizeof figures, "; largest excess %.3f dB \n",
                      bp["max_excess_beyond_db"].get<double>());
        table += " slope limit: beyond the tolerance from " + ranges + figures;
    }
    // The breakpoint rms prints eight wide with four significant digits; the excess prints signed
    // with one decimal, so zero shows as "+0.0".
    table += " breakpoint rms=" + printed(bp["rms"], 8, 4) + ", " +
             signed_fixed(bp["rms_excess_percent"].get<double>(), 1) + " % over PSDeq rms \n";
    // The whole table must appear as one unbroken piece of the text after PSDeq rms.
    EXPECT_NE(after.find(table), std::string::npos) << "expected\n" << table << "in\n" << after;
}

// A number of the report: a JSON number, or one of the strings "nan", "inf", "-inf".
double report_number(const nlohmann::json& value) {
    if (value.is_number()) {
        return value.get<double>();
    }
    const std::string text = value.get<std::string>();
    // Any string other than "inf" or "-inf" reads as NaN.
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
    // With no number at all, the line says there was nothing to compare; that return also
    // guarantees that both scans below find a match.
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
    // The first row at or below the tie bound wins. For ratios {2.0, 1.0000000001, 1.0}, the least
    // is 1.0 and the bound is 1.000000001, so row 1's f0 is named. A NaN fails the comparison and
    // is passed over.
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

// The summary line the report's extremes give ({"least": [f0, ratio], "greatest": [f0,
// ratio]}, or null where no natural frequency was compared).
std::string damage_summary_from(const nlohmann::json& extremes, const std::string& tested,
                                const std::string& q, const std::string& b) {
    // Must give the same line as damage_summary_of for the same rows, which the caller checks.
    const std::string head =
        "\n damage ratio " + tested + " / mission (Q = " + q + ", b = " + b + "): ";
    if (extremes.is_null()) {
        return head + "no natural frequency to compare \n";
    }
    const nlohmann::json& least = extremes["least"];
    const nlohmann::json& greatest = extremes["greatest"];
    return head + "least " + printed(least[1], 1, 4) + " at " +
           std::to_string(least[0].get<int>()) + " Hz, greatest " + printed(greatest[1], 1, 4) +
           " at " + std::to_string(greatest[0].get<int>()) + " Hz \n";
}

// The transcript's damage lines (after) and the damage file in folder, against the report's
// rows: the least and greatest ratios (also as the report's extremes give them), the share
// outside the band, and every row of the file.
void check_damage_against_report(const nlohmann::json& report, const std::string& after,
                                 const std::filesystem::path& folder) {
    const nlohmann::json& damage = report["damage"];
    const nlohmann::json& rows = damage["rows"];
    const std::string q = printed(damage["q"], 1, 6);
    const std::string b = printed(report["options"]["fatigue_exponent"], 1, 6);
    // The breakpoint ("profile") columns exist when the first row's fifth entry is not null; rows
    // are assumed to agree with the first.
    const bool profile = !rows.empty() && !rows[0][4].is_null();
    std::string summary = damage_summary_of(rows, 3, "equivalent", q, b);
    // The report's stored extremes and the extremes worked out from its rows must print the same
    // line.
    EXPECT_EQ(damage_summary_from(damage["extremes"], "equivalent", q, b), summary);
    if (!damage["outside_share"].is_null()) {
        const nlohmann::json& band = report["result"]["band"];
        // Shares are fractions in the report and print as percentages with four significant
        // digits.
        summary += " outside " + std::to_string(band[0].get<int>()) + " to " +
                   std::to_string(band[1].get<int>()) +
                   " Hz: " + printed(damage["outside_share"].get<double>() * 100, 1, 4) +
                   " % of the mission's mean square, not in the test \n";
        const nlohmann::json& outside = damage["outside_damage"];
        if (!outside.is_null()) {
            summary += " outside " + std::to_string(band[0].get<int>()) + " to " +
                       std::to_string(band[1].get<int>()) +
                       " Hz: " + printed(outside["share"].get<double>() * 100, 1, 4) +
                       " % of the mission's damage at " + std::to_string(outside["f0"].get<int>()) +
                       " Hz, where that share is largest \n";
        }
    }
    if (profile) {
        const std::string profile_summary = damage_summary_of(rows, 4, "breakpoints", q, b);
        EXPECT_EQ(damage_summary_from(damage["profile_extremes"], "breakpoints", q, b),
                  profile_summary);
        summary += profile_summary;
    } else {
        // A run without breakpoint columns must not report extremes for them.
        EXPECT_TRUE(damage["profile_extremes"].is_null());
    }
    EXPECT_NE(after.find(summary), std::string::npos) << "expected\n" << summary << "in\n" << after;

    // Header first, then one line per report row in the same order, then nothing more.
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
        const auto not_a_number = [](const nlohmann::json& ratio) {
            return ratio.is_string() && ratio.get<std::string>() == "nan";
        };
        // A row whose ratio is "nan" is written as a comment line instead of numbers.
        if (not_a_number(row[3]) || (profile && not_a_number(row[4]))) {
            EXPECT_EQ(line, "# " + std::to_string(row[0].get<int>()) +
                                "\tnot compared: neither the mission nor the test does damage "
                                "at this natural frequency");
            continue;
        }
        // f0 as an integer, then mission damage, equivalent damage and ratio with six significant
        // digits, separated by tabs.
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
    // A run that reaches its output still reports its exit status, and carries no failure.
    EXPECT_EQ(report["exit_status"], status);
    EXPECT_TRUE(report["failure"].is_null());
    const std::string opened_list =
        " Opened File: \n " + report["list"].get<std::string>() + " \n\n";
    // at moves forward through the transcript, so the files must appear in the report's order,
    // each after the one before it.
    std::size_t at = transcript.find(opened_list);
    ASSERT_NE(at, std::string::npos) << opened_list;
    at += opened_list.size();
    std::set<std::string> beyond;
    for (const nlohmann::json& file : report["files"]) {
        const std::string opened = "\n File: " + file["name"].get<std::string>() + " opened. " +
                                   printed(file["time_ratio"], 6, 3) + "\n";
        SCOPED_TRACE(opened);
        // The next file line after the previous file's rms must be this file's line.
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
        // The warning lines between this file's line and its rms line.
        const std::set<std::string> shown =
            lines_starting(transcript.substr(start, at - start), "warning:");
        if (file.contains("warnings_not_kept")) {
            // The first of each kind kept, the rest counted: every line printed once more.
            std::size_t rest = 0;
            for (const auto& [kind, count] : file["warnings_not_kept"].items()) {
                EXPECT_GT(count.get<std::int64_t>(), 0) << kind;
                rest += count.get<std::size_t>();
            }
            EXPECT_TRUE(std::includes(shown.begin(), shown.end(), own.begin(), own.end()));
            // Each kind that was not kept still prints its further lines, so the shown lines
            // number the kept ones plus the counts.
            EXPECT_EQ(shown.size(), own.size() + rest);
        } else {
            EXPECT_EQ(shown, own);
        }
    }
    const nlohmann::json& result = report["result"];
    const std::string prompt = "\n Enter the name of the output file. \n Opened File: \n " +
                               result["output"].get<std::string>() + " \n";
    const std::size_t prompt_at = transcript.find(prompt, at);
    ASSERT_NE(prompt_at, std::string::npos) << prompt;
    // The text between the last file's rms and the output prompt holds the warnings and notes
    // about the combination.
    const std::string combination = transcript.substr(at, prompt_at - at);
    EXPECT_EQ(combination.find("\n File: "), std::string::npos) << "a file the report lacks";
    // The run's warnings about the combination itself (every time ratio 0, a result above
    // the mission) come before the output prompt, the rest after the result.
    std::set<std::string> of_combination = beyond;
    std::set<std::string> of_result;
    for (const nlohmann::json& w : report["warnings"]) {
        const bool combining = w["kind"] == "all_ratios_zero" || w["kind"] == "over_mission";
        (combining ? of_combination : of_result).insert(w["message"].get<std::string>());
    }
    EXPECT_EQ(lines_starting(combination, "warning:"), of_combination);
    EXPECT_EQ(lines_starting(combination, "note:"), report["notes"].get<std::set<std::string>>());
    const std::string psd_eq_rms = "\n PSDeq rms=" + printed(result["rms"], 8, 4) + " \n";
    // The PSDeq rms is searched for only after the prompt; everything from it onward is the result
    // part.
    const std::size_t psd_eq_rms_at = transcript.find(psd_eq_rms, prompt_at);
    ASSERT_NE(psd_eq_rms_at, std::string::npos) << psd_eq_rms;
    const std::string after = transcript.substr(psd_eq_rms_at);
    EXPECT_EQ(lines_starting(after, "warning:"), of_result);
    if (output) {
        std::string rows;
        // Rebuilds the output file from the report: the frequency in nine columns, then the value
        // nine wide with five significant digits.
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
    // Removing the outputs and every file the row writes or checks keeps leftovers from an earlier
    // row from passing. The inputs are written after the removals, so an input that shares a name
    // with a checked file survives.
    std::filesystem::remove(dir.path() / "out.txt");
    for (const auto& [name, content] : s.written) {
        std::filesystem::remove(dir.path() / name);
    }
    for (const file_check& c : s.checked) {
        std::filesystem::remove(dir.path() / c.name);
    }
    for (const auto& [name, content] : s.files) {
        dir.write(name, content);
    }
}

// What the row's run left in dir; written: text as the run under test writes it.
template <typename Written>
void check_row_files(const temp_folder& dir, const scenario& s, Written written) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        // No entry whose name starts with ".corvadel-" may remain after the run.
        EXPECT_NE(entry.path().filename().string().rfind(".corvadel-", 0), 0u)
            << "left behind: " << entry.path();
    }
    // out.txt must exist exactly when the row expects output, with that text.
    if (s.output) {
        EXPECT_EQ(dir.read("out.txt"), written(*s.output));
    } else {
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.txt"));
    }
    for (const auto& [name, content] : s.written) {
        EXPECT_EQ(dir.read(name), written(content)) << name;
    }
    for (const file_check& c : s.checked) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(std::filesystem::exists(dir.path() / c.name));
        // Each checked file's own check receives its text with LF line ends and the folder it lies
        // in.
        c.check(read_as_lf(dir.read(c.name)), dir.path());
    }
}

void check_row_in_process(const temp_folder& dir, const scenario& s, run_state& state) {
    // state is the one run_state passed to every row of a table, so whatever it holds carries over
    // from row to row.
    prepare_row(dir, s);
    const dialogue_run run = run_in_process(state, dir.path(), s.typed, s.args);
    EXPECT_EQ(run.transcript, banner + s.tail);
    EXPECT_EQ(run.result.exit_status, s.status);
    check_row_files(dir, s, [](const std::string& text) { return text; });
    if (reaches_output(s)) {
        SCOPED_TRACE("the report");
        // The report is built from this run's result and the settings of its parsed options, then
        // held against the same transcript and output.
        check_report_against_run(
            nlohmann::json::parse(report_json(run.result, settings_of(run.given))), run.transcript,
            dir.path(), s.output ? std::optional<std::string>(dir.read("out.txt")) : std::nullopt,
            s.status);
    }
}

// A row that reaches the output runs with --report (unless it names a report itself),
// and the report is held against the run.
void check_row_as_program(const temp_folder& dir, const scenario& s) {
    prepare_row(dir, s);
    std::vector<std::string> args = s.args;
    const auto named = std::find(args.begin(), args.end(), "--report");
    // If --report is followed by a name, that report is read. If --report is missing or is the
    // last argument and the row reaches its output, a default name is put in front of the
    // arguments.
    std::string report = named != args.end() && named + 1 != args.end() ? *(named + 1) : "";
    if (reaches_output(s) && report.empty()) {
        report = ".report-of-row.json";
        args.insert(args.begin(), {"--report", report});
    }
    const program_run run = run_program(dir.path(), s.typed, {}, args);
    EXPECT_EQ(run.transcript, as_written(banner + s.tail));
    EXPECT_EQ(run.status, s.status);
    // The process must write nothing to its error stream.
    EXPECT_EQ(run.errors, "");
    check_row_files(dir, s, [](const std::string& text) { return as_written(text); });
    if (reaches_output(s)) {
        SCOPED_TRACE("the report");
        check_report_against_run(
            nlohmann::json::parse(dir.read(report)), read_as_lf(run.transcript), dir.path(),
            s.output ? std::optional<std::string>(read_as_lf(dir.read("out.txt"))) : std::nullopt,
            s.status);
        // Only the default report is removed, so that it does not stay in dir for the rows that
        // follow.
        if (report == ".report-of-row.json") {
            std::filesystem::remove(dir.path() / report);
        }
    }
}

}  // namespace

// Runs every row in-process; and as a process where the row asks for it, and every row
// when the program under test is named (the Windows build under Wine).
void check_scenarios(const temp_folder& dir, const std::vector<scenario>& scenarios) {
    // One run_state serves all in-process rows of the table.
    const auto state = std::make_unique<run_state>();
    for (const scenario& s : scenarios) {
        SCOPED_TRACE(s.label);
        if (s.where != run_as::posix_program) {
            SCOPED_TRACE("in-process");
            check_row_in_process(dir, s, *state);
        }
        // posix_program rows run as a process only when no Windows program is under test; other
        // rows run as a process when they ask for it or when a program is named.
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

}  // namespace corvadel
