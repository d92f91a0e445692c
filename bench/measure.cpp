// Runs one program and reports its wall time and peak resident memory.
//
// usage: measure REPORT PROGRAM [ARG...]
// PROGRAM gets this process's standard streams, folder and session. When it has ended,
// REPORT holds one line "WALL_SECONDS MAXRSS_KIB STATUS" (STATUS: exit code, or 128 +
// signal number). measure itself exits 0 once the report is written.
//
// Why not fork from the benchmark script: Linux carries a process's peak memory across
// exec, so a program started straight from the Python interpreter would be charged with
// the interpreter's own ~15 MB. A child forked from this small program starts near zero.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

double now_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: measure REPORT PROGRAM [ARG...]\n");
        return 2;
    }
    const double start = now_seconds();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 2;
    }
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("wait4");
            return 2;
        }
    }
    const double wall = now_seconds() - start;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    std::FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    std::fprintf(report, "%.9f %ld %d\n", wall, usage.ru_maxrss, code);
    return std::fclose(report) == 0 ? 0 : 2;
}
