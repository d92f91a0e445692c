#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "app/platform.hpp"

#include <cerrno>
#include <cstdlib>

namespace corvadel::platform {

namespace {

// Bytes of one key arrive together; anything that follows within this time belongs to it.
constexpr int key_tail_ms = 50;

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
    posix_file(int fd, file_identity id) : fd_(fd), id_(id) {}
    posix_file(const posix_file&) = delete;
    posix_file& operator=(const posix_file&) = delete;
    ~posix_file() override { close(fd_); }
    std::int64_t read_some(char* data, std::size_t size) override {
        return read_fd(fd_, data, size);
    }
    file_identity identity() const override { return id_; }

  private:
    int fd_;
    file_identity id_;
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
    return std::make_unique<posix_file>(fd, identity_from(st));
}

std::optional<file_identity> identity_of(const std::string& name) {
    struct stat st {};
    if (stat(name.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return identity_from(st);
}

std::FILE* create_file_beside(const std::string& path, std::string& temp_path) {
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = folder + ".corvadel-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        return nullptr;
    }
    struct stat st {};
    mode_t mode = 0;
    if (stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    std::FILE* f = fchmod(fd, mode) == 0 ? fdopen(fd, "w") : nullptr;
    if (f == nullptr) {
        close(fd);
        unlink(name.c_str());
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

bool write_in_place(const std::string& name) {
    if (name.rfind("/dev/", 0) == 0 || name.rfind("/proc/", 0) == 0) {
        return true;
    }
    struct stat st {};
    return stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool replace_file(const std::string& from, const std::string& to) {
    return rename(from.c_str(), to.c_str()) == 0;
}

void prepare_process() {
    signal(SIGPIPE, SIG_IGN);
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
    // No ISIG either: Ctrl-C is a key like any other here, and cannot leave the terminal
    // without echo behind a killed process.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSAFLUSH drops type-ahead, so only a key pressed from now on ends the wait.
    if (tcsetattr(fd, TCSAFLUSH, &raw) != 0) {
        close(fd);
        return;
    }
    if (read_byte(fd) >= 0) {
        drain_key_tail(fd);
    }
    tcsetattr(fd, TCSAFLUSH, &saved);
    close(fd);
}

}  // namespace corvadel::platform
