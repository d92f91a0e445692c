// The built program, run as a user would: files in a temporary folder, names typed on
// standard input, no terminal. Transcript, output file and exit status compared whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

std::string rms_line(const std::string& rms) {
    return "\n rms = " + rms + " \n";
}

std::string warning(const std::string& m, const std::string& value, const std::string& f) {
    return "\n warning: psd[" + m + "]=" + value + " at f[" + m + "]=" + f + " Hz \n";
}

// From the end of the list to the overall rms.
std::string output_part(const std::string& out_name, const std::string& psd_eq_rms) {
    return "\n\n\n\n Enter the name of the output file. \n Opened File: \n " + out_name +
           " \n\n\n PSDeq rms=" + psd_eq_rms + " \n";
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

void check_run(const temp_folder& dir, const std::string& typed, const std::string& transcript,
               int status) {
    const program_run run = run_program(dir.path(), typed);
    EXPECT_EQ(run.transcript, transcript);
    EXPECT_EQ(run.status, status);
}

}  // namespace

TEST(end_to_end_test, typical_two_file_run) {
    temp_folder dir;
    dir.write("a.psd", flat_table(20, 2000, "0.04"));
    dir.write("b.psd", flat_table(20, 2000, "0.16"));
    dir.write("list.txt", "a.psd\t0.25\nb.psd\t0.75\n");
    // rms of a: sqrt(1981 * 0.04); psd_eq = sqrt(0.25 * 0.04^2 + 0.75 * 0.16^2) = 0.14.
    check_run(dir, "list.txt\nout.txt\n",
              banner + list_opened("list.txt") + file_opened("a.psd", "  0.25") +
                  rms_line("   8.902") + file_opened("b.psd", "  0.75") + rms_line("    17.8") +
                  output_part("out.txt", "   16.65") + press_any_key,
              0);
    EXPECT_EQ(dir.read("out.txt"), rows(20, 2000, "     0.14"));
}

TEST(end_to_end_test, windows_line_ends_and_two_names_on_one_line) {
    temp_folder dir;
    dir.write("a.psd", flat_table(10, 20, "1", "\r\n"));
    dir.write("list.txt", "\r\n\r\n a.psd \t 1 \r\n\r\n");
    dir.write("out.txt", "old content that must go\n");
    check_run(dir, "  list.txt out.txt\n",
              banner + list_opened("list.txt") + file_opened("a.psd", "     1") +
                  rms_line("   3.317") + output_part("out.txt", "   3.317") + press_any_key,
              0);
    EXPECT_EQ(dir.read("out.txt"), rows(10, 20, "        1"));
}

TEST(end_to_end_test, empty_list_gives_an_empty_output) {
    temp_folder dir;
    dir.write("list.txt", " \r\n\n");
    check_run(dir, "list.txt\nout.txt\n",
              banner + list_opened("list.txt") + output_part("out.txt", "       0") + press_any_key,
              0);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "out.txt"));
    EXPECT_EQ(dir.read("out.txt"), "");
}

TEST(end_to_end_test, failures_to_open) {
    temp_folder dir;
    dir.write("a.psd", flat_table(10, 20, "1"));
    dir.write("list.txt", "a.psd 1\na.psd 1\nmissing.psd 1\na.psd 1\n");
    const std::string two_files = file_opened("a.psd", "     1") + rms_line("   3.317");
    // A missing PSD file: what came before stays printed, then the key wait, status 1.
    check_run(dir, "list.txt\nout.txt\n",
              banner + list_opened("list.txt") + two_files + two_files +
                  "\n Failed to open file: missing.psd \n" + press_any_key,
              1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.txt"));
    // A missing list, and standard input at its end: no key wait.
    check_run(dir, "nolist.txt\n", banner + " Failed to open file: \n nolist.txt \n", 1);
    check_run(dir, "", banner + " Failed to open file: \n  \n", 1);
    // Standard input ends at the output prompt; an output folder that does not exist.
    dir.write("one.txt", "a.psd 1");
    const std::string one_file = banner + list_opened("one.txt") + two_files +
                                 "\n\n\n\n Enter the name of the output file. \n";
    check_run(dir, "one.txt", one_file + " Failed to open file: \n  \n", 1);
    check_run(dir, "one.txt\nno/such/folder.txt\n",
              one_file + " Failed to open file: \n no/such/folder.txt \n", 1);
}

TEST(end_to_end_test, list_entries_that_are_not_what_they_seem) {
    temp_folder dir;
    dir.write("a.psd", flat_table(10, 20, "1"));
    // A ratio that is not a number: ratio 0, and the text is the next entry's name.
    dir.write("list.txt", "a.psd x2\n");
    check_run(dir, "list.txt\n",
              banner + list_opened("list.txt") + file_opened("a.psd", "     0") +
                  rms_line("   3.317") + "\n Failed to open file: x2 \n" + press_any_key,
              1);
    // A name with a blank is two tokens.
    dir.write("list.txt", "my a.psd 0.5\n");
    check_run(dir, "list.txt\n",
              banner + list_opened("list.txt") + "\n Failed to open file: my \n" + press_any_key,
              1);
    // The last name with no ratio is used with ratio 0.
    dir.write("list.txt", "a.psd 1\na.psd");
    check_run(dir, "list.txt\nout.txt\n",
              banner + list_opened("list.txt") + file_opened("a.psd", "     1") +
                  rms_line("   3.317") + file_opened("a.psd", "     0") + rms_line("   3.317") +
                  output_part("out.txt", "   3.317") + press_any_key,
              0);
    EXPECT_EQ(dir.read("out.txt"), rows(10, 20, "        1"));
}

TEST(end_to_end_test, table_errors_end_the_run) {
    temp_folder dir;
    dir.write("list.txt", "bad.psd 1\n");
    const std::string head = banner + list_opened("list.txt") + file_opened("bad.psd", "     1");
    struct row {
        const char* table;
        std::string tail;
    };
    const row rows_[] = {
        {"10 1\n20 1\n30 0\n", "\n ar error \n"},
        {"10 1\n20 1\n30", "\n ar error \n"},
        {"10 1\n20 1\n30 abc\n", "\n ar error \n"},
        {"10 1\n200000 1\n", "\n frequency error:   2e+005 Hz is out of range \n"},
        {"-1 1\n10 1\n", "\n frequency error:       -1 Hz is out of range \n"},
        {"nan 1\n10 1\n", "\n frequency error:      nan Hz is out of range \n"},
        {"10 1\n-inf 1\n", "\n frequency error:     -inf Hz is out of range \n"},
        {"", rms_line("       0") + "\n Error \n"},
        {"50 0.1\n", warning("50", "       0", "       0") + warning("50", "       0", "       0") +
                         rms_line("       0") + "\n Error \n"},
        {"21.5 1\n20.3 1\n", rms_line("       0") + "\n Error \n"},
        {"10 1e-30\n20 1e-30\n", rms_line("3.317e-015") + "\n Error \n"},
        {"0.5 2\n10 2\n", warning("0", "     nan", "       0") +
                              warning("0", "     nan", "       0") + rms_line("     nan") +
                              "\n Error \n"},
    };
    for (const row& r : rows_) {
        dir.write("bad.psd", r.table);
        check_run(dir, "list.txt\nout.txt\n", head + r.tail, 1);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.txt")) << r.table;
    }
}

TEST(end_to_end_test, zero_hertz_in_the_band) {
    temp_folder dir;
    // Rising first segment: 0 at 0 Hz, warned twice, and the run goes on.
    dir.write("rising.psd", "0.5 1\n10 2\n20 2\n");
    dir.write("list.txt", "rising.psd 1\n");
    const std::string zero = warning("0", "       0", "       0");
    const program_run rising = run_program(dir.path(), "list.txt\nout.txt\n");
    EXPECT_EQ(rising.status, 0);
    EXPECT_NE(
        rising.transcript.find(file_opened("rising.psd", "     1") + zero + zero + "\n rms = "),
        std::string::npos)
        << rising.transcript;
    // Falling first segment: +inf at 0 Hz, no warning, and an inf row.
    dir.write("falling.psd", "0.5 2\n10 1\n");
    dir.write("list.txt", "falling.psd 1\n");
    const program_run falling = run_program(dir.path(), "list.txt\nout.txt\n");
    EXPECT_EQ(falling.status, 0);
    EXPECT_NE(falling.transcript.find(rms_line("     inf") + output_part("out.txt", "     inf")),
              std::string::npos)
        << falling.transcript;
    EXPECT_EQ(dir.read("out.txt").substr(0, 24), "         0 \t       inf \n");
}

TEST(end_to_end_test, combination_over_the_last_files_band) {
    temp_folder dir;
    dir.write("wide.psd", flat_table(10, 5000, "1"));
    dir.write("narrow.psd", flat_table(20, 500, "1"));
    // The last band is narrower: rows from 20 to 500 only.
    dir.write("list.txt", "wide.psd 0.5\nnarrow.psd 0.5\n");
    check_run(dir, "list.txt\nout.txt\n",
              banner + list_opened("list.txt") + file_opened("wide.psd", "   0.5") +
                  rms_line("   70.65") + file_opened("narrow.psd", "   0.5") +
                  rms_line("   21.93") + output_part("out.txt", "   21.93") + press_any_key,
              0);
    EXPECT_EQ(dir.read("out.txt"), rows(20, 500, "        1"));
    // A band beyond 2,000 Hz: rows up to 2,000 only. Ratio 4 doubles the PSD.
    dir.write("list.txt", "wide.psd 4\n");
    check_run(dir, "list.txt\nout.txt\n",
              banner + list_opened("list.txt") + file_opened("wide.psd", "     4") +
                  rms_line("   70.65") + output_part("out.txt", "    63.1") + press_any_key,
              0);
    EXPECT_EQ(dir.read("out.txt"), rows(10, 2000, "        2"));
    // A negative ratio: no rows, and an overall rms that is not a number.
    dir.write("list.txt", "narrow.psd -1\n");
    check_run(dir, "list.txt\nout.txt\n",
              banner + list_opened("list.txt") + file_opened("narrow.psd", "    -1") +
                  rms_line("   21.93") + output_part("out.txt", "     nan") + press_any_key,
              0);
    EXPECT_EQ(dir.read("out.txt"), "");
}

TEST(end_to_end_test, at_most_max_points_per_table_and_100_files) {
    temp_folder dir;
    std::string big;
    for (int j = 0; j < 200000; ++j) {
        big += std::to_string(1 + j / 2) + (j % 2 == 0 ? ".0" : ".5") + " 0.25\n";
    }
    dir.write("big.psd", big + "100001 0\n");  // the point past the limit is never read
    dir.write("list.txt", "big.psd 1\n");
    check_run(dir, "list.txt\nout.txt\n",
              banner + list_opened("list.txt") + file_opened("big.psd", "     1") +
                  rms_line("   158.1") + output_part("out.txt", "   22.36") + press_any_key,
              0);
    EXPECT_EQ(dir.read("out.txt"), rows(1, 2000, "     0.25"));

    dir.write("a.psd", flat_table(10, 20, "1"));
    std::string list;
    std::string reports;
    for (int n = 0; n < 100; ++n) {
        list += "a.psd 0.01\n";
        reports += file_opened("a.psd", "  0.01") + rms_line("   3.317");
    }
    dir.write("list.txt", list);
    check_run(dir, "list.txt\nout.txt\n",
              banner + list_opened("list.txt") + reports + output_part("out.txt", "   3.317") +
                  press_any_key,
              0);
    dir.write("list.txt", list + "a.psd");
    check_run(dir, "list.txt\nout.txt\n",
              banner + list_opened("list.txt") + reports +
                  "\n too many files in the list: at most 100 \n",
              1);
}

namespace {

std::string source_file(const std::string& relative) {
    std::ifstream in(std::filesystem::path(CORVADEL_SOURCE_DIR) / relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// The shipped examples print the published overall levels of their profiles, and the
// output table agrees with an independent evaluation of the formulas (tests/data).
TEST(end_to_end_test, shipped_examples) {
    temp_folder dir;
    for (const char* name : {"navmat_p9492.psd", "qualification.psd", "mission.lst"}) {
        dir.write(name, source_file(std::string("examples/") + name));
    }
    check_run(dir, "mission.lst\nequivalent.psd\n",
              banner + list_opened("mission.lst") + file_opened("navmat_p9492.psd", "  0.25") +
                  rms_line("   6.059") + file_opened("qualification.psd", "  0.75") +
                  rms_line("   14.14") + output_part("equivalent.psd", "    13.2") + press_any_key,
              0);
    EXPECT_EQ(dir.read("equivalent.psd"), source_file("tests/data/mission_equivalent.txt"));

    // Half the time twice is the whole time: the qualification level comes back unchanged.
    dir.write("halves.lst", "qualification.psd 0.5\nqualification.psd 0.5\n");
    dir.write("whole.lst", "qualification.psd 1\n");
    const program_run halves = run_program(dir.path(), "halves.lst\nhalves.out\n");
    const program_run whole = run_program(dir.path(), "whole.lst\nwhole.out\n");
    EXPECT_EQ(halves.status, 0);
    EXPECT_NE(halves.transcript.find("\n PSDeq rms=   14.14 \n"), std::string::npos);
    EXPECT_EQ(dir.read("halves.out"), dir.read("whole.out"));
    EXPECT_EQ(dir.read("halves.out").size(), 1981u * 24u);
}

// Inputs that engineers' files and fingers can produce, one row each: the run ends with
// the right message and status, and never reports a failure as a success.
TEST(end_to_end_test, bad_inputs) {
    temp_folder dir;
    std::filesystem::create_directory(dir.path() / "folder");
    dir.write("a.psd", flat_table(10, 20, "1"));
    dir.write("garbage.psd", std::string("\x00\xff\x01\x7f\x80 \x1b[2J\xfe", 11));
    dir.write("digits.psd", std::string(10 << 20, '7'));
    dir.write("letters.psd", std::string(10 << 20, 'x'));
    dir.write("inf_amp.psd", "10 inf\n20 inf\n");
    dir.write("nan_freq.psd", "nan 1\n20 1\n");
    dir.write("nan_amp.psd", "10 nan\n20 1\n");
    const std::string long_name(1 << 20, 'n');
    const std::string a_ok = file_opened("a.psd", "     1") + rms_line("   3.317");
    struct row {
        std::string label;
        std::string list;  // written to list.txt
        std::string typed;
        std::string tail;  // expected transcript after the banner
        int status;
    };
    const row rows_[] = {
        {"binary garbage as a table", "garbage.psd 1", "list.txt out.txt\n",
         list_opened("list.txt") + file_opened("garbage.psd", "     1") + rms_line("       0") +
             "\n Error \n",
         1},
        {"binary garbage as a list", std::string("\x01\x02\xff \x80", 5), "list.txt out.txt\n",
         list_opened("list.txt") + "\n Failed to open file: \x01\x02\xff \n" + press_any_key, 1},
        {"a 1 MB name typed", "", long_name + "\n", " Failed to open file: \n " + long_name + " \n",
         1},
        {"a 1 MB name in the list", long_name + " 1", "list.txt\n",
         list_opened("list.txt") + "\n Failed to open file: " + long_name + " \n" + press_any_key,
         1},
        {"a 10 MB number", "digits.psd 1", "list.txt\n",
         list_opened("list.txt") + file_opened("digits.psd", "     1") + "\n ar error \n", 1},
        {"a 10 MB word", "letters.psd 1", "list.txt\n",
         list_opened("list.txt") + file_opened("letters.psd", "     1") + rms_line("       0") +
             "\n Error \n",
         1},
        {"nan as a frequency", "nan_freq.psd 1", "list.txt\n",
         list_opened("list.txt") + file_opened("nan_freq.psd", "     1") +
             "\n frequency error:      nan Hz is out of range \n",
         1},
        {"nan as an amplitude", "nan_amp.psd 1", "list.txt\n",
         list_opened("list.txt") + file_opened("nan_amp.psd", "     1") + "\n ar error \n", 1},
        {"inf as an amplitude", "inf_amp.psd 1", "list.txt\n",
         list_opened("list.txt") + file_opened("inf_amp.psd", "     1") +
             [] {
                 std::string w;
                 for (int m = 10; m < 20; ++m) {
                     w += warning(
                         std::to_string(m), "     nan",
                         std::string(8 - std::to_string(m).size(), ' ') + std::to_string(m));
                 }
                 return w + w;
             }() +
             rms_line("     nan") + "\n Error \n",
         1},
        {"inf as a ratio", "a.psd inf", "list.txt out.txt\n",
         list_opened("list.txt") + file_opened("a.psd", "   inf") + rms_line("   3.317") +
             output_part("out.txt", "     inf") + press_any_key,
         0},
        {"nan as a ratio", "a.psd nan", "list.txt out.txt\n",
         list_opened("list.txt") + file_opened("a.psd", "   nan") + rms_line("   3.317") +
             output_part("out.txt", "     nan") + press_any_key,
         0},
        {"a zero ratio", "a.psd 0", "list.txt out.txt\n",
         list_opened("list.txt") + file_opened("a.psd", "     0") + rms_line("   3.317") +
             output_part("out.txt", "       0") + press_any_key,
         0},
        {"a folder as the list", "", "folder\n", " Failed to open file: \n folder \n", 1},
        {"a folder as a table", "a.psd 1\nfolder 1", "list.txt\n",
         list_opened("list.txt") + a_ok + "\n Failed to open file: folder \n" + press_any_key, 1},
        {"a folder as the output", "a.psd 1", "list.txt folder\n",
         list_opened("list.txt") + a_ok +
             "\n\n\n\n Enter the name of the output file. \n Failed to open file: \n folder \n",
         1},
        {"a table that fails to read", "a.psd 1\n/proc/self/mem 1", "list.txt\n",
         list_opened("list.txt") + a_ok + file_opened("/proc/self/mem", "     1") +
             "\n Failed to open file: /proc/self/mem \n" + press_any_key,
         1},
        {"a full disk", "a.psd 1", "list.txt /dev/full\n",
         list_opened("list.txt") + a_ok +
             "\n\n\n\n Enter the name of the output file. \n Opened File: \n /dev/full \n\n"
             "\n Failed to write file: /dev/full \n",
         1},
        {"the list as the output", "a.psd 1", "list.txt ./list.txt\n",
         list_opened("list.txt") + a_ok +
             "\n\n\n\n Enter the name of the output file. \n"
             "\n output file is an input of this run: ./list.txt \n",
         1},
        {"a table as the output", "a.psd 1", "list.txt folder/../a.psd\n",
         list_opened("list.txt") + a_ok +
             "\n\n\n\n Enter the name of the output file. \n"
             "\n output file is an input of this run: folder/../a.psd \n",
         1},
    };
    for (const row& r : rows_) {
        SCOPED_TRACE(r.label);
        dir.write("list.txt", r.list);
        std::filesystem::remove(dir.path() / "out.txt");
        const program_run run = run_program(dir.path(), r.typed);
        EXPECT_EQ(run.transcript, banner + r.tail);
        EXPECT_EQ(run.status, r.status);
    }
    // The inputs named as output are left untouched.
    EXPECT_EQ(dir.read("list.txt"), "a.psd 1");
    EXPECT_EQ(dir.read("a.psd"), flat_table(10, 20, "1"));
}

namespace {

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

}  // namespace

// Tables that are not a plain rising list: a first point between whole frequencies, and
// frequencies that turn back, evaluated point by point as written.
TEST(end_to_end_test, unusual_table_shapes) {
    temp_folder dir;
    dir.write("half.psd", "20.5 1\n41 4\n");
    dir.write("list.txt", "half.psd 1\n");
    check_run(dir, "list.txt\nout.txt\n",
              banner + list_opened("list.txt") + file_opened("half.psd", "     1") +
                  rms_line("   7.128") + output_part("out.txt", "   7.128") + press_any_key,
              0);
    // Slope 2 on log axes, extended below 20.5 Hz down to 20 Hz.
    EXPECT_EQ(dir.read("out.txt"), rows_of(20, 41, [](int k) { return (k / 20.5) * (k / 20.5); }));

    dir.write("turning.psd", "30 1\n10 2\n40 4\n");
    dir.write("list.txt", "turning.psd 1\n");
    check_run(dir, "list.txt\nout.txt\n",
              banner + list_opened("list.txt") + file_opened("turning.psd", "     1") +
                  rms_line("   6.412") + output_part("out.txt", "   6.412") + press_any_key,
              0);
    // 30 Hz lies on the segment from 10 to 40 Hz: 2 * sqrt(3), not the first point's 1.
    EXPECT_EQ(dir.read("out.txt"), rows_of(30, 40, [](int k) { return 2 * std::sqrt(k / 10.0); }));
    EXPECT_EQ(dir.read("out.txt").substr(0, 24), "        30 \t    3.4641 \n");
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
    struct row {
        const char* label;
        std::string list;
        std::string typed;
        std::string tail;
    };
    const row rows[] = {
        {"/dev/zero as the list", "", "/dev/zero\nout.txt\n",
         list_opened("/dev/zero") + "\n Failed to open file: ... \n" + press_any_key},
        {"/dev/zero as a table", "a.psd 1\n/dev/zero 1\n", "list.txt\nout.txt\n",
         list_opened("list.txt") + a_ok + file_opened("/dev/zero", "     1") +
             rms_line("       0") + "\n Error \n"},
        {"a list name too long", "", too_long + "\nout.txt\n",
         " Failed to open file: \n " + shown + " \n"},
        {"the longest list name", "", longest + "\nout.txt\n",
         " Failed to open file: \n " + longest + " \n"},
        {"a table name too long", "a.psd 1\n" + too_long + " 1\n", "list.txt\nout.txt\n",
         list_opened("list.txt") + a_ok + "\n Failed to open file: " + shown + " \n" +
             press_any_key},
        {"an output name too long", "a.psd 1\n", "list.txt\n" + too_long + "\n",
         list_opened("list.txt") + a_ok +
             "\n\n\n\n Enter the name of the output file. \n Failed to open file: \n " + shown +
             " \n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        dir.write("list.txt", r.list);
        const program_run run = run_program(dir.path(), r.typed);
        EXPECT_EQ(run.transcript, banner + r.tail);
        EXPECT_EQ(run.status, 1);
    }
    const program_run endless_input = run_program_from(dir.path(), "/dev/zero");
    EXPECT_EQ(endless_input.transcript, banner + " Failed to open file: \n ... \n");
    EXPECT_EQ(endless_input.status, 1);
}

}  // namespace corvadel
