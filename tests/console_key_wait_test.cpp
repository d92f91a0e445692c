// The final key wait of a Windows build at a console: Wine's console, on a
// pseudo-terminal, stands in for Windows' own. Runs only against a Windows program
// (CORVADEL_TEST_WRAPPER=wine CORVADEL_TEST_EXE=.../corvadel.exe); Wine turns the
// terminal's keys into console key events, which the program reads with
// ReadConsoleInputW.
#include <termios.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "tests/run_program.hpp"
#include "tests/terminal_run.hpp"

namespace corvadel {

namespace {

using namespace std::chrono_literals;

// The screen as text: Wine's console draws with escape sequences and moves the cursor
// over blanks instead of writing them, so both are left out, of the screen and of the
// texts looked for.
std::string without_blanks(const std::string& text) {
    std::string kept;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            i += 2;  // ESC [ parameters, then one letter
            while (i < text.size() && !std::isalpha(static_cast<unsigned char>(text[i]))) {
                ++i;
            }
        } else if (text[i] != ' ') {
            kept += text[i];
        }
    }
    return kept;
}

// Waits until text shows on the console's screen, blanks and escape sequences aside.
bool wait_for_console_text(terminal_run& run, const std::string& text,
                           std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (without_blanks(run.screen()).find(without_blanks(text)) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        run.read_some(50);
    }
    return true;
}

}  // namespace

TEST(console_key_wait_test, a_fresh_key_ends_the_wait_and_keys_typed_ahead_do_not) {
    if (!testing_windows_program()) {
        GTEST_SKIP() << "for a Windows program in Wine's console; key_wait_test covers Linux";
    }
    temp_folder dir;
    dir.write("a.psd", "10 1\n20 1\n");
    dir.write("list.txt", "a.psd 1\n");
    terminal_run run(dir.path());
    ASSERT_TRUE(wait_for_console_text(run, "Enter the input filename")) << run.screen();
    ASSERT_TRUE(run.wait_for_key_mode(30s));
    run.type("list.txt\r");
    ASSERT_TRUE(wait_for_console_text(run, "Enter the name of the output file.")) << run.screen();
    // Typed ahead of the final prompt, with the name: flushed before the wait.
    run.type("out.txt\rzz");
    ASSERT_TRUE(wait_for_console_text(run, "Press any key to exit.")) << run.screen();
    EXPECT_EQ(run.wait_for_exit(1s), -1) << "ended without a fresh key";
    run.type("k");
    EXPECT_EQ(run.wait_for_exit(30s), 0);
    EXPECT_EQ(dir.read("out.txt").size(), 11 * as_written("        10 \t         1 \n").size());
}

// Wine's console belongs to the program alone, as the window of a double-click does:
// every end waits for a key, a table error too, with "Press any key" added after its
// message; the status stays 1.
TEST(console_key_wait_test, a_console_of_its_own_waits_after_a_failure) {
    if (!testing_windows_program()) {
        GTEST_SKIP() << "for a Windows program in Wine's console; key_wait_test covers Linux";
    }
    temp_folder dir;
    dir.write("bad.psd", "10 1\n20 0\n");
    dir.write("list.txt", "bad.psd 1\n");
    terminal_run run(dir.path(), {"list.txt"});
    ASSERT_TRUE(wait_for_console_text(run, "ar error")) << run.screen();
    ASSERT_TRUE(wait_for_console_text(run, "Press any key to exit.")) << run.screen();
    EXPECT_EQ(run.wait_for_exit(1s), -1) << "ended without a key";
    run.type("k");
    EXPECT_EQ(run.wait_for_exit(30s), 1);
}

// Ctrl-C is a failure, with status 130, at a prompt and at the key wait, after a result
// as after a failure.
TEST(console_key_wait_test, ctrl_c_ends_the_run_with_status_130) {
    if (!testing_windows_program()) {
        GTEST_SKIP() << "for a Windows program in Wine's console; key_wait_test covers Linux";
    }
    temp_folder dir;
    dir.write("a.psd", "10 1\n20 1\n");
    dir.write("list.txt", "a.psd 1\n");
    dir.write("missing.txt", "missing.psd 1\n");
    struct row {
        const char* label;
        std::vector<std::string> args;
        std::string answer;  // typed at the output prompt, when not empty
        std::string wait_for;
    };
    const row rows[] = {
        {"at the first prompt", {}, "", "Enter the input filename"},
        {"at the key wait after a result", {"list.txt"}, "out.txt\r", "Press any key to exit."},
        {"at the key wait after a failure", {"missing.txt"}, "", "Press any key to exit."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        terminal_run run(dir.path(), r.args);
        ASSERT_TRUE(run.wait_for_key_mode(30s));
        if (!r.answer.empty()) {
            ASSERT_TRUE(wait_for_console_text(run, "Enter the name of the output file."))
                << run.screen();
            run.type(r.answer);
        }
        ASSERT_TRUE(wait_for_console_text(run, r.wait_for)) << run.screen();
        // Wine's console leaves the terminal's own Ctrl-C on: a signal to every process on
        // it, which Wine hands to the program's console handler (Ctrl-C read as a key is
        // key_event_test's). A signal that comes while the program is still busy with the
        // console can leave Wine hung in the process's exit, about 1 run in 150 here;
        // pressed once the program has settled at its wait, it tests the program, not Wine.
        EXPECT_EQ(run.wait_for_exit(2s), -1) << "ended before Ctrl-C";
        run.type("\x03");
        EXPECT_EQ(run.wait_for_exit(30s), 130);
    }
}

}  // namespace corvadel
