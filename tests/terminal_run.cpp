/*
 * Forks the program under test onto a new pseudo-terminal and drives it from the master side. type
 * writes keys, read_some appends the program's output to screen_, and the wait functions poll
 * until text, a terminal mode or an exit shows up. The parent also keeps its own slave descriptor
 * open, so settings and left_in_input can look at the terminal's modes and its unread input. The
 * destructor kills the child only if wait_for_exit never saw it end.
 */
#include "tests/terminal_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/run_program.hpp"

namespace corvadel {

terminal_run::terminal_run(const std::filesystem::path& folder,
                           const std::vector<std::string>& args,
                           const std::filesystem::path& stdin_path,
                           const std::filesystem::path& stdout_path) {
    std::vector<std::string> command = program_command();
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (const std::string& word : command) {
        // The pointers point into command's strings, so command must stay alive until execvp;
        // const_cast is needed only because execvp takes char* const[].
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    // In the child, forkpty makes the new terminal the controlling terminal and standard input,
    // output and error, so the redirections below replace only what they name.
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ < 0) {
        throw std::runtime_error("forkpty failed");
    }
    if (pid_ == 0) {
        if (!stdin_path.empty()) {
            const int in = open(stdin_path.c_str(), O_RDONLY);
            if (in < 0 || dup2(in, 0) < 0) {
                // _exit leaves the child without running the parent's exit handlers or flushing
                // stdio buffers copied from it.
                _exit(127);
            }
        }
        if (!stdout_path.empty()) {
            const int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || dup2(out, 1) < 0) {
                _exit(127);
            }
        }
        if (chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
}

terminal_run::~terminal_run() {
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(slave_);
    close(master_);
}

void terminal_run::type(const std::string& keys) const {
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
        throw std::runtime_error("typing failed");
    }
}

bool terminal_run::read_some(int timeout_ms) {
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

bool terminal_run::wait_for_text(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (screen_.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // left at or below zero means the deadline has passed. A false read_some means nothing
        // arrived in the time left.
        if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) {
            return false;
        }
    }
    return true;
}

bool terminal_run::wait_for_key_mode(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // While it waits, it keeps reading output, so the program is not stalled on a full terminal
    // buffer.
    while ((settings().c_lflag & ICANON) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        read_some(10);
    }
    return true;
}

int terminal_run::wait_for_exit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            // Takes in the last output until 50 ms pass with nothing new.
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

termios terminal_run::settings() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
}

std::string terminal_run::left_in_input() const {
    termios raw = settings();
    // With ICANON off and VMIN and VTIME at 0, a read returns whatever bytes are queued, even part
    // of a line. These settings stay on the terminal afterwards. At most 64 bytes are read.
    raw.c_lflag &= static_cast<tcflag_t>(~ICANON);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(slave_, TCSANOW, &raw);
    fcntl(slave_, F_SETFL, fcntl(slave_, F_GETFL) | O_NONBLOCK);
    char buffer[64];
    const ssize_t got = read(slave_, buffer, sizeof buffer);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "";
}

}  // namespace corvadel
