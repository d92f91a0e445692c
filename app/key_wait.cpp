#include "app/key_wait.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace corvadel {

namespace {

// Bytes of one key arrive together; anything that follows within this time belongs to it.
constexpr int key_tail_ms = 50;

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

}  // namespace

int wait_for_key() {
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) {
        close(fd);
        return -1;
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
        return -1;
    }
    const int key = read_byte(fd);
    drain_key_tail(fd);
    tcsetattr(fd, TCSAFLUSH, &saved);
    close(fd);
    return key;
}

}  // namespace corvadel
