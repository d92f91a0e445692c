// The final key wait in a real terminal: the program runs on a pseudo-terminal, with
// the names typed there, as a user at a console would.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/run_program.hpp"

namespace corvadel {

namespace {

using namespace std::chrono_literals;

class terminal_run {
  public:
    explicit terminal_run(const std::filesystem::path& folder,
                          const std::vector<std::string>& args = {}) {
        std::vector<char*> argv{const_cast<char*>(CORVADEL_EXE)};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (chdir(folder.c_str()) != 0) {
                _exit(127);
            }
            execv(CORVADEL_EXE, argv.data());
            _exit(127);
        }
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    }
    terminal_run(const terminal_run&) = delete;
    terminal_run& operator=(const terminal_run&) = delete;
    ~terminal_run() {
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
    bool wait_for_text(const std::string& text, std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (screen_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) {
                return false;
            }
        }
        return true;
    }

    // The exit status once the program has ended within limit, else -1 (still running).
    int wait_for_exit(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                while (read_some(50)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return -1;
            }
            read_some(20);
        }
    }

    termios settings() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }

    // The prompt is printed before the key wait switches the terminal to single keys and
    // drops type-ahead: a key sent in between would be dropped. Waits for the switch.
    bool wait_for_key_mode(std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while ((settings().c_lflag & ICANON) != 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            read_some(10);
        }
        return true;
    }

    // Whatever is left unread in the terminal's input, as the shell would get it next.
    // Never blocks.
    std::string left_in_input() const {
        termios raw = settings();
        raw.c_lflag &= static_cast<tcflag_t>(~ICANON);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        tcsetattr(slave_, TCSANOW, &raw);
        fcntl(slave_, F_SETFL, fcntl(slave_, F_GETFL) | O_NONBLOCK);
        char buffer[64];
        const ssize_t got = read(slave_, buffer, sizeof buffer);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "";
    }

    const std::string& screen() const { return screen_; }

  private:
    bool read_some(int timeout_ms) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1) {
            return false;
        }
        char buffer[4096];
        const ssize_t got = read(master_, buffer, sizeof buffer);
        if (got <= 0) {
            return false;
        }
        screen_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    std::string screen_;
};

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
