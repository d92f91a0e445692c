#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "app/platform.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace corvadel::platform {

namespace {

// Bytes of one key arrive together; anything that follows within this time belongs to it.
constexpr int key_tail_ms = 50;

// The signals that end a run while it may be writing its output: Ctrl-C, Ctrl-\, a
// termination, a closed terminal, a file size limit reached.
constexpr std::array<int, 5> interruptions = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGXFSZ};

// The temporary output file's name while that file exists, for the signal handler: the
// program's one process-wide variable. A handler is handed nothing but the signal, and
// may only read memory that needs no allocation and no lock, so the name is copied into
// a fixed buffer once the file exists and unregistered once it is renamed or removed.
struct interrupted_cleanup {
    char temp_name[PATH_MAX];
    volatile sig_atomic_t registered;
};
interrupted_cleanup cleanup_on_signal{};

extern "C" void remove_temp_file_and_end(int signal_number) {
    if (cleanup_on_signal.registered != 0) {
        unlink(cleanup_on_signal.temp_name);
    }
    // The handler was reset to the default on entry (SA_RESETHAND): once this handler
    // returns, the signal ends the process as it would have without it.
    raise(signal_number);
}

// Holds the interruptions back for its lifetime: what is made in that time (a file and
// its registration) is whole before a handler can run.
class interruptions_held {
  public:
    interruptions_held() {
        sigset_t set;
        sigemptyset(&set);
        for (const int s : interruptions) {
            sigaddset(&set, s);
        }
        sigprocmask(SIG_BLOCK, &set, &saved_);
    }
    interruptions_held(const interruptions_held&) = delete;
    interruptions_held& operator=(const interruptions_held&) = delete;
    ~interruptions_held() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

  private:
    sigset_t saved_;
};

// Gives the file fd the owner and group of st, where the user may: root may give any,
// others a group they belong to. Returns false when the file stays the user's own.
bool keep_owner(int fd, const struct stat& st) {
    return fchown(fd, st.st_uid, st.st_gid) == 0 ||
           fchown(fd, static_cast<uid_t>(-1), st.st_gid) == 0;
}

std::string folder_of(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The target of the symbolic link path, as a name relative to the current folder; empty
// when it cannot be read.
std::string link_target(const std::string& path) {
    std::string target(PATH_MAX, '\0');
    const ssize_t got = readlink(path.c_str(), target.data(), target.size());
    if (got <= 0 || static_cast<std::size_t>(got) >= target.size()) {
        return {};
    }
    target.resize(static_cast<std::size_t>(got));
    return target.front() == '/' ? target : folder_of(path) + target;
}

// Whether a file named path could be created, as fopen(path, "w") would create it: made
// and removed at once.
bool can_create(const std::string& path) {
    const interruptions_held held;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno == EEXIST;
    }
    close(fd);
    unlink(path.c_str());
    return true;
}

file_identity identity_from(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// read(2) until it gives bytes, the end (0) or an error other than an interruption (-1).
std::int64_t read_fd(int fd, char* data, std::size_t size) {
    for (;;) {
        const ssize_t got = read(fd, data, size);
        if (got >= 0) {
            return got;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

int read_byte(int fd) {
    unsigned char c = 0;
    for (;;) {
        const ssize_t got = read(fd, &c, 1);
        if (got == 1) {
            return c;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return -1;
    }
}

void drain_key_tail(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, key_tail_ms) == 1 && (p.revents & POLLIN) != 0) {
        if (read_byte(fd) < 0) {
            return;
        }
    }
}

class posix_file final : public input_file {
  public:
    posix_file(int fd, const struct stat& st)
        : fd_(fd), id_(identity_from(st)), size_(S_ISREG(st.st_mode) ? st.st_size : -1) {}
    posix_file(const posix_file&) = delete;
    posix_file& operator=(const posix_file&) = delete;
    ~posix_file() override { close(fd_); }
    std::int64_t read_some(char* data, std::size_t size) override {
        return read_fd(fd_, data, size);
    }
    file_identity identity() const override { return id_; }
    std::int64_t size_hint() const override { return size_; }

  private:
    int fd_;
    file_identity id_;
    std::int64_t size_;
};

class posix_stdin final : public byte_source {
  public:
    std::int64_t read_some(char* data, std::size_t size) override {
        return read_fd(STDIN_FILENO, data, size);
    }
};

}  // namespace

std::unique_ptr<input_file> open_input_file(const std::string& name) {
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<posix_file>(fd, st);
}

std::unique_ptr<input_file> open_regular_input_file(const std::string& name) {
    struct stat st {};
    if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return nullptr;
    }
    struct stat in {};
    if (fstat(STDIN_FILENO, &in) == 0 && identity_from(in) == identity_from(st)) {
        return nullptr;
    }
    // Never waits, should the name have become a FIFO since.
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return nullptr;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<posix_file>(fd, st);
}

std::optional<file_identity> identity_of(const std::string& name) {
    struct stat st {};
    if (stat(name.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return identity_from(st);
}

output_place resolve_output(const std::string& name) {
    if (name.empty()) {
        return {};
    }
    // What the name leads to in the end, as open(2) sees it: also through the links of
    // /proc/self/fd, whose targets (a pipe) have no name to follow.
    struct stat st {};
    if (stat(name.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return {};
        }
        if (!S_ISREG(st.st_mode)) {
            return {output_kind::in_place, {}};
        }
    }
    // A regular file, or nothing yet: the links are followed to the name to replace, and
    // the last one may lead to a name that does not exist yet.
    std::string path = name;
    int links = 0;
    while (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (++links > 40) {
            return {};
        }
        path = link_target(path);
        if (path.empty()) {
            return {};
        }
    }
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT || !can_create(path)) {
            return {};
        }
        return {output_kind::replace, path};
    }
    if (!S_ISREG(st.st_mode)) {
        return {};  // changed under the program's hands
    }
    // As the user running the program: root may write a file without write permission.
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        return {};
    }
    return {output_kind::replace, path};
}

std::FILE* create_file_beside(const std::string& path, std::string& temp_path) {
    std::string name = folder_of(path) + ".corvadel-XXXXXX";
    if (name.size() >= sizeof cleanup_on_signal.temp_name) {
        return nullptr;
    }
    int fd = -1;
    {
        const interruptions_held held;
        fd = mkstemp(name.data());
        if (fd < 0) {
            return nullptr;
        }
        std::memcpy(cleanup_on_signal.temp_name, name.c_str(), name.size() + 1);
        cleanup_on_signal.registered = 1;
    }
    struct stat st {};
    mode_t mode = 0;
    if (stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
        keep_owner(fd, st);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    std::FILE* f = fchmod(fd, mode) == 0 ? fdopen(fd, "w") : nullptr;
    if (f == nullptr) {
        close(fd);
        discard_file(name);
        return nullptr;
    }
    temp_path = name;
    return f;
}

std::optional<file_identity> standard_output_identity() {
    struct stat st {};
    if (fstat(STDOUT_FILENO, &st) != 0) {
        return std::nullopt;
    }
    return identity_from(st);
}

bool replace_file(const std::string& from, const std::string& to) {
    if (rename(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    cleanup_on_signal.registered = 0;
    return true;
}

void discard_file(const std::string& temp_path) {
    unlink(temp_path.c_str());
    cleanup_on_signal.registered = 0;
}

void populate_memory(void* start, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(start) + page - 1) / page * page;
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(start) + bytes) / page * page;
    if (page != 0 && to > from) {
        // Older kernels refuse the advice (EINVAL): the pages then come as they are written.
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    }
#else
    (void)start;
    (void)bytes;
#endif
}

void prepare_process() {
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = remove_temp_file_and_end;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int s : interruptions) {
        sigaddset(&action.sa_mask, s);
    }
    for (const int s : interruptions) {
        struct sigaction old {};
        // A signal the process was started to ignore (nohup) stays ignored.
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
            sigaction(s, &action, nullptr);
        }
    }
}

end_wait end_wait_of_run(bool prompted, bool unattended) {
    // tcgetsid succeeds only for the caller's own controlling terminal, the one the key
    // wait reads.
    const console_facts console{tcgetsid(STDOUT_FILENO) != -1, false};
    return choose_end_wait(prompted, unattended, console);
}

byte_source& standard_input() {
    static posix_stdin in;
    return in;
}

void wait_for_key() {
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) {
        close(fd);
        return;
    }
    termios raw = saved;
    // No ISIG either: Ctrl-C is read as a key here, so that it cannot leave the terminal
    // without echo behind a killed process; it is raised once the settings are back.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSAFLUSH drops type-ahead, so only a key pressed from now on ends the wait.
    if (tcsetattr(fd, TCSAFLUSH, &raw) != 0) {
        close(fd);
        return;
    }
    const int key = read_byte(fd);
    if (key >= 0) {
        drain_key_tail(fd);
    }
    tcsetattr(fd, TCSAFLUSH, &saved);
    close(fd);
    // The interrupt key ends the process by its signal, as at any prompt.
    if (key >= 0 && saved.c_cc[VINTR] != _POSIX_VDISABLE && key == saved.c_cc[VINTR]) {
        raise(SIGINT);
    }
}

}  // namespace corvadel::platform
