// Writing a file whole or not at all: a temporary file in the target's folder, renamed over the
// target once complete, and the table of temporaries that a signal handler may remove.
#include "io/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

std::string system_reason() {
    return errno != 0 ? std::strerror(errno) : "unknown error";
}

// Temporary report files for a signal handler to remove: a fixed table, so that the handler
// reads it without allocating or locking.
struct TemporarySlot {
    enum State { free, filling, named };
    std::atomic<int> state{free};  // named: path is a file this process may have created
    char path[4096] = {};          // with every member initialised the slots need no start-up code
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the states");
TemporarySlot temporary_slots[16];

// A temporary file created exclusively, of a unique name, in the folder of its pattern; closed
// and removed at the end of its life unless it was renamed.
class TemporaryFile {
  public:
    // pattern ends with "XXXXXX"; fd() < 0, with errno set, when no file could be created.
    explicit TemporaryFile(const std::string& pattern) {
        for (TemporarySlot& candidate : temporary_slots) {
            int expected = TemporarySlot::free;
            if (pattern.size() < sizeof candidate.path &&
                candidate.state.compare_exchange_strong(expected, TemporarySlot::filling)) {
                slot_ = &candidate;
                break;
            }
        }
        // With every slot taken (many reports at once) the file is not known to the handler.
        if (slot_) {
            std::memcpy(slot_->path, pattern.c_str(), pattern.size() + 1);
            slot_->state = TemporarySlot::named;
            path_ = slot_->path;
        } else {
            own_path_.assign(pattern.begin(), pattern.end());
            own_path_.push_back('\0');
            path_ = own_path_.data();
        }
        errno = 0;
        fd_ = mkstemp(path_);
        if (fd_ < 0) {
            const int reason = errno;
            path_ = nullptr;  // nothing was created
            release();
            errno = reason;
        }
    }
    ~TemporaryFile() {
        const int saved = errno;  // the caller reports the error that made it give up
        if (fd_ >= 0) ::close(fd_);
        if (path_ && !renamed_) unlink(path_);
        release();
        errno = saved;
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    const char* path() const { return path_; }
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    void renamed() { renamed_ = true; }

  private:
    void release() {
        if (slot_) slot_->state = TemporarySlot::free;
        slot_ = nullptr;
    }

    TemporarySlot* slot_ = nullptr;
    std::vector<char> own_path_;
    char* path_ = nullptr;
    int fd_ = -1;
    bool renamed_ = false;
};

bool write_all(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes text into what path names without replacing it: a device, a FIFO, a terminal.
bool write_into(const std::string& path, bool fifo, const std::string& text, std::string& error) {
    errno = 0;
    // Not blocking on a FIFO that nothing reads (ENXIO); writes then block as usual.
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = fifo && errno == ENXIO ? "it is a FIFO that nothing reads from" : system_reason();
        return false;
    }
    const int flags = fcntl(fd, F_GETFL);
    bool written =
        flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 && write_all(fd, text);
    if (!written) error = system_reason();
    if (close(fd) != 0 && written) {
        error = system_reason();
        written = false;
    }
    return written;
}

// The path that symbolic links at `path` lead to, link after link; the path itself when it is
// not a link (or does not exist).
bool follow_links(std::string path, std::string& target, std::string& error) {
    for (int links = 0; links < 40; ++links) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            target = path;
            return true;
        }
        std::vector<char> link(PATH_MAX + 1);
        errno = 0;
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0) {
            error = system_reason();
            return false;
        }
        std::string next(link.data(), static_cast<std::size_t>(n));
        const std::size_t slash = path.rfind('/');
        if (next.empty() || next[0] != '/')  // relative to the link's folder
            next = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + next;
        path = next;
    }
    error = std::strerror(ELOOP);
    return false;
}

// The process's file-creation mask, read without changing it (umask() would set it, and other
// threads may be creating files meanwhile).
mode_t current_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

}  // namespace

bool write_report_file(const std::string& path, const std::string& text, std::string& error) {
    if (path.empty()) {
        error = "no file name was given";
        return false;
    }
    // The system reads a path up to its first NUL: the file written would be another one.
    if (path.find('\0') != std::string::npos) {
        error = "the path holds a NUL byte";
        return false;
    }
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return write_into(path, S_ISFIFO(info.st_mode), text, error);

    std::string target;
    if (!follow_links(path, target, error)) return false;
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = target.substr(folder.size());
    // Hidden, and short enough for the longest name a folder takes.
    TemporaryFile temporary(folder + "." + name.substr(0, 200) + ".XXXXXX");
    if (temporary.fd() < 0) {
        error = system_reason();
        return false;
    }
    // The report keeps the owner (where allowed) and the permissions of the file it replaces;
    // a new one gets the usual ones.
    const bool replacing = stat(target.c_str(), &info) == 0;
    const mode_t mode = replacing ? (info.st_mode & 07777) : (0666 & ~current_umask());
    if (replacing && fchown(temporary.fd(), info.st_uid, info.st_gid) != 0) {
        // Not allowed for another user's file: the report is then the writer's own.
    }
    errno = 0;
    if (!write_all(temporary.fd(), text) || fchmod(temporary.fd(), mode) != 0 ||
        fsync(temporary.fd()) != 0 || !temporary.close() ||
        rename(temporary.path(), target.c_str()) != 0) {
        error = system_reason();
        return false;
    }
    temporary.renamed();
    return true;
}

void remove_report_temporaries() {
    for (TemporarySlot& slot : temporary_slots)
        if (slot.state.load() == TemporarySlot::named) unlink(slot.path);
}
