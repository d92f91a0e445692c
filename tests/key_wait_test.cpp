// The final key wait in a real terminal: the program runs on a pseudo-terminal, with
// the names typed there, as a user at a console would.
#include <termios.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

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

}  // namespace corvadel
