// Test tailoring run as a user would: durations and the test's length, the time
// compression, a result above the mission, the extreme response check and the damage check
// over the whole mission. Transcript after the banner, status, and the files compared.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/options.hpp"
#include "tests/run_program.hpp"
#include "tests/text_lines.hpp"

namespace corvadel {

namespace {

// The banner printed before this prompt is never compared: check_rows compares only the text after
// it, so a change to the banner leaves every row passing.
const std::string first_prompt = "\n Enter the input filename \n";
// Every successful row ends the transcript with this line, even the rows that exit with status 3.
const std::string press_any_key = "\n Press any key to exit.\n\n";

// A flat table from first to last Hz, a point every 10 Hz and at last.
std::string flat(int first, int last, const std::string& value) {
    // For example, flat(5, 40, v) writes 5, 15, 25 and 35, then 40. When first equals last, or
    // exceeds it, only the last line is written.
    std::string text;
    for (int f = first; f < last; f += 10) {
        text += std::to_string(f) + " " + value + "\n";
    }
    // The last point is added after the loop, so the table always ends exactly at last, even when
    // last - first is not a multiple of 10.
    return text + std::to_string(last) + " " + value + "\n";
}

// Every file the rows read, laid out once.
void lay_out(const temp_folder& dir) {
    // Each .psd holds a table. Each .lst names tables with a number that is read as a time ratio
    // or as a duration, depending on --durations. b.psd is four times a.psd, so its rms is about
    // twice a.psd's: 17.8 against 8.902.
    const std::pair<const char*, std::string> files[] = {
        {"a.psd", flat(20, 2000, "0.04")},
        {"b.psd", flat(20, 2000, "0.16")},
        {"low.psd", flat(5, 40, "0.1")},
        {"mid.psd", "20 0.1\n40 0.1\n"},
        {"t1.psd", "1 0.1\n20 0.1\n"},
        {"hours.lst", "a.psd 2\nb.psd 6\n"},
        {"ratios.lst", "a.psd 0.25\nb.psd 0.75\n"},
        {"eleven.lst", "b.psd 990\n"},
        {"minutes.lst", "a.psd 30\nb.psd 90\n"},
        {"one.lst", "b.psd 1\n"},
        {"strong_short.lst", "b.psd 0.01\na.psd 0.99\n"},
        {"low.lst", "low.psd 0.5\nmid.psd 0.5\n"},
        {"t1.lst", "t1.psd 1\n"},
    };
    // All files are written before any run, so the rows may read them in any order.
    for (const auto& [name, text] : files) {
        dir.write(name, text);
    }
}

// The transcript from the end of the list to the PSDeq rms line; before: what comes
// between them and the output prompt.
std::string result_part(const std::string& before, const std::string& rms) {
    // The output file name o.psd is the same in every row. check_rows deletes that file before
    // each run.
    return "\n" + before + "\n\n\n Enter the name of the output file. \n Opened File: \n o.psd " +
           "\n\n\n PSDeq rms=" + rms + " \n";
}

std::string mission(const std::string& text) {
    // The spaces and newlines around the text must match the printed line byte for byte, because
    // rows compare whole transcripts.
    return "\n mission " + text + " \n";
}

// Two hours and six hours against an eight-hour test make the ratios 0.25 and 0.75, which add up
// to 1, so there is no compression.
const std::string even_mission =
    mission("8 h, test 8 h: time compression 1:1, adds 0 dB to the PSD and x 1 to its rms (b = 4)");

// This is the file echo shared by hours.lst and ratios.lst. Both lists give the same ratios and
// print the same figures.
const std::string a_and_b =
    "\n File: a.psd opened.   0.25\n\n rms =    8.902 \n"
    "\n File: b.psd opened.   0.75\n\n rms =     17.8 \n";

// One run of the program: its arguments, the transcript expected after the first prompt, and the
// exit status. In these rows, status 3 goes with a printed warning and 0 with none.
struct row {
    std::string label;
    std::vector<std::string> args;
    std::string tail;  // after the first prompt
    int status;
};

// Runs each row in the same folder, so a row may read files that an earlier row wrote.
void check_rows(const temp_folder& dir, const std::vector<row>& rows) {
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        // Deletes the previous row's output, so a run that fails to write o.psd cannot pass on a
        // stale file.
        std::filesystem::remove(dir.path() / "o.psd");
        const program_run run = run_program(dir.path(), "", {}, r.args);
        const std::size_t at = run.transcript.find(as_written(first_prompt));
        // An ASSERT inside this loop returns from check_rows, so the rows after a failing one are
        // not run at all.
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(run.transcript.substr(at + as_written(first_prompt).size()), as_written(r.tail));
        EXPECT_EQ(run.status, r.status);
        // Warnings go to the transcript, not to the error stream, so even rows with status 3
        // expect no errors.
        EXPECT_EQ(run.errors, "");
    }
}

// The lines of a written file.
std::vector<std::string> lines_of(const temp_folder& dir, const std::string& name) {
    return lines_of_text(dir.read(name));
}

// Splits a line on tabs. std::getline drops a trailing empty field, so a line ending in a tab
// gives one field fewer, and an empty line gives none.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) {
        out.push_back(field);
    }
    return out;
}

}  // namespace

// Covers durations in hours and minutes against the test's length, the compression that follows
// from them, and the warning given when the result rises above the mission.
TEST(tailoring_end_to_end_test, durations_and_the_time_compression) {
    temp_folder dir;
    lay_out(dir);
    // 10 log10(11^(1/2)) = 5.207 dB, 11^(1/4) = 1.821; for one table the excess over it is
    // the same 5.207 dB.
    const std::string eleven = mission(
        "990 min, test 90 min: time compression 11:1, adds 5.207 dB to the PSD and x "
        "1.821 to its rms (b = 4)");
    // With one table and ratio 11, the result is that table raised by 5.207 dB over the whole
    // band. This is more than the default 3 dB limit, so the row warns and exits with status 3.
    const std::string over_eleven =
        "\n warning: from 20 to 2000 Hz the equivalent PSD lies up to 5.207 dB above the highest "
        "table of the mission (at 20 Hz), more than 3 dB: there the test is more severe than any "
        "environment of the mission \n";
    // The minutes row reads 30 and 90 as ratios. The excess is then 10 log10(sqrt(30 * 0.04^2 + 90
    // * 0.16^2) / 0.16) = 10 log10(9.585) = 9.816 dB, which --max-over 10 leaves without a
    // warning.
    check_rows(
        dir,
        {
            {"hours in, ratios out",
             {"--durations", "h", "--test-duration", "8h", "hours.lst", "o.psd"},
             " Opened File: \n hours.lst \n\n" + a_and_b + result_part(even_mission, "   16.65") +
                 "\n Press any key to exit.\n\n",
             0},
            {"ratios and a test duration: each table lasts its ratio times the test",
             {"--test-duration", "8h", "ratios.lst", "o.psd"},
             " Opened File: \n ratios.lst \n\n" + a_and_b + result_part(even_mission, "   16.65") +
                 press_any_key,
             0},
            {"minutes against a test in minutes: compression 11:1, and a result above the "
             "mission",
             {"--durations", "min", "--test-duration", "90min", "eleven.lst", "o.psd"},
             " Opened File: \n eleven.lst \n\n\n File: b.psd opened.     11\n\n rms =     17.8 "
             "\n" +
                 result_part("\n note: the time ratios add up to 11 \n" + eleven + over_eleven,
                             "   32.42") +
                 press_any_key,
             3},
            {"a higher limit: the minutes mistake's 9.816 dB stand below it",
             {"--max-over", "10", "minutes.lst", "o.psd"},
             " Opened File: \n minutes.lst \n\n\n File: a.psd opened.     30\n\n rms =    8.902 "
             "\n\n File: b.psd opened.     90\n\n rms =     17.8 \n" +
                 result_part("\n note: the time ratios add up to 120 \n", "   55.12") +
                 press_any_key,
             0},
        });
    // Two hours and six in an eight-hour test are the ratios 0.25 and 0.75, to the byte.
    run_program(dir.path(), "", {},
                {"--durations", "h", "--test-duration", "8h", "hours.lst", "hours.psd"});
    // Runs without --durations, so the ratios are read as they stand.
    run_program(dir.path(), "", {}, {"ratios.lst", "ratios.psd"});
    // Compares the two outputs byte for byte: the hours, converted to ratios, must give exactly
    // the same file.
    EXPECT_EQ(dir.read("hours.psd"), dir.read("ratios.psd"));
}

// Each bad command line must fail before any prompt, with status 2, an empty transcript, and one
// message followed by the synopsis on the error stream.
TEST(tailoring_end_to_end_test, usage_errors) {
    temp_folder dir;
    // The synopsis itself is checked word for word with the other usage errors.
    const std::string synopsis = usage_synopsis;
    // Each case appends the rejected text and a closing quote to this prefix.
    const std::string duration_error =
        "the test duration must be a number greater than 0 with its unit s, min or h (as 8h, "
        "90min, 600s), not '";
    // The file names l and o are never opened: every check here fails before a list is read. The
    // arguments alone decide the message.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--durations", "d", "--test-duration", "8h"},
         "--durations takes 's', 'min' or 'h', not 'd'"},
        {{"--test-duration", "8"}, duration_error + "8'"},
        {{"--test-duration", "0h"}, duration_error + "0h'"},
        {{"--test-duration", "8 h"}, duration_error + "8 h'"},
        {{"--test-duration", "infh"}, duration_error + "infh'"},
        {{"--max-over", "-1"}, "--max-over must be a number of decibels from 0 to 100, not '-1'"},
        {{"--ers", "e", "--test-duration", "8h", "--ers-margin", "x"},
         "--ers-margin must be a number of decibels from 0 to 100, not 'x'"},
        {{"--durations", "h", "l", "o"}, "--durations needs --test-duration T"},
        {{"--ers", "e", "l", "o"}, "--ers needs --test-duration T"},
        {{"--ers-margin", "2", "l", "o"}, "--ers-margin needs --ers FILE"},
        {{"--q", "20", "l", "o"}, "--q needs --damage FILE, --ers FILE or --synthesis fds"},
    };
    // SCOPED_TRACE names the failing case by its expected message.
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        const program_run run = run_program(dir.path(), "", {}, args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.transcript, "");
        // The synopsis follows the message directly, after the single newline.
        EXPECT_EQ(run.errors, as_written("corvadel: " + message + "\n" + synopsis));
    }
}

// Covers the extreme response summary and its margin warnings, the damage rows, and the ERS file,
// including rows too short to compute.
TEST(tailoring_end_to_end_test, the_extreme_response_check) {
    temp_folder dir;
    lay_out(dir);
    // One table with ratio 1 against a one-hour test gives no compression, so the mission and the
    // test cover the same time.
    const std::string one_hour = mission(
        "1 h, test 1 h: time compression 1:1, adds 0 dB to the PSD and x 1 to its rms "
        "(b = 4)");
    // This is the same text that mission() would build, written out in full.
    const std::string one_second =
        "\n mission 1 s, test 1 s: time compression 1:1, adds 0 dB to the PSD and x 1 to its rms "
        "(b = 4) \n";
    // The strong b.psd lasts 0.01 of four hours and a.psd lasts the rest, so the mission's ERS
    // follows b.psd over a short time, which the equivalent does not reach.
    const std::string four_hours = mission(
        "4 h, test 4 h: time compression 1:1, adds 0 dB to the PSD and x 1 to its rms "
        "(b = 4)");
    // The strong_short transcript up to the ERS summary is shared by two rows. Only the
    // below-margin warning and the status differ, depending on --ers-margin.
    const std::string strong_short =
        " Opened File: \n strong_short.lst \n\n\n File: b.psd opened.   0.01\n\n rms =     17.8 "
        "\n\n File: a.psd opened.   0.99\n\n rms =    8.902 \n" +
        result_part(four_hours, "   9.218") +
        "\n ERS ratio equivalent / mission (Q = 10): least -4.351 dB at 1960 Hz, greatest "
        "-3.759 dB at 20 Hz \n";
    // The low table reaches 5 Hz, the output starts at 20: rows from 5 Hz, where the test
    // does no damage and its ERS lies far below.
    const std::string low =
        " Opened File: \n low.lst \n\n\n File: low.psd opened.    0.5\n\n rms =    1.897 \n"
        "\n File: mid.psd opened.    0.5\n\n rms =    1.449 \n" +
        result_part(
            "\n warning: low.psd reaches beyond 20 to 40 Hz, the range of the output \n" + one_hour,
            "   1.449") +
        "\n breakpoints (tolerance 0.5 dB): 2 \n"
        "     Hz          PSD   dB/octave \n"
        "     20          0.1           - \n"
        "     40          0.1       +0.00 \n"
        " largest excess over the equivalent PSD: 0.000 dB \n"
        " breakpoint rms=   1.449, +0.0 % over PSDeq rms \n"
        "\n damage ratio equivalent / mission (Q = 10, b = 4): least 0 at 5 Hz, greatest 0.9674 "
        "at 37 Hz \n"
        " outside 20 to 40 Hz: 26.32 % of the mission's mean square, not in the test \n"
        " outside 20 to 40 Hz: 63.99 % of the mission's damage at 20 Hz, where that share is "
        "largest \n"
        "\n damage ratio breakpoints / mission (Q = 10, b = 4): least 0 at 5 Hz, greatest 0.9674 "
        "at 37 Hz \n"
        "\n ERS ratio equivalent / mission (Q = 10): least -31 dB at 6 Hz, greatest 0.09111 dB at "
        "37 Hz \n"
        "\n ERS ratio breakpoints / mission (Q = 10): least -31 dB at 6 Hz, greatest 0.09111 dB "
        "at 37 Hz \n"
        "\n warning: from 5 to 21 Hz the equivalent's ERS lies up to 31 dB below the mission's, "
        "more than 1 dB: the mission's strongest environment is not reproduced there \n";
    // Rows with --ers and --damage add their summaries after the rms line, each followed by a
    // warning where it applies.
    check_rows(
        dir,
        {
            {"one table, ratio 1, the test as long as it: 0 dB and a damage ratio of 1",
             {"--test-duration", "1h", "--ers", "ers.txt", "--damage", "damage.txt", "one.lst",
              "o.psd"},
             " Opened File: \n one.lst \n\n\n File: b.psd opened.      1\n\n rms =     17.8 \n" +
                 result_part(one_hour, "    17.8") +
                 "\n damage ratio equivalent / mission (Q = 10, b = 4): least 1 at 20 Hz, "
                 "greatest 1 at 20 Hz \n"
                 "\n ERS ratio equivalent / mission (Q = 10): least 0 dB at 20 Hz, greatest 0 dB "
                 "at 20 Hz \n" +
                 press_any_key,
             0},
            {"a strong short environment the test does not reach: a warning below",
             {"--test-duration", "4h", "--ers", "ers.txt", "strong_short.lst", "o.psd"},
             strong_short +
                 "\n warning: from 20 to 2000 Hz the equivalent's ERS lies up to 4.351 dB below "
                 "the mission's, more than 1 dB: the mission's strongest environment is not "
                 "reproduced there \n" +
                 press_any_key,
             3},
            {"the same within a margin of 20 dB",
             {"--test-duration", "4h", "--ers", "ers.txt", "--ers-margin", "20", "strong_short.lst",
              "o.psd"},
             strong_short + press_any_key,
             0},
            // 11^(1/4) is 5.207 dB; the largest peak over 90 min against 990 min takes
            // sqrt(ln(5400 nu) / ln(59400 nu)) off: about 4.39 dB at 20 Hz, 4.61 at 2,000.
            {"a compressed test: a warning above",
             {"--test-duration", "90min", "--durations", "min", "--ers", "ers.txt", "--max-over",
              "6", "eleven.lst", "o.psd"},
             " Opened File: \n eleven.lst \n\n\n File: b.psd opened.     11\n\n rms =     17.8 "
             "\n" +
                 result_part("\n note: the time ratios add up to 11 \n" +
                                 mission("990 min, test 90 min: time compression 11:1, adds "
                                         "5.207 dB to the PSD and x 1.821 to its rms (b = 4)"),
                             "   32.42") +
                 "\n ERS ratio equivalent / mission (Q = 10): least 4.398 dB at 20 Hz, greatest "
                 "4.603 dB at 1960 Hz \n"
                 "\n warning: from 20 to 2000 Hz the equivalent's ERS lies up to 4.603 dB above "
                 "the mission's, more than 1 dB: the test reaches responses the mission never "
                 "does \n" +
                 press_any_key,
             3},
            {"rows before the result's band, and with breakpoints",
             {"--test-duration", "1h", "--ers", "ers.txt", "--damage", "damage.txt",
              "--breakpoints", "spec.psd", "low.lst", "o.psd"},
             low + press_any_key,
             3},
            {"one second: below e cycles the rows are not computed",
             {"--test-duration", "1s", "--ers", "ers.txt", "t1.lst", "o.psd"},
             " Opened File: \n t1.lst \n\n\n File: t1.psd opened.      1\n\n rms =    1.414 \n" +
                 result_part(one_second, "   1.414") +
                 "\n ERS ratio equivalent / mission (Q = 10): least 0 dB at 3 Hz, greatest 0 dB "
                 "at 3 Hz \n" +
                 press_any_key,
             0},
        });
    // The last row's file: a header with Q and the durations, two rows not computed.
    const std::vector<std::string> lines = lines_of(dir, "ers.txt");
    // 21 lines are the header plus one row per Hz from 1 to 20, which is the band of t1.psd.
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[0],
              "# f0 (Hz)\tmission ERS\tmission table\ttest ERS\tratio (dB)\tQ = 10\ttest 1 s\t"
              "mission 1 s");
    // With a one-second test, nu T is 1 at 1 Hz and 2 at 2 Hz, both below e. At 3 Hz it is 3, so
    // computing starts there, which matches "at 3 Hz" in the transcript.
    EXPECT_EQ(lines[1], "# 1\tnot computed: fewer than e response cycles (nu T < e)");
    EXPECT_EQ(lines[2], "# 2\tnot computed: fewer than e response cycles (nu T < e)");
    for (std::size_t i = 3; i < lines.size(); ++i) {
        const std::vector<std::string> f = fields(lines[i]);
        // Data rows carry five fields, while the header carries three more: Q and both durations.
        ASSERT_EQ(f.size(), 5u) << lines[i];
        EXPECT_EQ(f[0], std::to_string(i));
        // One table with ratio 1 over a test as long as the mission makes the test's ERS equal to
        // the mission's, so the ratio prints as exactly 0.
        EXPECT_EQ(f[1], f[3]);
        EXPECT_EQ(f[2], "t1.psd");
        EXPECT_EQ(f[4], "0");
    }
}

// The report carries the mission, the test and every ERS row as printed.
TEST(tailoring_end_to_end_test, the_report_carries_every_figure) {
    // Runs with minutes, the ERS file, breakpoints and the JSON report together, so the report can
    // be checked against both the file and the transcript.
    temp_folder dir;
    lay_out(dir);
    const program_run run =
        run_program(dir.path(), "", {},
                    {"--durations", "min", "--test-duration", "90min", "--ers", "ers.txt",
                     "--breakpoints", "spec.psd", "--report", "r.json", "minutes.lst", "o.psd"});
    EXPECT_EQ(run.status, 0);  // 4/3 lifts the result 0.6 dB at most
    const nlohmann::json report = nlohmann::json::parse(dir.read("r.json"));
    const nlohmann::json& t = report["tailoring"];
    EXPECT_EQ(t["unit"], "min");
    // Durations are kept in the unit they were typed in, and converted to seconds separately.
    EXPECT_EQ(t["durations"], nlohmann::json::parse("[30.0, 90.0]"));
    // 30 + 90 = 120 min, which is 7200 s.
    EXPECT_EQ(t["mission"], 120.0);
    EXPECT_EQ(t["mission_seconds"], 7200.0);
    EXPECT_EQ(t["test"],
              nlohmann::json::parse(R"({"value": 90.0, "unit": "min", "seconds": 5400.0})"));
    // A 120-min mission against a 90-min test gives a compression of 4/3. 10 log10(sqrt(4/3)) is
    // 0.625 dB, below the default 3 dB limit.
    EXPECT_EQ(t["time_compression"], 120.0 / 90.0);
    EXPECT_EQ(report["options"]["durations"], "min");
    // These are the defaults, since the command line sets neither --max-over nor --ers-margin.
    EXPECT_EQ(report["options"]["max_over_db"], 3.0);
    EXPECT_EQ(report["options"]["ers_margin_db"], 1.0);
    // A duration becomes a ratio against the test's length, not the mission's: 30 / 90, not 30 /
    // 120.
    EXPECT_EQ(report["files"][0]["time_ratio"], 30.0 / 90.0);
    const nlohmann::json& ers = report["ers"];
    EXPECT_EQ(ers["file"], "ers.txt");
    const std::vector<std::string> lines = lines_of(dir, "ers.txt");
    // One report row per file row, plus the header line.
    ASSERT_EQ(lines.size(), ers["rows"].size() + 1);
    for (std::size_t i = 0; i < ers["rows"].size(); ++i) {
        const nlohmann::json& r = ers["rows"][i];
        const std::vector<std::string> f = fields(lines[i + 1]);
        ASSERT_EQ(f.size(), 7u);
        // Report columns 4 and 5 appear in file fields 4 and 6, printed with %.6g, so both must
        // round to the same text.
        EXPECT_EQ(f[0], std::to_string(r[0].get<int>()));
        EXPECT_EQ(f[2], r[2].get<std::string>());
        char printed[64];
        std::snprintf(printed, sizeof printed, "%.6g", r[4].get<double>());
        EXPECT_EQ(f[4], printed);
        std::snprintf(printed, sizeof printed, "%.6g", r[5].get<double>());
        EXPECT_EQ(f[6], printed);
    }
    // The summaries' figures: the least and the greatest ratio of each column, at its first
    // f0, as the transcript prints them.
    for (const auto& [column, key, tested] : {std::tuple{4, "extremes", "equivalent"},
                                              std::tuple{5, "profile_extremes", "breakpoints"}}) {
        // The strict < and > keep the first f0 when values tie, which is the rule the report's
        // extremes must follow.
        const nlohmann::json* least = nullptr;
        const nlohmann::json* greatest = nullptr;
        for (const nlohmann::json& r : ers["rows"]) {
            // Rows that were not computed hold null in the report and take no part in the
            // extremes.
            if (r[column].is_null()) {
                continue;
            }
            if (least == nullptr || r[column].get<double>() < (*least)[column].get<double>()) {
                least = &r;
            }
            if (greatest == nullptr ||
                r[column].get<double>() > (*greatest)[column].get<double>()) {
                greatest = &r;
            }
        }
        // At least one computed row must exist, or the pointers below would be null.
        ASSERT_NE(least, nullptr);
        const nlohmann::json& found = ers[key];
        // Each extreme is stored as the pair [f0, ratio].
        EXPECT_EQ(found["least"], nlohmann::json::array({(*least)[0], (*least)[column]})) << key;
        EXPECT_EQ(found["greatest"], nlohmann::json::array({(*greatest)[0], (*greatest)[column]}))
            << key;
        // Rebuilds the printed summary line from the report's figures with %.4g, so the report and
        // the transcript must agree to four significant digits.
        char line[200];
        std::snprintf(line, sizeof line,
                      "\n ERS ratio %s / mission (Q = 10): least %.4g dB at %d Hz, greatest "
                      "%.4g dB at %d Hz \n",
                      tested, found["least"][1].get<double>(), found["least"][0].get<int>(),
                      found["greatest"][1].get<double>(), found["greatest"][0].get<int>());
        // The summary line may appear anywhere in the transcript; only its presence is checked.
        EXPECT_NE(run.transcript.find(as_written(line)), std::string::npos) << line;
    }
}

}  // namespace corvadel
