// The built program against what an attacker, or a tired user, gives it: names that lead to
// one file, reports after failures, values at the edges of the doubles, and mistakes that
// must not end silently or cryptically. Each row runs in a fresh folder holding the
// shipped examples; transcript, standard error, status and the files left are compared
// whole, and a file the run must keep is held byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/options.hpp"
#include "core/memory_files.hpp"
#include "core/run_core.hpp"
#include "tests/end_to_end.hpp"
#include "tests/run_program.hpp"

namespace corvadel {

namespace {

// Builds the exact standard error of a usage failure: the program's name, the message and a
// newline, then usage_synopsis. Rows with status 2 expect this and an empty transcript.
std::string usage_error(const std::string& message) {
    return "corvadel: " + message + "\n" + usage_synopsis;
}

// The transcript tail when --report names an existing file that is not one of the program's
// reports. The spaces around the line ends are part of what the program prints, and the rows
// compare them byte for byte.
std::string not_a_report(const std::string& name) {
    return "\n Failed to write file: " + name +
           ": it exists and is not a report of this program \n";
}

// The same tail for --html, when the page's name leads to a file that is not a page of this
// program.
std::string not_a_page(const std::string& name) {
    return "\n Failed to write file: " + name + ": it exists and is not a page of this program \n";
}

// The transcript from the list's name to the output's "Opened File:" line.
std::string up_to_output(const std::string& list, const std::string& files,
                         const std::string& output) {
    // For example, up_to_output("v.lst", parts, "o.psd") gives " Opened File: \n v.lst \n\n", then
    // parts, then the output prompt and " Opened File: \n o.psd \n\n". Rows that expect more lines
    // before the prompt insert them at "\n\n\n\n Enter".
    return " Opened File: \n " + list + " \n\n" + files +
           "\n\n\n\n Enter the name of the output file. \n Opened File: \n " + output + " \n\n";
}

// The ratio and rms arrive already padded as the program prints them, such as "     1" or "
// 6.059". Nothing is formatted here, so the width must match the program's own.
std::string file_part(const std::string& name, const std::string& ratio, const std::string& rms) {
    return "\n File: " + name + " opened. " + ratio + "\n\n rms = " + rms + " \n";
}

// One run of the program in a fresh folder holding the shipped examples and files.
struct row {
    // Passed to SCOPED_TRACE, so a failed expectation names its row.
    std::string label;
    // Written after the shipped examples, so an entry with an example's name replaces that example
    // for this row.
    std::vector<std::pair<std::string, std::string>> files;  // written before the run
    std::vector<std::string> args;
    // check_rows prepends banner to it. When status is 2, the run must print nothing at all, so
    // this field is not used.
    std::string transcript;  // after the banner; none at all for a usage error
    std::string errors;      // standard error
    // 2 marks a usage error for check_rows. The rows here also use 0, 1 and 3.
    int status;
    // Files afterwards: the whole content, or none where no such file may be left.
    std::vector<std::pair<std::string, std::optional<std::string>>> after = {};
    // Standard input. With no terminal the key wait returns at once, so an empty string is enough
    // for runs that only wait for a key.
    std::string typed = "";
    // When set, standard output goes to this file and the transcript is not compared, since it is
    // then empty.
    std::filesystem::path stdout_path = {};
};

std::string contents(const std::filesystem::path& path) {
    // Opened in binary so that a Windows program's carriage returns stay in the text, where
    // as_written expects them.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void lay_out(const temp_folder& dir, const row& r) {
    // The three shipped examples go in first, so that every row can refer to them and any row's
    // own files override them.
    for (const char* name : {"navmat_p9492.psd", "qualification.psd", "mission.lst"}) {
        dir.write(name, source_file(std::string("examples/") + name));
    }
    for (const auto& [name, text] : r.files) {
        dir.write(name, text);
    }
}

void check_rows(const std::vector<row>& rows) {
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        // A fresh folder for each row, removed when the iteration ends, so no file from one row
        // can be seen by the next.
        temp_folder dir;
        lay_out(dir, r);
        const program_run run = run_program(dir.path(), r.typed, r.stdout_path, r.args);
        // A usage error must print nothing, not even the banner. Any other status expects the
        // banner and then the row's transcript.
        const bool usage = r.status == 2;
        // Standard output redirected to a file leaves the transcript empty, so it is compared only
        // when nothing was redirected.
        if (r.stdout_path.empty()) {
            EXPECT_EQ(run.transcript, usage ? std::string() : as_written(banner + r.transcript));
        }
        EXPECT_EQ(run.errors, r.errors);
        EXPECT_EQ(run.status, r.status);
        // An entry holding text must match the file whole, after as_written. An entry holding
        // nullopt requires that no file of that name exists.
        for (const auto& [name, text] : r.after) {
            const std::filesystem::path path = dir.path() / name;
            if (text) {
                EXPECT_EQ(contents(path), as_written(*text)) << name;
            } else {
                EXPECT_FALSE(std::filesystem::exists(path)) << name;
            }
        }
        // Any entry whose name starts with ".corvadel-" is reported as left behind. rfind(prefix,
        // 0) returns 0 only for a name that begins with the prefix.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            EXPECT_NE(entry.path().filename().string().rfind(".corvadel-", 0), 0u)
                << "left behind: " << entry.path();
        }
    }
}

// The shipped examples' exact bytes, for rows that require those files to be untouched after the
// run.
const std::string qualification = source_file("examples/qualification.psd");
const std::string mission = source_file("examples/mission.lst");

}  // namespace

// The list, the output and the files beside it must be different files: checked on the
// command line before anything is read, by name and by identity.
TEST(safety_test, names_that_lead_to_one_file_are_a_usage_error) {
    // Each clash must end in status 2 before anything is opened. For example, out.psd keeps
    // "PRECIOUS\n" although bad.lst would fail. The /dev/null row shows that devices may be named
    // several times: status 0, nothing on standard error, and standard output also sent to
    // /dev/null.
    const std::vector<row> rows = {
        {"the report named as the output: the output kept",
         {{"out.psd", "PRECIOUS\n"}, {"bad.lst", "navmat_p9492.psd nan\n"}},
         {"--report", "out.psd", "bad.lst", "out.psd"},
         "",
         usage_error("the output 'out.psd' and --report 'out.psd' name the same file: nothing "
                     "is read or written"),
         2,
         {{"out.psd", "PRECIOUS\n"}}},
        {"the list under another name",
         {},
         {"--report", "./mission.lst", "mission.lst", "o.psd"},
         "",
         usage_error("the list 'mission.lst' and --report './mission.lst' name the same file: "
                     "nothing is read or written"),
         2,
         {{"mission.lst", mission}, {"o.psd", std::nullopt}}},
        {"two files beside the output",
         {},
         {"--breakpoints", "spec.psd", "--damage", "spec.psd", "mission.lst", "o.psd"},
         "",
         usage_error("--breakpoints 'spec.psd' and --damage 'spec.psd' name the same file: "
                     "nothing is read or written"),
         2,
         {{"spec.psd", std::nullopt}, {"o.psd", std::nullopt}}},
        {"the output as the damage file",
         {},
         {"--damage", "o.psd", "mission.lst", "o.psd"},
         "",
         usage_error("the output 'o.psd' and --damage 'o.psd' name the same file: nothing is "
                     "read or written"),
         2,
         {{"o.psd", std::nullopt}}},
        {"devices take any number of files",
         {},
         {"--report", "/dev/null", "--damage", "/dev/null", "mission.lst", "/dev/null"},
         "",
         "",
         0,
         {},
         "",
         "/dev/null"},
        {"an empty report name",
         {},
         {"--report", "", "mission.lst", "o.psd"},
         "",
         usage_error("--report needs a file name, not ''"),
         2,
         {{"o.psd", std::nullopt}}},
        {"an empty report name after '='",
         {},
         {"--report=", "mission.lst", "o.psd"},
         "",
         usage_error("--report needs a file name, not ''"),
         2,
         {{"o.psd", std::nullopt}}},
        {"an empty damage name",
         {},
         {"--damage", "", "mission.lst", "o.psd"},
         "",
         usage_error("--damage needs a file name, not ''"),
         2,
         {{"o.psd", std::nullopt}}},
        {"an empty breakpoint name",
         {},
         {"--breakpoints=", "mission.lst", "o.psd"},
         "",
         usage_error("--breakpoints needs a file name, not ''"),
         2,
         {{"o.psd", std::nullopt}}},
        {"an empty page name",
         {},
         {"--html", "", "mission.lst", "o.psd"},
         "",
         usage_error("--html needs a file name, not ''"),
         2,
         {{"o.psd", std::nullopt}}},
        {"an empty chart name",
         {},
         {"--svg=", "mission.lst", "o.psd"},
         "",
         usage_error("--svg needs a file name, not ''"),
         2,
         {{"o.psd", std::nullopt}}},
    };
    check_rows(rows);
}

// A report after a failure replaces an earlier report or makes a new file, never another
// file: the run may have failed before it read a table the report is named after.
TEST(safety_test, a_report_after_a_failure_keeps_every_other_file) {
    // bad.psd's second row has amplitude -1, so the run stops at the first listed table and never
    // reads qualification.psd. Every row below shares this transcript head.
    const std::string bad_first =
        " Opened File: \n two.lst \n\n" + std::string("\n File: bad.psd opened.    0.5\n") +
        "\n ar error \n bad.psd line 2: amplitude missing or not greater than 0 \n";
    // A file shaped like a report of this program. The third row expects it to be replaced without
    // the not_a_report complaint.
    const std::string earlier_report = R"({"program":"corvadel","version":"1.1"})"
                                       "\n";
    // The third row's after list leaves out r.json: its new content is checked as JSON after
    // check_rows.
    const std::vector<row> rows = {
        {"a table listed after the one that fails",
         {{"bad.psd", "20 0.01\n80 -1\n"}, {"two.lst", "bad.psd 0.5\nqualification.psd 0.5\n"}},
         {"--report", "qualification.psd", "two.lst", "out.psd"},
         bad_first + not_a_report("qualification.psd"),
         "",
         1,
         {{"qualification.psd", qualification}, {"out.psd", std::nullopt}}},
        {"a forgotten report name: the list is kept",
         {},
         {"--report", "mission.lst", "out.psd"},
         " Failed to open file: \n out.psd \n" + not_a_report("mission.lst"),
         "",
         1,
         {{"mission.lst", mission}, {"out.psd", std::nullopt}}},
        {"an earlier report is replaced",
         {{"bad.psd", "20 0.01\n80 -1\n"},
          {"two.lst", "bad.psd 0.5\nqualification.psd 0.5\n"},
          {"r.json", earlier_report}},
         {"--report", "r.json", "two.lst", "out.psd"},
         bad_first,
         "",
         1,
         {{"out.psd", std::nullopt}}},
        {"a page named after a table listed after the one that fails",
         {{"bad.psd", "20 0.01\n80 -1\n"}, {"two.lst", "bad.psd 0.5\nqualification.psd 0.5\n"}},
         {"--html", "qualification.psd", "--svg", "chart.svg", "two.lst", "out.psd"},
         bad_first + not_a_page("qualification.psd"),
         "",
         1,
         {{"qualification.psd", qualification},
          {"out.psd", std::nullopt},
          {"chart.svg", std::nullopt}}},
    };
    check_rows(rows);
    // check_rows has already removed its folders, so the third row is run again here to read the
    // report it leaves.
    temp_folder dir;
    lay_out(dir, rows[2]);
    // ASSERT stops the test here, so the report is never parsed from a run that did not fail as
    // expected.
    ASSERT_EQ(run_program(dir.path(), "", {}, rows[2].args).status, 1);
    // The replaced report records status 1 and a single file, since only bad.psd was opened before
    // the failure.
    const nlohmann::json report = nlohmann::json::parse(dir.read("r.json"));
    EXPECT_EQ(report["exit_status"], 1);
    EXPECT_EQ(report["files"].size(), 1u);
}

// The report holds the status the process ends with, also when the transcript is lost.
TEST(safety_test, the_report_holds_the_final_status) {
    temp_folder dir;
    lay_out(dir, {});
    // Writing standard output to /dev/full makes every write fail with "No space left on device".
    // The transcript is lost, but the report file is still written.
    const program_run run =
        run_program(dir.path(), "", "/dev/full", {"--report", "r.json", "mission.lst", "o.psd"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "corvadel: write error on standard output: No space left on device\n");
    const nlohmann::json report = nlohmann::json::parse(dir.read("r.json"));
    EXPECT_EQ(report["exit_status"], 1);
    // The report's failure text is exactly what the process printed on standard error.
    EXPECT_EQ(report["failure"], run.errors);
}

// Names given at the prompts are held against each other and the files beside the output
// as soon as they are known: the run fails, and nothing is written.
TEST(safety_test, prompted_names_that_lead_to_one_file) {
    // A single run_state, allocated once, serves both cases in turn.
    const auto state = std::make_unique<run_state>();
    struct case_ {
        std::string list;
        std::string output;
        std::string transcript_end;
    };
    // The first case names the report as the list and fails before the output prompt. The second
    // names it as the output, so the clash appears only after the prompt.
    const case_ cases[] = {
        {"r.json", "out.psd",
         "\n the list 'r.json' and --report 'r.json' name the same file: nothing is written \n"},
        {"mission.lst", "r.json",
         "\n\n\n\n Enter the name of the output file. \n\n the output 'r.json' and --report "
         "'r.json' name the same file: nothing is written \n"},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.list + " " + c.output);
        // memory_files serves inputs from memory and collects any output in files.outputs, which
        // must stay empty.
        memory_files files;
        files.inputs["mission.lst"] = "a.psd 1\n";
        files.inputs["a.psd"] = "10 1\n20 1\n";
        // r.json exists as an input, so the list's name leads to a real file and the clash, not a
        // missing file, ends the run.
        files.inputs["r.json"] = "{}";
        run_settings settings;
        settings.report_name = "r.json";
        std::string transcript;
        // The writer callback appends everything to transcript. The prompt callback answers every
        // prompt with c.output as a token read.
        const run_result result = run_core(
            *state, c.list, settings, files, [&](std::string_view text) { transcript += text; },
            [&] {
                return prompt_answer{token_status::read, c.output};
            });
        EXPECT_TRUE(transcript.ends_with(c.transcript_end)) << transcript;
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_TRUE(files.outputs.empty());
    }
}

// Values at the edges of the doubles: the breakpoint search and the b = 4 combination.
TEST(safety_test, extreme_values) {
    // The expected o.psd for w.psd: one row for each Hz from 20 to 2000, which is 1981 rows.
    std::string huge_rows;
    for (int k = 20; k <= 2000; ++k) {
        char line[64];
        // " %9d \t %9s \n" matches the program's layout. For k = 20 it gives "        20 \t
        // 1e+300 \n".
        std::snprintf(line, sizeof line, " %9d \t %9s \n", k, "1e+300");
        huge_rows += line;
    }
    // First row: 1e-160 lies between two values of 1e150, so two breakpoints stand
    // 10·log10(1e150/1e-160) = 3100 dB above it, and the smallest tolerance is 3100.01 dB. Third
    // row: 1e300 squares to beyond the doubles, yet the rms is sqrt(1981 · 1e300) = 4.451e151.
    const std::vector<row> rows = {
        {"a breakpoint count that needs more than 20 dB",
         {{"v.psd", "10 1e150\n11 1e-160\n12 1e150\n"}, {"v.lst", "v.psd 1\n"}},
         {"--breakpoints", "bp.psd", "--max-breakpoints", "2", "v.lst", "o.psd"},
         up_to_output("v.lst", file_part("v.psd", "     1", "1.414e+075"), "o.psd") +
             "\n PSDeq rms=1.414e+075 \n"
             "\n breakpoints (tolerance 3100.01 dB, the smallest for at most 2): 2 \n"
             "     Hz          PSD   dB/octave \n"
             "     10       1e+150           - \n"
             "     12       1e+150       +0.00 \n"
             " largest excess over the equivalent PSD: 3100.000 dB \n"
             " breakpoint rms=1.732e+075, +22.5 % over PSDeq rms \n"
             "\n warning: the tolerance 3100.01 dB is above the 20 dB that --tolerance allows: "
             "the breakpoints may lie that far above the equivalent PSD \n" +
             press_any_key,
         "",
         3,
         {{"bp.psd", "10\t1e+150\n12\t1e+150\n"},
          {"o.psd",
           "        10 \t    1e+150 \n        11 \t    1e-160 \n        12 \t    1e+150 \n"}}},
        {"a tolerance below what 6 digits keep",
         {},
         {"--breakpoints", "bp.psd", "--tolerance", "1e-5", "mission.lst", "o.psd"},
         "",
         usage_error("the tolerance must be at least 0.0001 dB: the file's values, rounded up to "
                     "6 digits, may lie 0.00004 dB above the fit, not '1e-5'"),
         2,
         {{"bp.psd", std::nullopt}, {"o.psd", std::nullopt}}},
        {"b = 4 at 1e300: squares beyond the doubles, a result within them",
         {{"w.psd", "20 1e300\n2000 1e300\n"}, {"w.lst", "w.psd 1\n"}},
         {"w.lst", "o.psd"},
         up_to_output("w.lst", file_part("w.psd", "     1", "4.451e+151"), "o.psd") +
             "\n PSDeq rms=4.451e+151 \n" + press_any_key,
         "",
         0,
         {{"o.psd", huge_rows}}},
    };
    check_rows(rows);
}

// A single table with ratio 1 comes back unchanged at b = 4 where its squares underflow:
// every row, none lost.
TEST(safety_test, b4_rows_below_1e_minus_154_are_kept) {
    temp_folder dir;
    // Log-log interpolation from 1 at 20 Hz down to 1e-308 at 2000 Hz takes the values below
    // 1e-154, where their squares underflow.
    dir.write("u.psd", "20 1\n2000 1e-308\n");
    dir.write("u.lst", "u.psd 1\n");
    for (const char* b : {"4", "3", "6"}) {
        SCOPED_TRACE(b);
        // Each of b = 4, 3 and 6 must keep all 1981 rows, 20 to 2000 Hz.
        const program_run run = run_program(dir.path(), "", {}, {"-b", b, "u.lst", "o.psd"});
        EXPECT_EQ(run.status, 0);
        std::istringstream out(dir.read("o.psd"));
        std::string line;
        int count = 0;
        // Counts lines, so a vanished row shows as a count below 1981.
        while (std::getline(out, line)) {
            ++count;
        }
        EXPECT_EQ(count, 1981);
    }
    // A single table at ratio 1 comes back unchanged at every b, so the run without -b and the run
    // at b = 6 must match byte for byte.
    EXPECT_EQ(run_program(dir.path(), "", {}, {"u.lst", "o4.psd"}).status, 0);
    EXPECT_EQ(run_program(dir.path(), "", {}, {"-b", "6", "u.lst", "o6.psd"}).status, 0);
    EXPECT_EQ(dir.read("o4.psd"), dir.read("o6.psd"));
    // A table of ratio 0 adds nothing, however large: its 1e10 once set the scale of the
    // frequencies evaluated scaled, and 1,788 rows of u.psd vanished.
    dir.write("big.psd", "20 1e10\n2000 1e10\n");
    // big.psd, with ratio 0, is listed before u.psd. The result must equal o4.psd, the run without
    // it.
    dir.write("z.lst", "big.psd 0\nu.psd 1\n");
    for (const char* b : {"4", "6"}) {
        SCOPED_TRACE(b);
        EXPECT_EQ(run_program(dir.path(), "", {}, {"-b", b, "z.lst", "z.psd"}).status, 0);
        EXPECT_EQ(dir.read("z.psd"), dir.read("o4.psd"));
    }
}

// Ends that must not be silent: every written value reads back as a number, a list whose
// ratios are all 0 warns, a table wholly outside the output's band says it adds nothing.
TEST(safety_test, silent_ends_speak) {
    // The shipped table listed at ratio 0 is still opened and its own rms of 6.059 printed.
    const std::string navmat_zero = file_part("navmat_p9492.psd", "     0", "   6.059");
    const std::string khz = file_part("k.psd", "     1", "   31.64");
    // First row: the slope between 20 and 21 Hz is 10·log10(1e-300/1.79769e308) / log2(21/20) =
    // -6082.55 / 0.0704 = -86412.92 dB/octave. Each replace call builds the text twice, because
    // the insert position must be found in the same string. Second row: every ratio is 0, so PSDeq
    // is 0 and o.psd is empty. Third row: k.psd covers 3000 to 4000 Hz, wholly above 2000 Hz.
    const std::vector<row> rows = {
        {"a value near the largest double, b = 6",
         {{"m.psd", "20 1.79769e308\n21 1e-300\n"}, {"m.lst", "m.psd 1\n"}},
         {"-b", "6", "--breakpoints", "mb.psd", "m.lst", "o.psd"},
         up_to_output("m.lst", file_part("m.psd", "     1", "1.341e+154"), "o.psd")
                 .replace(
                     up_to_output("m.lst", file_part("m.psd", "     1", "1.341e+154"), "o.psd")
                         .find("\n\n\n\n Enter"),
                     0, "\n\n fatigue exponent b = 6: psd_eq = (sum of ratio x PSD^(b/2))^(2/b) ") +
             "\n PSDeq rms=1.341e+154 \n"
             "\n breakpoints (tolerance 0.5 dB): 2 \n"
             "     Hz          PSD   dB/octave \n"
             "     20 1.79769e+308           - \n"
             "     21       1e-300   -86412.92 \n"
             " largest excess over the equivalent PSD: 0.000 dB \n"
             " breakpoint rms=1.341e+154, +0.0 % over PSDeq rms \n"
             "\n warning: breakpoints 20 to 21 Hz: slope -86412.92 dB/octave, steeper than 24 "
             "dB/octave \n" +
             press_any_key,
         "",
         3,
         {{"o.psd", "        20 \t 1.7976e+308 \n        21 \t    1e-300 \n"},
          {"mb.psd", "20\t1.79769e+308\n21\t1e-300\n"}}},
        {"every ratio 0",
         {{"z.lst", "navmat_p9492.psd 0\n"}},
         {"z.lst", "o.psd"},
         up_to_output("z.lst", navmat_zero, "o.psd")
                 .replace(up_to_output("z.lst", navmat_zero, "o.psd").find("\n\n\n\n Enter"), 0,
                          "\n\n note: the time ratios add up to 0 \n"
                          "\n warning: every time ratio is 0: no table adds anything to the "
                          "equivalent PSD ") +
             "\n PSDeq rms=       0 \n" + press_any_key,
         "",
         3,
         {{"o.psd", ""}}},
        {"a table in kHz",
         {{"k.psd", "3000 1\n4000 1\n"}, {"k.lst", "k.psd 1\nnavmat_p9492.psd 0\n"}},
         {"k.lst", "o.psd"},
         up_to_output("k.lst", khz + navmat_zero, "o.psd")
                 .replace(up_to_output("k.lst", khz + navmat_zero, "o.psd").find("\n\n\n\n Enter"),
                          0,
                          "\n\n warning: k.psd lies wholly outside 20 to 2000 Hz, the range of "
                          "the output: it adds nothing ") +
             "\n PSDeq rms=       0 \n" + press_any_key,
         "",
         3,
         {{"o.psd", ""}}},
    };
    check_rows(rows);
}

}  // namespace corvadel

namespace corvadel {

// The commonest mistakes named in the failure they cause: a one-row result, a table that
// starts at 0 Hz, decimal commas, files saved as UTF-16. Every input is left as it was.
TEST(safety_test, common_mistakes_are_named) {
    // 100 to 100.5 Hz covers a single grid row at 100 Hz, so o.psd holds one row and the damage
    // file has one natural frequency.
    const std::string one_row = "100 1\n100.5 1\n";
    const std::string zero_hz = "\n\n0 1\n2 1\n";
    const std::string comma_table = "20,5 0,01\n2000,0 0,02\n";
    // "0,25" reads as ratio 0 followed by ",25", which the run then tries to open as a table's
    // name.
    const std::string comma_list = "navmat_p9492.psd 0,25\nqualification.psd 0,75\n";
    // The explicit lengths keep the embedded zero bytes, which the const char* constructor would
    // stop at.
    const std::string utf16_list = std::string("\xFF\xFE", 2) + std::string("a\0.\0p\0s\0d\0", 10);
    // The literal is split so that "\0" and "2" do not join into the octal escape "\02". The
    // result is four bytes.
    const std::string utf16_table = std::string("\xFE\xFF", 2) + std::string(
                                                                     "\0"
                                                                     "2\0"
                                                                     "0",
                                                                     4);
    // Each failure must leave the input it names byte for byte as it was, and must never create
    // o.psd.
    const std::vector<row> rows = {
        {"a one-row result: its damage row is not compared",
         {{"one.psd", one_row}, {"one.lst", "one.psd 1\n"}},
         {"--damage", "d.txt", "one.lst", "o.psd"},
         up_to_output("one.lst", file_part("one.psd", "     1", "       1"), "o.psd") +
             "\n PSDeq rms=       1 \n"
             "\n damage ratio equivalent / mission (Q = 10, b = 4): no natural frequency to "
             "compare \n" +
             press_any_key,
         "",
         0,
         {{"d.txt",
           "# f0 (Hz)\tmission damage\tequivalent damage\tratio\tQ = 10\tb = 4\n"
           "# 100\tnot compared: neither the mission nor the test does damage at this natural "
           "frequency\n"},
          {"o.psd", "       100 \t         1 \n"},
          {"one.psd", one_row}}},
        {"a table that starts at 0 Hz",
         {{"z.psd", zero_hz}, {"z.lst", "z.psd 1\n"}},
         {"z.lst", "o.psd"},
         " Opened File: \n z.lst \n\n\n File: z.psd opened.      1\n" +
             warning("0", "     nan", "       0") + warning("1", "     nan", "       1") +
             warning("0", "     nan", "       0") + warning("1", "     nan", "       1") +
             "\n rms =      nan \n\n Error \n z.psd: the rms is not a number \n"
             " z.psd line 3: the table starts at 0 Hz, and a log-log line cannot reach 0 Hz \n",
         "",
         1,
         {{"o.psd", std::nullopt}, {"z.psd", zero_hz}}},
        {"a table with decimal commas",
         {{"c.psd", comma_table}, {"c.lst", "c.psd 1\n"}},
         {"c.lst", "o.psd"},
         " Opened File: \n c.lst \n\n\n File: c.psd opened.      1\n"
         "\n ar error \n c.psd line 1: amplitude missing or not greater than 0 \n"
         " c.psd line 1: numbers take a decimal point, not a comma \n",
         "",
         1,
         {{"o.psd", std::nullopt}, {"c.psd", comma_table}}},
        {"a list with decimal commas",
         {{"cl.lst", comma_list}},
         {"cl.lst", "o.psd"},
         " Opened File: \n cl.lst \n\n\n File: navmat_p9492.psd opened.      0\n"
         "\n warning: cl.lst line 1: text right after the time ratio of navmat_p9492.psd \n"
         "\n rms =    6.059 \n"
         "\n Failed to open file: ,25 \n"
         " cl.lst line 1: numbers take a decimal point, not a comma \n" +
             press_any_key,
         "",
         1,
         {{"o.psd", std::nullopt}, {"cl.lst", comma_list}}},
        {"a list saved as UTF-16",
         {{"u.lst", utf16_list}},
         {"u.lst", "o.psd"},
         " Opened File: \n u.lst \n\n\n u.lst is saved as UTF-16: save it as ANSI or UTF-8 \n",
         "",
         1,
         {{"o.psd", std::nullopt}, {"u.lst", utf16_list}}},
        {"a table saved as UTF-16, with a report",
         {{"t.psd", utf16_table}, {"t.lst", "t.psd 1\n"}},
         {"--report", "r.json", "t.lst", "o.psd"},
         " Opened File: \n t.lst \n\n\n File: t.psd opened.      1\n"
         "\n t.psd is saved as UTF-16: save it as ANSI or UTF-8 \n",
         "",
         1,
         {{"o.psd", std::nullopt}, {"t.psd", utf16_table}}},
    };
    check_rows(rows);
}

// A flood of warnings: every one printed, the first 100 of each kind kept in the report and
// the rest counted, whatever output is asked for.
TEST(safety_test, a_flood_of_warnings_is_printed_whole_and_kept_in_part) {
    temp_folder dir;
    // The nan in row 2 lies between 20 and 199999 Hz, so every grid value from 20 to 199998 Hz
    // takes a warning.
    dir.write("flood.psd", "20 1\nnan 1\n199999 1\n");
    dir.write("flood.lst", "flood.psd 1\n");
    const program_run run =
        run_program(dir.path(), "", {},
                    {"--report", "r.json", "--breakpoints", "bp.psd", "--damage", "d.txt", "--ers",
                     "e.txt", "--test-duration", "1h", "flood.lst", "o.psd"});
    EXPECT_EQ(run.status, 1);
    std::size_t printed = 0;
    // Counts every "\n warning: psd[" in the transcript. Each search resumes one character past
    // the last match.
    for (std::size_t at = run.transcript.find("\n warning: psd["); at != std::string::npos;
         at = run.transcript.find("\n warning: psd[", at + 1)) {
        ++printed;
    }
    // 199998 - 20 + 1 = 199979 frequencies, and each is warned twice in the transcript.
    EXPECT_EQ(printed, 2u * 199979);  // 20 to 199998 Hz
    const nlohmann::json report = nlohmann::json::parse(dir.read("r.json"));
    const nlohmann::json& file = report["files"][0];
    // The report keeps only the first 100 warnings of the file, whatever outputs were asked for.
    ASSERT_EQ(file["warnings"].size(), 100u);
    EXPECT_EQ(file["warnings"][0]["message"], "warning: psd[20]=     nan at f[20]=      20 Hz");
    EXPECT_EQ(file["warnings"][99]["line"], 119);
    // The rest are counted by kind: 199979 - 100 = 199879 grid_value warnings not kept.
    EXPECT_EQ(file["warnings_not_kept"], nlohmann::json({{"grid_value", 199979 - 100}}));
    // The count belongs to the file's entry alone, not to the report's top level.
    EXPECT_FALSE(report.contains("warnings_not_kept"));
    EXPECT_EQ(report["exit_status"], 1);
}

}  // namespace corvadel
