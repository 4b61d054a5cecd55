#include "io/text_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Closes the descriptor when the reading ends, whichever way.
struct OpenFile {
    int fd;
    ~OpenFile() {
        if (fd >= 0) close(fd);
    }
};

std::string limit_text(std::size_t bytes) {
    return "it is larger than " + std::to_string(bytes >> 20) + " MB";
}

// "30 s", "0.2 s".
std::string seconds_text(std::chrono::milliseconds duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", duration.count() / 1000.0);
    return text;
}

}  // namespace

bool read_small_text_file(const std::string& path, std::string& text, std::string& why,
                          std::chrono::milliseconds idle_limit) {
    // The system reads a path up to its first NUL: the file read would be another one.
    if (path.find('\0') != std::string::npos) {
        why = "the path holds a NUL byte";
        return false;
    }
    // Not blocking, so that opening a FIFO no program writes to returns at once; the waiting is
    // done below, bounded, by poll.
    const OpenFile file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) {
        why = errno == EISDIR ? "it is a folder" : std::strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(file.fd, &info) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        why = "it is a folder";
        return false;
    }
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode)) {
        why = "it is neither a file, a pipe nor a character device";
        return false;
    }
    if (S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) > largest_text_file_bytes) {
        why = limit_text(largest_text_file_bytes);
        return false;
    }

    std::string content;
    // A FIFO read before any program has opened it for writing reads as ended; its end counts
    // only once a writer has come (or the wait for one is over).
    bool writer_came = !S_ISFIFO(info.st_mode);
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(file.fd, buffer, sizeof buffer);
        if (got > 0) {
            if (content.size() + static_cast<std::size_t>(got) > largest_text_file_bytes) {
                why = limit_text(largest_text_file_bytes);
                return false;
            }
            content.append(buffer, static_cast<std::size_t>(got));
            writer_came = true;
            continue;
        }
        if (got == 0 && writer_came) break;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            why = std::strerror(errno);
            return false;
        }
        // Nothing yet from a pipe or a device: wait for a byte, an end or a hang-up, bounded.
        pollfd wait_for = {file.fd, POLLIN, 0};
        const int ready = poll(&wait_for, 1, static_cast<int>(idle_limit.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            why = std::strerror(errno);
            return false;
        }
        if (ready == 0) {
            why = "nothing arrived from it for " + seconds_text(idle_limit);
            return false;
        }
        writer_came = true;
    }
    text = std::move(content);
    return true;
}
