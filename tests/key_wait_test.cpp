// The final key wait in a real terminal: the program runs on a pseudo-terminal, with
// the names typed there, as a user at a console would.
#include <termios.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/run_program.hpp"
#include "tests/terminal_run.hpp"

namespace corvadel {

namespace {

using namespace std::chrono_literals;

const std::string final_prompt = "Press any key to exit.\r\n\r\n";

void prepare(const temp_folder& dir) {
    dir.write("a.psd", "10 1\n20 1\n");
    dir.write("list.txt", "a.psd 1\n");
}

}  // namespace

TEST(key_wait_test, waits_for_one_fresh_key_without_echo) {
    temp_folder dir;
    prepare(dir);
    terminal_run run(dir.path());
    const termios before = run.settings();
    ASSERT_TRUE(run.wait_for_text("Enter the input filename"));
    run.type("list.txt\n");
    ASSERT_TRUE(run.wait_for_text("Enter the name of the output file."));
    // Keys typed ahead of the final prompt must not end the wait.
    run.type("out.txt\nzz");
    ASSERT_TRUE(run.wait_for_text(final_prompt)) << run.screen();
    ASSERT_TRUE(run.wait_for_key_mode());
    EXPECT_EQ(run.wait_for_exit(500ms), -1) << "ended without a key press";
    const termios waiting = run.settings();
    EXPECT_EQ(waiting.c_lflag & (ECHO | ICANON), 0u);

    run.type("k");
    EXPECT_EQ(run.wait_for_exit(5s), 0);
    const std::string after_prompt = run.screen().substr(run.screen().find(final_prompt));
    EXPECT_EQ(after_prompt, final_prompt) << "the key was echoed";
    const termios restored = run.settings();
    EXPECT_EQ(restored.c_lflag, before.c_lflag);
    EXPECT_EQ(restored.c_iflag, before.c_iflag);
    EXPECT_EQ(restored.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(dir.read("out.txt"),
              "        10 \t         1 \n"
              "        11 \t         1 \n"
              "        12 \t         1 \n"
              "        13 \t         1 \n"
              "        14 \t         1 \n"
              "        15 \t         1 \n"
              "        16 \t         1 \n"
              "        17 \t         1 \n"
              "        18 \t         1 \n"
              "        19 \t         1 \n"
              "        20 \t         1 \n");
}

TEST(key_wait_test, an_arrow_key_leaves_nothing_behind) {
    temp_folder dir;
    prepare(dir);
    terminal_run run(dir.path());
    ASSERT_TRUE(run.wait_for_text("Enter the input filename"));
    run.type("list.txt out.txt\n");
    ASSERT_TRUE(run.wait_for_text(final_prompt)) << run.screen();
    ASSERT_TRUE(run.wait_for_key_mode());
    run.type("\x1b[A");
    EXPECT_EQ(run.wait_for_exit(5s), 0);
    EXPECT_EQ(run.left_in_input(), "");
}

TEST(key_wait_test, a_missing_psd_file_waits_too) {
    temp_folder dir;
    dir.write("list.txt", "missing.psd 1\n");
    terminal_run run(dir.path());
    ASSERT_TRUE(run.wait_for_text("Enter the input filename"));
    run.type("list.txt\n");
    ASSERT_TRUE(run.wait_for_text("Failed to open file: missing.psd"));
    ASSERT_TRUE(run.wait_for_text(final_prompt));
    ASSERT_TRUE(run.wait_for_key_mode());
    EXPECT_EQ(run.wait_for_exit(300ms), -1);
    run.type(" ");
    EXPECT_EQ(run.wait_for_exit(5s), 1);
}

// Both names on the command line make the run unattended, terminal or not; the list's
// name alone leaves the output prompt and the key wait as they are.
TEST(key_wait_test, both_names_given_need_no_key) {
    temp_folder dir;
    prepare(dir);
    terminal_run unattended(dir.path(), {"list.txt", "out.txt"});
    EXPECT_EQ(unattended.wait_for_exit(10s), 0);
    EXPECT_NE(unattended.screen().find(final_prompt), std::string::npos);

    terminal_run list_only(dir.path(), {"list.txt"});
    ASSERT_TRUE(list_only.wait_for_text("Enter the name of the output file."));
    list_only.type("out2.txt\n");
    ASSERT_TRUE(list_only.wait_for_text(final_prompt));
    ASSERT_TRUE(list_only.wait_for_key_mode());
    EXPECT_EQ(list_only.wait_for_exit(300ms), -1);
    list_only.type("k");
    EXPECT_EQ(list_only.wait_for_exit(5s), 0);
    EXPECT_EQ(dir.read("out2.txt"), dir.read("out.txt"));
}

// The key wait is where someone reads the transcript: with standard output redirected
// to a file (`corvadel > run.log` at a terminal), the run ends without one, whatever
// standard input is; the transcript keeps its "Press any key" line. With standard output
// at the terminal, the wait stays, also with the answers piped in.
TEST(key_wait_test, no_wait_when_the_transcript_goes_to_a_file) {
    temp_folder dir;
    prepare(dir);
    const std::filesystem::path answers = dir.write("answers.txt", "list.txt\nout.txt\n");
    const std::filesystem::path log = dir.path() / "run.log";

    {
        terminal_run typed_at_terminal(dir.path(), {}, {}, log);
        typed_at_terminal.type("list.txt\nout.txt\n");
        EXPECT_EQ(typed_at_terminal.wait_for_exit(10s), 0) << "waited for a key";
        EXPECT_EQ(typed_at_terminal.screen().find("Press any key"), std::string::npos);
        EXPECT_TRUE(dir.read("run.log").ends_with("\n Press any key to exit.\n\n"));
    }
    {
        terminal_run piped_in(dir.path(), {}, answers, log);
        EXPECT_EQ(piped_in.wait_for_exit(10s), 0) << "waited for a key";
        EXPECT_TRUE(dir.read("run.log").ends_with("\n Press any key to exit.\n\n"));
    }
    {
        // A failure after a PSD file that did not open ends at once too, with status 1.
        dir.write("missing.txt", "missing.psd 1\n");
        terminal_run failed(dir.path(), {"missing.txt"}, answers, log);
        EXPECT_EQ(failed.wait_for_exit(10s), 1) << "waited for a key";
        EXPECT_TRUE(dir.read("run.log").ends_with(
            "\n Failed to open file: missing.psd \n\n Press any key to exit.\n\n"));
    }
    {
        terminal_run shown(dir.path(), {}, answers);
        ASSERT_TRUE(shown.wait_for_text(final_prompt)) << shown.screen();
        ASSERT_TRUE(shown.wait_for_key_mode());
        EXPECT_EQ(shown.wait_for_exit(300ms), -1) << "ended without a key press";
        shown.type("k");
        EXPECT_EQ(shown.wait_for_exit(5s), 0);
    }
}

// Ctrl-C ends the run by its signal wherever it is pressed: at a prompt, and at the key
// wait, after a success as after a failure, with the terminal's settings back as they
// were.
TEST(key_wait_test, ctrl_c_ends_the_run_by_its_signal) {
    temp_folder dir;
    prepare(dir);
    dir.write("missing.txt", "missing.psd 1\n");
    struct row {
        const char* label;
        std::vector<std::string> args;
        const char* typed;     // before Ctrl-C
        std::string wait_for;  // on the screen before Ctrl-C
        bool at_key_wait;
    };
    const row rows[] = {
        {"at the first prompt", {}, "", "Enter the input filename", false},
        {"at the output prompt", {"list.txt"}, "", "Enter the name of the output file.", false},
        {"at the key wait after a result",
         {"list.txt"},
         "out.txt\n",
         "Enter the name of the output file.",
         true},
        {"at the key wait after a failure", {"missing.txt"}, "", final_prompt, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        terminal_run run(dir.path(), r.args);
        const termios before = run.settings();
        ASSERT_TRUE(run.wait_for_text(r.wait_for)) << run.screen();
        run.type(r.typed);
        if (r.at_key_wait) {
            ASSERT_TRUE(run.wait_for_text(final_prompt)) << run.screen();
            ASSERT_TRUE(run.wait_for_key_mode());
        }
        run.type("\x03");
        EXPECT_EQ(run.wait_for_exit(5s), -2);
        EXPECT_EQ(run.settings().c_lflag, before.c_lflag);
    }
}

}  // namespace corvadel
