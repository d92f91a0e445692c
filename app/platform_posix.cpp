#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "app/platform.hpp"

#include <cerrno>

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
