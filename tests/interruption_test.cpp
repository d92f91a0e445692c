// A signal that ends the process while its output is being written removes the temporary
// file first, then ends the process by that very signal; once the file has taken its
// place, nothing is removed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/platform.hpp"
#include "tests/run_program.hpp"

namespace corvadel {

namespace {

struct child_end {
    int signal = 0;  // the signal that ended the child, 0 when it exited
    int status = -1;
};

// Runs body in a child process and tells how the child ended.
template <typename F>
child_end in_child(F body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    return {WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0,
            WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1};
}

int entries(const std::filesystem::path& folder) {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator(folder),
                                          std::filesystem::directory_iterator()));
}

}  // namespace

TEST(interruption_test, removes_the_temporary_file_and_ends_by_the_signal) {
    for (const int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGXFSZ}) {
        SCOPED_TRACE(signal_number);
        temp_folder dir;
        const std::string out = (dir.path() / "out.txt").string();
        const child_end end = in_child([&] {
            platform::prepare_process();
            std::string temp;
            std::FILE* f = platform::create_file_beside(out, temp);
            if (f == nullptr || std::fputs("partial", f) < 0 || std::fflush(f) != 0) {
                _exit(3);
            }
            raise(signal_number);
            _exit(4);
        });
        EXPECT_EQ(end.signal, signal_number);
        EXPECT_EQ(entries(dir.path()), 0);
    }
}

TEST(interruption_test, a_replaced_or_discarded_file_is_no_longer_removed) {
    temp_folder dir;
    const std::string out = (dir.path() / "out.txt").string();
    const child_end replaced = in_child([&] {
        platform::prepare_process();
        std::string temp;
        std::FILE* f = platform::create_file_beside(out, temp);
        if (f == nullptr || std::fclose(f) != 0 || !platform::replace_file(temp, out)) {
            _exit(3);
        }
        // A name made again by chance must not be removed for the one already gone.
        std::FILE* again = std::fopen(temp.c_str(), "w");
        if (again == nullptr || std::fclose(again) != 0) {
            _exit(3);
        }
        raise(SIGTERM);
        _exit(4);
    });
    EXPECT_EQ(replaced.signal, SIGTERM);
    EXPECT_EQ(entries(dir.path()), 2);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "out.txt"));

    temp_folder other;
    const std::string other_out = (other.path() / "out.txt").string();
    const child_end discarded = in_child([&] {
        platform::prepare_process();
        std::string temp;
        std::FILE* f = platform::create_file_beside(other_out, temp);
        if (f == nullptr || std::fclose(f) != 0) {
            _exit(3);
        }
        platform::discard_file(temp);
        std::FILE* again = std::fopen(temp.c_str(), "w");
        if (again == nullptr || std::fclose(again) != 0) {
            _exit(3);
        }
        raise(SIGINT);
        _exit(4);
    });
    EXPECT_EQ(discarded.signal, SIGINT);
    EXPECT_EQ(entries(other.path()), 1);
}

// A signal the process was started to ignore (nohup's hang-up) stays ignored.
TEST(interruption_test, an_ignored_signal_stays_ignored) {
    const child_end end = in_child([] {
        signal(SIGHUP, SIG_IGN);
        platform::prepare_process();
        raise(SIGHUP);
        _exit(5);
    });
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.status, 5);
}

}  // namespace corvadel
