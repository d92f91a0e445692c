// The final key wait of a Windows build at a console: Wine's console, on a
// pseudo-terminal, stands in for Windows' own. Runs only against a Windows program
// (CORVADEL_TEST_WRAPPER=wine CORVADEL_TEST_EXE=.../corvadel.exe); Wine turns the
// terminal's keys into console key events, which the program reads with
// ReadConsoleInputW.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "tests/run_program.hpp"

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

class console_run {
  public:
    explicit console_run(const std::filesystem::path& folder) {
        const std::vector<std::string> command = program_command();
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (const std::string& word : command) {
                argv.push_back(const_cast<char*>(word.c_str()));
            }
            argv.push_back(nullptr);
            if (chdir(folder.c_str()) != 0) {
                _exit(127);
            }
            execvp(argv[0], argv.data());
            _exit(127);
        }
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    }
    console_run(const console_run&) = delete;
    console_run& operator=(const console_run&) = delete;
    ~console_run() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(slave_);
        close(master_);
    }

    void type(const std::string& keys) const {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads the screen until text appears; false after the time limit.
    bool wait_for_text(const std::string& text, std::chrono::milliseconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (without_blanks(screen_).find(without_blanks(text)) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            read_some(50);
        }
        return true;
    }

    // Wine's console takes the terminal's keys one by one once the program reads from it;
    // keys sent before that would be taken as a line by the terminal. Waits for it.
    bool wait_for_key_mode(std::chrono::milliseconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            termios t{};
            tcgetattr(slave_, &t);
            if ((t.c_lflag & ICANON) == 0) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            read_some(10);
        }
    }

    // The exit status once the program has ended within limit, else -1 (still running).
    int wait_for_exit(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return -1;
            }
            read_some(20);
        }
    }

    const std::string& screen() const { return screen_; }

  private:
    void read_some(int timeout_ms) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1) {
            return;
        }
        char buffer[4096];
        const ssize_t got = read(master_, buffer, sizeof buffer);
        if (got > 0) {
            screen_.append(buffer, static_cast<std::size_t>(got));
        }
    }

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    std::string screen_;
};

}  // namespace

TEST(console_key_wait_test, a_fresh_key_ends_the_wait_and_keys_typed_ahead_do_not) {
    if (!testing_windows_program()) {
        GTEST_SKIP() << "for a Windows program in Wine's console; key_wait_test covers Linux";
    }
    temp_folder dir;
    dir.write("a.psd", "10 1\n20 1\n");
    dir.write("list.txt", "a.psd 1\n");
    console_run run(dir.path());
    ASSERT_TRUE(run.wait_for_text("Enter the input filename")) << run.screen();
    ASSERT_TRUE(run.wait_for_key_mode());
    run.type("list.txt\r");
    ASSERT_TRUE(run.wait_for_text("Enter the name of the output file.")) << run.screen();
    // Typed ahead of the final prompt, with the name: flushed before the wait.
    run.type("out.txt\rzz");
    ASSERT_TRUE(run.wait_for_text("Press any key to exit.")) << run.screen();
    EXPECT_EQ(run.wait_for_exit(1s), -1) << "ended without a fresh key";
    run.type("k");
    EXPECT_EQ(run.wait_for_exit(30s), 0);
    EXPECT_EQ(dir.read("out.txt").size(), 11 * as_written("        10 \t         1 \n").size());
}

}  // namespace corvadel
