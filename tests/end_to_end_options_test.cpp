// The command line: names that answer the prompts, usage errors, --help and --version,
// the fatigue exponent and the band.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/version.hpp"
#include "tests/end_to_end.hpp"

namespace corvadel {

// Names on the command line answer the prompts: the transcript is that of the same names
// typed, and nothing is read for an answered prompt. -b chooses the fatigue exponent.
TEST(end_to_end_test, command_line) {
    // Every scenario below reads its tables and lists from this one folder; a scenario's own
    // files, where it has any, are written beside them.
    temp_folder dir;
    dir.write("a.psd", flat_table(10, 20, "1"));
    // Two flat tables over 20 to 2,000 Hz that differ only in level, so mixing them with different
    // b gives results that can be told apart: 1,981 rows give rms sqrt(1981 * 0.04) = 8.902 and
    // sqrt(1981 * 0.16) = 17.80.
    dir.write("a20.psd", flat_table(20, 2000, "0.04"));
    dir.write("b20.psd", flat_table(20, 2000, "0.16"));
    dir.write("list.txt", "a.psd 1\n");
    // A list whose name starts with '-', so only the "--" scenario can reach it; without "--" it
    // would be taken for an option.
    dir.write("-list.txt", "a.psd 1\n");
    dir.write("mix.txt", "a20.psd 0.25\nb20.psd 0.75\n");
    // One transcript serves every list.txt run, whether the names were typed or given as
    // arguments. The rms 3.317 is sqrt(11): the eleven rows from 10 to 20 Hz, each 1.
    const std::string a_run = list_opened("list.txt") + file_opened("a.psd", "     1") +
                              rms_line("   3.317") + output_part("out.txt", "   3.317") +
                              press_any_key;
    // The output rows every list.txt run must leave in out.txt, whichever way its names arrived.
    const std::string a_rows = rows(10, 20, "        1");
    // The transcript's common head for the two mix.txt runs, which differ only from the output
    // prompt on; each file's rms line is of its own table, not of the mixture.
    const std::string mix = list_opened("mix.txt") + file_opened("a20.psd", "  0.25") +
                            rms_line("   8.902") + file_opened("b20.psd", "  0.75") +
                            rms_line("    17.8");
    // The typed input column answers prompts only where a name is missing; where both names are
    // given, "ignored.txt" would show in the transcript if anything were read. With b = 4, mix.txt
    // gives (0.25 * 0.04^2 + 0.75 * 0.16^2)^(1/2) = 0.0196^(1/2) = 0.14, rms sqrt(1981 * 0.14) =
    // 16.65. The exponent's line appears for b = 8 but not for -b 4.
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
    // Runs each scenario in turn against the same folder, so out.txt may remain from one run when
    // the next starts.
    check_scenarios(dir, scenarios);

    // Usage errors: a line and the synopsis on standard error, status 2, nothing read or
    // written.
    const std::string synopsis =
        "Usage: corvadel [-b B] [--band last|all] [--report FILE] [--breakpoints FILE "
        "[--tolerance DB | --max-breakpoints N] [--fit on-curve|free [--envelope OCT] "
        "[--max-slope DB]]] [--damage FILE [--q Q]] [--durations UNIT] [--test-duration T] "
        "[--max-over DB] [--ers FILE [--ers-margin DB]] [--synthesis pointwise|fds] "
        "[--html FILE] [--svg FILE] [--title TEXT] [--units NAME] [-h | --help] [--version] "
        "[--] [LIST [OUTPUT]]\n";
    // Pairs the arguments of one bad command line with the message expected after "corvadel: ".
    struct usage_error {
        std::vector<std::string> args;
        std::string message;
    };
    // The exponent's bounds 1 and 100 are probed just outside, at 0.99999 and 100.00001, and also
    // with nan, inf, a trailing letter, a negative value and a value joined to the option (-b400).
    // "--fatigue" shows that an option may be shortened. Options that depend on another, such as
    // --tolerance on --breakpoints, fail when given alone.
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
        {{"--q", "10", "l", "o"}, "--q needs --damage FILE, --ers FILE or --synthesis fds"},
        {{"--synthesis", "fast", "l", "o"}, "--synthesis takes 'pointwise' or 'fds', not 'fast'"},
        {{"--title", "T", "l", "o"}, "--title needs --html FILE or --svg FILE"},
        {{"--units=g", "--report", "r", "l", "o"}, "--units needs --html FILE or --svg FILE"},
        {{"l", "o", "--html"}, "option '--html' needs a value"},
    };
    for (const usage_error& e : errors) {
        SCOPED_TRACE(e.message);
        // Removes out.txt left by the scenarios above, so that the check after the run can show
        // that the failing run created no output of its own.
        std::filesystem::remove(dir.path() / "out.txt");
        // Valid answers are typed, so an empty transcript proves the prompts were never read
        // rather than just left unanswered.
        const program_run run = run_program(dir.path(), "list.txt\nout.txt\n", {}, e.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.transcript, "");
        // Standard error holds exactly one message line followed by the whole synopsis; the same
        // synopsis opens the --help text below.
        EXPECT_EQ(run.errors, as_written("corvadel: " + e.message + "\n" + synopsis));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.txt"));
    }

    // --help succeeds with status 0 even though no list is given.
    const program_run help = run_program(dir.path(), "", {}, {"--help"});
    EXPECT_EQ(help.status, 0);
    // The help text starts with the same synopsis that follows each usage error.
    EXPECT_TRUE(help.transcript.starts_with(as_written(synopsis)));
    // The help states the b formula with '*', while the run's own line in the transcript writes
    // 'x'.
    EXPECT_NE(help.transcript.find("(sum of ratio * PSD(f)^(b/2))^(2/b)"), std::string::npos);
    // The help lists exit status 3 for a run that wrote its output but printed a warning, the
    // status the --band scenarios below expect.
    EXPECT_NE(help.transcript.find(
                  as_written("Exit status:\n"
                             "  0  the equivalent PSD is written, and no warning was printed\n"
                             "  3  the equivalent PSD is written, but a warning was printed")),
              std::string::npos);
    EXPECT_NE(help.transcript.find("a number from 1 to 100"), std::string::npos);
    const program_run version = run_program(dir.path(), "", {}, {"--version"});
    EXPECT_EQ(version.status, 0);
    // The version line is the program's name and its version constant, and nothing else.
    EXPECT_EQ(version.transcript, as_written(std::string("corvadel ") + program_version + "\n"));
}

// The ends of the fatigue exponents -b accepts give every row, finite and positive, also
// where the powers leave the range of the doubles (1e-7 to the power 50): each
// frequency's terms are scaled before the powers are taken.
TEST(end_to_end_test, extreme_fatigue_exponents_give_every_row) {
    temp_folder dir;
    // Two equal tables with ratios 0.25 and 0.75 that add up to 1: (0.25 * p^(b/2) + 0.75 *
    // p^(b/2))^(2/b) = p for any b, so each row must come back as the table's own value.
    dir.write("a.psd", flat_table(20, 2000, "0.001"));
    dir.write("b.psd", flat_table(20, 2000, "0.001"));
    // At 1e-7, b = 100 raises each term to the power 50, far below the smallest double, so only
    // rows formed from scaled terms can equal 1e-7.
    dir.write("low_a.psd", flat_table(20, 2000, "1e-7"));
    dir.write("low_b.psd", flat_table(20, 2000, "1e-7"));
    dir.write("list.txt", "a.psd 0.25\nb.psd 0.75\n");
    dir.write("low.txt", "low_a.psd 0.25\nlow_b.psd 0.75\n");
    // Builds the line printed before the output for an exponent other than 4, with b as it is
    // shown.
    auto exponent = [](const std::string& b) {
        return "\n fatigue exponent b = " + b + ": psd_eq = (sum of ratio x PSD^(b/2))^(2/b) \n";
    };
    // Equal tables whose ratios add up to 1 give the table back, whatever b is.
    const std::string tables = list_opened("list.txt") + file_opened("a.psd", "  0.25") +
                               rms_line("   1.407") + file_opened("b.psd", "  0.75") +
                               rms_line("   1.407");
    // Each file's rms is sqrt(1981 * 1e-7) = 0.01407, a hundredth of the 0.001 tables' 1.407,
    // since the level is 10,000 times lower.
    const std::string low = list_opened("low.txt") + file_opened("low_a.psd", "  0.25") +
                            rms_line(" 0.01407") + file_opened("low_b.psd", "  0.75") +
                            rms_line(" 0.01407");
    // The endpoints 1 and 100 are the bounds that the usage errors above allow.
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
    // Each scenario must give all 1,981 rows from 20 to 2,000 Hz with the input's value.
    check_scenarios(dir, scenarios);
}

// --band all forms the result over the union of the tables' bands, each table 0 outside its
// own, says so before the output prompt, and warns only of what lies beyond 2,000 Hz.
TEST(end_to_end_test, band_all_spans_every_table) {
    temp_folder dir;
    dir.write("a.psd", flat_table(10, 20, "1"));
    // Reaches from 10 to 5,000 Hz, past the 2,000 Hz limit of the output, so it draws the warning
    // and exit status 3.
    dir.write("wide.psd", flat_table(10, 5000, "1"));
    // From 20 to 500 Hz; as the last table it sets the band when --band last applies or --band is
    // not given.
    dir.write("narrow.psd", flat_table(20, 500, "1"));
    // Each file's rms line is of its own table: sqrt(4991) = 70.65 over 10 to 5,000 Hz and
    // sqrt(481) = 21.93 over 20 to 500 Hz.
    const std::string wide = file_opened("wide.psd", "   0.5") + rms_line("   70.65");
    const std::string narrow = file_opened("narrow.psd", "   0.5") + rms_line("   21.93");
    // With b = 4, a row covered by both tables of ratio 0.5 is (0.5 + 0.5)^(1/2) = 1, and a row
    // covered by one table alone is 0.5^(1/2). That is why the expected rows switch between 1 and
    // 0.70711 at each table's edge.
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
    // Status 3 is expected only where a table reaches past the band the output covers.
    check_scenarios(dir, scenarios);
}

}  // namespace corvadel
