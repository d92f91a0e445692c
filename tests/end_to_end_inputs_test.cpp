// Lists and tables as engineers' files and fingers make them, the shipped examples, and
// names and inputs that never end: the run's messages, status and output.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/end_to_end.hpp"

namespace corvadel {

// A table that cannot be used ends the run, with the file and the line, status 1 and no
// output.
TEST(end_to_end_test, table_errors_end_the_run) {
    // Each scenario's files are written into this folder, and check_scenarios runs the program
    // against it with the scenario's standard input.
    temp_folder dir;
    // Every row's transcript begins the same way: the list is opened, then bad.psd with its ratio
    // right-aligned in six characters as written in the list, "1" becoming "     1".
    const std::string head = list_opened("list.txt") + file_opened("bad.psd", "     1");
    // Only the two tables that start at 0.5 Hz end with this line, after their rms error, so the 0
    // Hz row is named whether the value there came out infinite or not a number.
    const std::string first_row_at_0_hz =
        " bad.psd line 1: the table starts at 0.5 Hz, so its first row is at 0 Hz, which a "
        "log-log line cannot reach \n";
    // One failing table per row: the label names the case, table is bad.psd's exact bytes, and
    // tail is what the transcript must show after the shared head.
    struct row {
        const char* label;
        const char* table;
        std::string tail;
    };
    // Frequencies are echoed right-aligned in eight characters with the exponent as the expected
    // strings show, e.g. 200000 as "  2e+005". The empty, single-point, header and falling cases
    // all reach the rms check with 0. The 1e-30 table gives sqrt(11 × 1e-30) = 3.317e-15 over its
    // eleven whole-hertz rows from 10 to 20 Hz, which is still below 1e-10.
    const row rows_[] = {
        {"an amplitude of 0", "10 1\n20 1\n30 0\n", ar_error("bad.psd", 3)},
        {"no amplitude at the end", "10 1\n20 1\n30", ar_error("bad.psd", 3)},
        {"a word as an amplitude", "10 1\n20 1\n30 abc\n", ar_error("bad.psd", 3)},
        {"the letter O typed for a zero", "10 1\n20 1\n3O 1\n",
         ar_error("bad.psd", 3) + " bad.psd line 3: a number runs straight into the letter O \n"},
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
        // infinite rms, which is no more usable than none. Either way the 0 Hz row is named.
        {"a falling segment from 0.5 Hz", "0.5 2\n10 1\n",
         rms_line("     inf") + rms_error("bad.psd", "infinite") + first_row_at_0_hz},
        {"a flat segment from 0.5 Hz", "0.5 2\n10 2\n",
         warning("0", "     nan", "       0") + warning("0", "     nan", "       0") +
             rms_line("     nan") + rms_error("bad.psd", "not a number") + first_row_at_0_hz},
    };
    // Each row becomes a full scenario with the same list, "bad.psd 1", the same answers at the
    // two prompts, and status 1. No expected output is given, because an unusable table must leave
    // none.
    std::vector<scenario> scenarios;
    for (const row& r : rows_) {
        scenarios.push_back({r.label,
                             {{"list.txt", "bad.psd 1\n"}, {"bad.psd", r.table}},
                             "list.txt\nout.txt\n",
                             head + r.tail,
                             1});
    }
    // A wrong row reports its label, so one broken case does not hide the others.
    check_scenarios(dir, scenarios);
}

// A table is read up to 200,000 points, a list up to 100 entries.
TEST(end_to_end_test, at_most_max_points_per_table_and_100_files) {
    // The two scenarios here share a.psd and big.psd, so both are written before any run starts.
    temp_folder dir;
    std::string big;
    // 200,000 points exactly: j = 0 gives "1.0", j = 1 gives "1.5", j = 2 gives "2.0", up to j =
    // 199999 giving "100000.5". Every amplitude is 0.25.
    for (int j = 0; j < 200000; ++j) {
        big += std::to_string(1 + j / 2) + (j % 2 == 0 ? ".0" : ".5") + " 0.25\n";
    }
    // Were the extra point read, its amplitude of 0 would end the run, as the first row of the
    // table-errors test shows. A passing run therefore proves the limit holds.
    dir.write("big.psd", big + "100001 0\n");  // the point past the limit is never read
    dir.write("a.psd", flat_table(10, 20, "1"));
    std::string list;
    std::string reports;
    // 100 entries of 0.01 add up to a time ratio of 1, so the full list produces no ratio note and
    // can end with status 0.
    for (int n = 0; n < 100; ++n) {
        list += "a.psd 0.01\n";
        // Every entry reports the flat table at 1 from 10 to 20 Hz: eleven rows of 1, and sqrt(11)
        // = 3.317.
        reports += file_opened("a.psd", "  0.01") + rms_line("   3.317");
    }
    // The big table's rms counts the whole hertz 1 to 100000: sqrt(100000 × 0.25) = 158.1. The
    // output stops at 2000 Hz: sqrt(2000 × 0.25) = 22.36. With the truncation warning the status
    // is 3. The 101st entry is refused before anything is written, so there is no key wait.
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
    // The three runs are independent; the folder keeps big.psd and a.psd for all of them.
    check_scenarios(dir, scenarios);
}

// The shipped examples print the published overall levels of their profiles, and the
// output table agrees with an independent evaluation of the formulas (tests/data).
TEST(end_to_end_test, shipped_examples) {
    // The shipped examples must run unchanged; their output is compared with the independently
    // computed table under tests/data.
    temp_folder dir;
    // The files field is empty, and the expected transcript begins with whatever
    // lay_out_examples(dir) returns, followed by the overall level of 13.2.
    check_scenarios(dir, {also_as_process({"the examples",
                                           {},
                                           "mission.lst\nout.txt\n",
                                           lay_out_examples(dir) +
                                               output_part("out.txt", "    13.2") + press_any_key,
                                           0,
                                           source_file("tests/data/mission_equivalent.txt")})});

    // Half the time twice is the whole time: the qualification level comes back unchanged.
    dir.write("halves.lst", "qualification.psd 0.5\nqualification.psd 0.5\n");
    // The same table at ratio 1 is the reference that the two halves must reproduce byte for byte.
    dir.write("whole.lst", "qualification.psd 1\n");
    // These runs are made directly rather than through check_scenarios, so the two outputs can be
    // compared with each other instead of with fixed text.
    const program_run halves = run_program(dir.path(), "halves.lst\nhalves.out\n");
    const program_run whole = run_program(dir.path(), "whole.lst\nwhole.out\n");
    EXPECT_EQ(halves.status, 0);
    // Halves summed as sqrt(0.5 × p² + 0.5 × p²) = p, so the reported rms is that of the
    // qualification table itself.
    EXPECT_NE(halves.transcript.find(as_written("\n PSDeq rms=   14.14 \n")), std::string::npos);
    // Byte equality also covers the formatting: any rounding drift between the two runs would show
    // here.
    EXPECT_EQ(dir.read("halves.out"), dir.read("whole.out"));
    // 1981 rows, the count of whole hertz from 20 to 2000, each as long as this fixed-width
    // template line. A row in a different width or an extra row changes the size.
    EXPECT_EQ(dir.read("halves.out").size(),
              1981u * as_written(" 123456789 \t 123456789 \n").size());
}

// What engineers' files and fingers can produce, one row each: the run ends with the
// right message, status and output, and never reports a failure as a success.
TEST(end_to_end_test, inputs_and_outcomes) {
    // The negative-ratio warning text, with the list line of the offending entry and the table's
    // name.
    auto negative = [](const std::string& name, int line) {
        return "\n warning: list.txt line " + std::to_string(line) + ": the time ratio of " + name +
               " is negative \n";
    };
    temp_folder dir;
    // "folder" is used as a list, a table and an output, each of which must fail to open.
    // "mission" holds the list whose names sit beside it.
    std::filesystem::create_directory(dir.path() / "folder");
    std::filesystem::create_directory(dir.path() / "mission");
    dir.write("a.psd", flat_table(10, 20, "1"));
    // wide gives sqrt(4991) = 70.65 from 10 to 5000 Hz, and narrow gives sqrt(481) = 21.93 from 20
    // to 500 Hz. Their differing bands drive the last-band scenarios below.
    dir.write("wide.psd", flat_table(10, 5000, "1"));
    dir.write("narrow.psd", flat_table(20, 500, "1"));
    // Eleven bytes, including a zero byte, so the length is given explicitly: built from the
    // literal alone, the string would stop at the first zero byte.
    dir.write("garbage.psd", std::string("\x00\xff\x01\x7f\x80 \x1b[2J\xfe", 11));
    // 10 << 20 is 10 MiB: one unbroken token of digits, which the read must reject without hanging
    // or crashing.
    dir.write("digits.psd", std::string(10 << 20, '7'));
    dir.write("letters.psd", std::string(10 << 20, 'x'));
    dir.write("inf_amp.psd", "10 inf\n20 inf\n");
    dir.write("nan_amp.psd", "10 nan\n20 1\n");
    // Slope 2 on log-log axes from (20.5 Hz, 1) to (41 Hz, 4). The 20 Hz row lies before the first
    // point and comes from extending that segment.
    dir.write("half.psd", "20.5 1\n41 4\n");
    dir.write("turning.psd", "30 1\n10 2\n40 4\n");
    dir.write("comment.psd", "10 1\n20 1\n\n # a comment\n30 1\n");
    dir.write("footer.psd", "10 1\r\n15 1\r\n20 1\r\nend of table\r\n");
    dir.write("swapped.psd", "10 1\n15 1\n12 1\n20 1\n");
    // 15 Hz appears twice: rows 10 to 15 keep 1 and rows 16 to 20 take 2, so sqrt(6 × 1 + 5 × 2) =
    // 4.
    dir.write("step.psd", "10 1\n15 1\n15 2\n20 2\n");
    // rms sqrt(2 a) around the 1e-10 threshold: 8.9e-11 fails, 1.1e-10 passes.
    dir.write("below.psd", "10 4e-21\n11 4e-21\n");
    // sqrt(2 × 6e-21) = 1.095e-10, just over the threshold, while below.psd gives sqrt(2 × 4e-21)
    // = 8.944e-11.
    dir.write("above.psd", "10 6e-21\n11 6e-21\n");
    // A 1 MiB name is still echoed in full in the failure message. Only longer names are
    // shortened, as the last test checks.
    const std::string long_name(1 << 20, 'n');
    // a_ok, wide and narrow are the opened-and-rms lines repeated across many scenarios. The ratio
    // text must match the one in each scenario's list.
    const std::string a_ok = file_opened("a.psd", "     1") + rms_line("   3.317");
    const std::string wide = file_opened("wide.psd", "   0.5") + rms_line("   70.65");
    const std::string narrow = file_opened("narrow.psd", "   0.5") + rms_line("   21.93");
    // Ten warnings, for 10 to 19 Hz, each with nan and the frequency right-aligned in eight
    // characters, e.g. "10" padded with six spaces. The whole set is expected twice in a row.
    const std::string inf_amp_warnings = [] {
        std::string w;
        for (int m = 10; m < 20; ++m) {
            const std::string f = std::to_string(m);
            w += warning(f, "     nan", std::string(8 - f.size(), ' ') + f);
        }
        return w + w;
    }();
    // Most scenarios need only list.txt; this builds that single-file list from the given text.
    auto list = [](std::string text) {
        return std::vector<std::pair<std::string, std::string>>{{"list.txt", std::move(text)}};
    };
    // Shared by the negative, infinite and not-a-number ratio scenarios, each of which ends
    // without a key wait and with status 1.
    const std::string not_finite = "\n Error: the equivalent PSD is not a finite number \n";
    // Status 0 is expected only for clean runs, 1 whenever the run ends in an error, and 3 in the
    // cases here that finish with warnings. Checked worked numbers: the typical run gives
    // sqrt(1981 × 0.04) = 8.902, sqrt(1981 × 0.16) = 17.8 and sqrt(1981 × 0.14) = 16.65. The wider
    // last band gives sqrt(1510 × 0.70711 + 481) = 39.35. Ratio 4 gives rows of sqrt(4) = 2 and
    // sqrt(1991 × 2) = 63.1. The negative ratio beside a positive one gives sqrt(0.5 − 0.1 × 0.25)
    // = 0.6892 and sqrt(11 × 0.6892) = 2.753. half.psd sums (k / 20.5)² over 20 to 41 Hz to 50.81,
    // whose square root is 7.128.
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
        {"a band beyond 2,000 Hz: rows up to 2,000; ratio 4 doubles the PSD, 3.01 dB above it",
         list("wide.psd 4\n"), "list.txt\nout.txt\n",
         list_opened("list.txt") + file_opened("wide.psd", "     4") + rms_line("   70.65") +
             output_part("out.txt", "    63.1",
                         beyond("wide.psd", 10, 2000) + ratio_note("4") +
                             over_mission(10, 2000, "3.01", 10)) +
             press_any_key,
         3, rows(10, 2000, "        2")},
        {"a zero ratio: a result of 0, written", list("a.psd 0"), "list.txt out.txt\n",
         list_opened("list.txt") + file_opened("a.psd", "     0") + rms_line("   3.317") +
             output_part("out.txt", "       0",
                         ratio_note("0") + "\n warning: every time ratio is 0: no table adds "
                                           "anything to the equivalent PSD \n") +
             press_any_key,
         3, ""},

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
             output_part("out.txt", "     inf",
                         ratio_note("inf") + over_mission(10, 20, "inf", 10)) +
             not_finite,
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
             output_part("out.txt", "     inf",
                         ratio_note("inf") + over_mission(10, 20, "inf", 10)) +
             not_finite,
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
        // 10 log10(1.53362 / 0.16) = 9.816 dB above the higher table: a warning.
        {"ratios in minutes, 30 and 90: a note, a warning, and the result as the ratios say",
         {{"a20.psd", flat_table(20, 2000, "0.04")},
          {"b20.psd", flat_table(20, 2000, "0.16")},
          {"list.txt", "a20.psd 30\nb20.psd 90\n"}},
         "list.txt\nout.txt\n",
         list_opened("list.txt") + file_opened("a20.psd", "    30") + rms_line("   8.902") +
             file_opened("b20.psd", "    90") + rms_line("    17.8") +
             output_part("out.txt", "   55.12",
                         ratio_note("120") + over_mission(20, 2000, "9.816", 20)) +
             press_any_key,
         3,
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
                     // ln 2 / ln 20 ≈ 0.2314 is the log-log slope from (0.5 Hz, 1) to (10 Hz, 2).
                     // At k = 1 this gives 2^0.2314 ≈ 1.174. From 10 to 20 Hz the table is flat at
                     // 2.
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
    // Every scenario is checked against its transcript, status and, where one is given, its
    // output.
    check_scenarios(dir, scenarios);
    // The inputs named as output are left untouched.
    EXPECT_EQ(dir.read("list.txt"), "a.psd 1");
    // The last two scenarios name list.txt and a.psd as the output. These reads confirm that the
    // refused runs left both with the bytes written for them.
    EXPECT_EQ(dir.read("a.psd"), flat_table(10, 20, "1"));
}

// On Windows a list named with backslashes has its folder joined with a backslash.
TEST(end_to_end_test, a_list_folder_named_the_windows_way) {
    // Only a Windows build treats the backslash as a folder separator, so elsewhere the expected
    // hint would not appear.
    if (!testing_windows_program()) {
        GTEST_SKIP() << "a backslash separates folders on Windows only";
    }
    temp_folder dir;
    // The list and its table sit together in mission, while the program opens table names from the
    // current folder, so s.psd is not found there.
    std::filesystem::create_directory(dir.path() / "mission");
    dir.write("mission/list.txt", "s.psd 1\n");
    dir.write("mission/s.psd", flat_table(10, 20, "1"));
    // check_run compares a single run, so the banner is part of the expected text here, where the
    // scenarios above leave it out.
    check_run(dir, "mission\\list.txt\nout.txt\n",
              banner + list_opened("mission\\list.txt") + "\n Failed to open file: s.psd \n" +
                  " found as mission\\s.psd, but names in a list are opened from the current "
                  "folder \n" +
                  press_any_key,
              1);
}

// Names that never end (/dev/zero as the list or as standard input) and names beyond the
// longest path any file system takes are read no further than 1 MiB: the open failure of
// their place, with the name's first 64 bytes and "...". A table that is /dev/zero has
// no points.
TEST(end_to_end_test, endless_and_overlong_names_and_tables) {
    temp_folder dir;
    dir.write("a.psd", flat_table(10, 20, "1"));
    // Exactly 1 MiB is the longest name read whole. It is echoed in full, and its failure is an
    // ordinary open failure.
    const std::string longest(1 << 20, 'n');
    // One byte past the limit: the name is no longer echoed whole but shown as its first 64 bytes
    // and "...".
    const std::string too_long = longest + "x";
    // The shortened form expected for every name longer than 1 MiB, whatever the prompt.
    const std::string shown = std::string(64, 'n') + "...";
    const std::string a_ok = file_opened("a.psd", "     1") + rms_line("   3.317");
    auto list = [](std::string text) {
        return std::vector<std::pair<std::string, std::string>>{{"list.txt", std::move(text)}};
    };
    // /dev/zero as the list opens, but the first name read from it is shown as only "...". As a
    // table it yields no number, so the rms is 0 and below the threshold. The too-long output name
    // fails right after its prompt, whose text is spelled out here.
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
    // The scenarios run first; the endless standard input needs its own run because a scenario
    // supplies standard input as text.
    check_scenarios(dir, scenarios);
    // Standard input comes from /dev/zero, so the first answer never ends. The run must still stop
    // after 1 MiB and fail at the list prompt.
    const program_run endless_input = run_program_from(dir.path(), "/dev/zero");
    // The whole transcript is only the banner and the failure with "..."; no key wait follows a
    // list that cannot be opened.
    EXPECT_EQ(endless_input.transcript, as_written(banner + " Failed to open file: \n ... \n"));
    EXPECT_EQ(endless_input.status, 1);
}

}  // namespace corvadel
