// The plain-text run report: sizes and settings, one progress line per iteration, the channel,
// the starting and optimised states and the POVM outcomes before and after merging. Numbers use
// the stream's default formatting; the text is ASCII apart from the GB2312 names of rho and Pi.
#include "optimiser/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fstream>
#include <locale>
#include <vector>

#include "model/mut_inf.h"

namespace {

std::string system_reason() {
    return errno != 0 ? std::strerror(errno) : "unknown error";
}

// Temporary report files for a signal handler to remove: a fixed table, so that the handler
// reads it without allocating or locking.
struct TemporarySlot {
    enum State { free, filling, named };
    std::atomic<int> state{free};  // named: path is a file this process may have created
    char path[4096] = {};  // with every member initialised the slots need no start-up code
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

// The longest general_number text: a sign, six digits, a point and an exponent "e-308".
constexpr int general_number_length = 16;

// x with six significant digits as a stream's default formatting writes it (printf's %g) in the
// classic locale, at text; returns the end.
char* general_number(double x, char* text) {
    return std::to_chars(text, text + general_number_length, x, std::chars_format::general, 6).ptr;
}

// What write_report_element writes, at text (2 * general_number_length + 2 characters); returns
// the end.
char* report_element_text(Complex element, char* text) {
    const double imaginary = element.imag();
    char* end = general_number(element.real(), text);
    if (imaginary > 0) *end++ = '+';
    if (imaginary != 0) {
        end = general_number(imaginary, end);
        *end++ = 'I';
    }
    return end;
}

}  // namespace

std::string fixed_bits(double bits) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", bits);
    return text;
}

std::string counted(int count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

void write_report_element(std::ostream& out, Complex element) {
    char text[2 * general_number_length + 2];
    out.write(text, report_element_text(element, text) - text);
}

void write_matrix_line(std::ostream& out, const std::string& name, int number,
                       const ComplexMatrix& matrix, int size) {
    // Gathered and written at once: a stream's insertions cost far more than the characters.
    std::string line = name + std::to_string(number) + "={";
    char text[2 * general_number_length + 2];
    for (int r = 0; r < size; ++r) {
        line += r > 0 ? ",{" : "{";
        for (int c = 0; c < size; ++c) {
            if (c > 0) line += ',';
            line.append(text, report_element_text(matrix[r][c], text));
        }
        line += '}';
    }
    line += "}\n";
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

bool write_report_file(const std::string& path, const std::string& text, std::string& error) {
    if (path.empty()) {
        error = "no file name was given";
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

RunReport::RunReport(const std::string& path) : path_(path) {
    // The decimal point is "." whatever locale the program has set.
    out_.imbue(std::locale::classic());
}

void RunReport::write_header(const MutInf& problem, int seed) {
    out_ << "Number of possible Quantum States J = " << problem.J << "\n";
    out_ << "Number of POVM outcomes K = " << problem.K << "\n";
    out_ << "Dimension of statistical operators N = " << problem.N << "\n";
    out_ << "Number of Kraus Operators Cap_m = " << problem.M << "\n";
    out_ << "Number of Channels Num_channels = " << problem.C << "\n";
    out_ << "Dimension of K_m = " << problem.D << "\n";
    out_ << "Percentage chance to calculate with direct gradient = " << problem.DG_percentage
         << "/100 \n";
    out_ << "Tolerance in Mutual Information = " << problem.tolerance << "\n";
    out_ << "Starting seed for number generator = " << seed << "\n\n";
}

void RunReport::write_progress(int counter, double new_MI) {
    char value[general_number_length];
    out_ << "counter = " << counter << ", new_MI = ";
    out_.write(value, general_number(new_MI, value) - value) << '\n';
}

void RunReport::write_channel_and_states(const MutInf& problem,
                                         const ComplexMatrix3D& initial_rho) {
    out_ << "\n\nThe Kraus Operators of the Capacitor are: \n";
    for (int m = 0; m < problem.M; ++m)
        write_matrix_line(out_, "Cap", m + 1, problem.Cap[0][m], problem.D);
    out_ << "\nThe initial input states are: \n";
    for (int j = 0; j < problem.J; ++j)
        write_matrix_line(out_, report_rho_name, j + 1, initial_rho[j], problem.N);
    out_ << "\nAfter optimization, the input states are: \n";
    for (int j = 0; j < problem.J; ++j)
        write_matrix_line(out_, report_rho_name, j + 1, problem.rho[j], problem.N);
}

void RunReport::write_outcomes(const MutInf& problem) {
    for (int k = 0; k < problem.K; ++k)
        write_matrix_line(out_, report_Pi_name, k + 1, problem.POVM[k], problem.N);
}

void RunReport::write_outcomes_before_merging(const MutInf& problem) {
    out_ << "\nThe initial POVM outcomes generated are: \n";
    write_outcomes(problem);
    out_ << "\nAfter eliminating the extra POVM outcomes: \n";
}

void RunReport::write_outcomes_after_merging(const MutInf& problem) {
    write_outcomes(problem);
}

bool RunReport::commit() {
    return write_report_file(path_, out_.str(), error_);
}
