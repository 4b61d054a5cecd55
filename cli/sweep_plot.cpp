/*
 * Runs the plot helper as a child process and hands it a curve. curve_plot_text writes the points
 * as length-framed text with exact hexadecimal doubles, and read_curve_plot_text parses that text
 * back on the helper's side. write_curve_plot checks the extension, finds the helper and sets the
 * time limit. write_curve_plot_with then spawns the helper with three pipes (the curve in, its
 * stderr sentence and its stdout byte count out) and drives all three through one poll loop.
 * Afterwards the child is reaped by the deadline, or signalled and killed, and its exit status,
 * confirmation and sentence decide the result.
 */
#include "cli/sweep_plot.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The environment is passed on unchanged to the helper by posix_spawn.
extern char** environ;

namespace {

// The helper that draws, where tarnel-cli looks for it: next to the program that runs, else
// where the build made it. No search path and no environment variable can choose another.
std::string plot_helper_path() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self);
    // readlink does not end the text with a NUL and may truncate it, so a length that fills the
    // buffer is not used.
    if (length > 0 && length < static_cast<ssize_t>(sizeof self)) {
        std::string beside(self, static_cast<std::size_t>(length));
        // The link holds an absolute path, so erasing after the last slash keeps the folder and
        // its trailing slash.
        beside.erase(beside.rfind('/') + 1);
        beside += TARNEL_PLOT_HELPER_NAME;
        struct stat info;
        // Only existence is checked; otherwise the path fixed at build time is used.
        if (stat(beside.c_str(), &info) == 0) return beside;
    }
    return TARNEL_PLOT_HELPER;
}

// The next line of text from position at, without its line break; false at the end.
bool next_line(const std::string& text, std::size_t& at, std::string& line) {
    // A last line without a line break is not returned, so well-formed text must end with one.
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    line = text.substr(at, end - at);
    at = end + 1;
    return true;
}

// Accepts a line of 1 to 18 decimal digits, few enough that stoull cannot overflow, and then only
// up to limit. Signs, blanks and an empty line fail.
bool read_count(const std::string& text, std::size_t& at, std::size_t limit, std::size_t& count) {
    std::string line;
    if (!next_line(text, at, line) || line.empty() || line.size() > 18 ||
        line.find_first_not_of("0123456789") != std::string::npos)
        return false;
    count = std::stoull(line);
    return count <= limit;
}

}  // namespace

std::string plot_device(const std::string& path) {
    // The last dot or slash decides, so 'dir.v/plot' has no extension, while 'a.PNG' gives 'png'
    // after lowering and so 'pngcairo'.
    const auto dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return "";
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "svg") return "svg";
    if (extension == "png") return "pngcairo";
    return "";
}

std::string read_until_end(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string curve_plot_text(const CurvePlot& plot) {
    std::string text;
    for (const std::string* label : {&plot.x_label, &plot.y_label, &plot.title})
        text += std::to_string(label->size()) + '\n' + *label + '\n';
    // Only as many points as both vectors hold are sent.
    const std::size_t count = std::min(plot.x.size(), plot.y.size());
    text += std::to_string(count) + '\n';
    for (std::size_t i = 0; i < count; ++i) {
        char line[96];
        // %a prints the exact bits in hexadecimal (0.5 as 0x1p-1); 96 bytes hold two of them, a
        // space and the line break.
        std::snprintf(line, sizeof line, "%a %a\n", plot.x[i], plot.y[i]);
        text += line;
    }
    return text;
}

bool read_curve_plot_text(const std::string& text, CurvePlot& plot, std::string& error) {
    std::size_t at = 0;
    for (std::string* label : {&plot.x_label, &plot.y_label, &plot.title}) {
        std::size_t length = 0;
        // The length may not exceed the bytes left. The byte right after the label must be its
        // line break, and this test also rejects a label that runs to the end of the text.
        if (!read_count(text, at, text.size() - at, length) || at + length >= text.size() ||
            text[at + length] != '\n') {
            error = "the curve's labels are not as tarnel-cli writes them";
            return false;
        }
        *label = text.substr(at, length);
        at += length + 1;
    }
    std::size_t count = 0;
    // Bounding the count by the bytes left keeps the two vectors below from being sized beyond
    // what the text could hold.
    if (!read_count(text, at, text.size() - at, count)) {
        error = "the curve's number of points is missing";
        return false;
    }
    plot.x.assign(count, 0);
    plot.y.assign(count, 0);
    std::string line;
    for (std::size_t i = 0; i < count; ++i) {
        char* end = nullptr;
        // strtod's end pointer checks that a space follows x and that y ends the line; a line with
        // no number fails one of these tests.
        const bool read = next_line(text, at, line) &&
                          (plot.x[i] = std::strtod(line.c_str(), &end), *end == ' ') &&
                          (plot.y[i] = std::strtod(end + 1, &end), *end == '\0');
        if (!read) {
            error = "point " + std::to_string(i + 1) + " of the curve is not two numbers";
            return false;
        }
    }
    // Bytes after the last point, even one empty line, mean the text is not one that
    // curve_plot_text wrote.
    if (at != text.size()) {
        error = "the curve has more lines than its points";
        return false;
    }
    return true;
}

bool write_curve_plot(const std::string& path, const CurvePlot& plot, std::string& error) {
    // The name is checked before any helper is started.
    if (plot_device(path).empty()) {
        error = "the plot '" + path + "' must be named .svg or .png";
        return false;
    }
    return write_curve_plot_with(plot_helper_path(), path, plot, error,
                                 plot_time_limit(plot.x.size()));
}

std::chrono::milliseconds plot_time_limit(std::size_t points) {
    // 60 s plus 2 ms per point: 100,000 points give 260,000 ms.
    return std::chrono::milliseconds(60000 + 2 * static_cast<long long>(points));
}

namespace {

// A child process to be waited for: killed and reaped if it is still there when this ends.
struct Helper {
    // Stays -1 when no child was spawned and is set back to -1 once the child is reaped, so the
    // destructor then leaves it alone.
    pid_t pid = -1;
    ~Helper() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        // Reaping after SIGKILL leaves no zombie; waits cut short by a signal are retried.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
};

// Closes a descriptor when this ends.
struct Descriptor {
    int fd = -1;
    ~Descriptor() { reset(); }
    // Setting -1 after closing means a second reset, or the destructor after one, closes nothing
    // twice.
    void reset() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

// Waits for the child to end, until the deadline; true with its status when it did.
bool wait_until(pid_t child, std::chrono::steady_clock::time_point deadline, int& status) {
    for (;;) {
        // WNOHANG with a 10 ms sleep keeps to the deadline; 0 means still running, and a waitpid
        // error other than EINTR counts as not ended.
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) return true;
        if (ended < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        usleep(10000);
    }
}

std::string seconds_text(std::chrono::milliseconds duration) {
    char text[32];
    // %g drops needless digits: 260000 ms gives "260 s" and 60002 ms gives "60.002 s".
    std::snprintf(text, sizeof text, "%g s", duration.count() / 1000.0);
    return text;
}

}  // namespace

bool write_curve_plot_with(const std::string& helper, const std::string& path,
                           const CurvePlot& plot, std::string& error,
                           std::chrono::milliseconds time_limit) {
    using Clock = std::chrono::steady_clock;
    const std::string not_written = "the plot was not written to '" + path + "': ";
    // The curve in on one pipe, the helper's sentence out on another, its confirmation (the
    // bytes written) on a third, so that nothing can mix into a table tarnel-cli prints.
    int curve[2], sentence[2], confirmation[2];
    // Close-on-exec means the helper keeps only the three ends that dup2 gives it. Each pair is
    // owned by Descriptor at once, so a later failure closes it.
    if (pipe2(curve, O_CLOEXEC) != 0) {
        error = not_written + std::strerror(errno);
        return false;
    }
    Descriptor curve_in{curve[0]}, curve_out{curve[1]};
    if (pipe2(sentence, O_CLOEXEC) != 0) {
        error = not_written + std::strerror(errno);
        return false;
    }
    Descriptor sentence_in{sentence[0]}, sentence_out{sentence[1]};
    if (pipe2(confirmation, O_CLOEXEC) != 0) {
        error = not_written + std::strerror(errno);
        return false;
    }
    Descriptor confirmation_in{confirmation[0]}, confirmation_out{confirmation[1]};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 in the child clears close-on-exec on stdin, stdout and stderr.
    posix_spawn_file_actions_adddup2(&actions, curve[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, confirmation[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, sentence[1], STDERR_FILENO);
    std::string program = helper, file = path;
    // posix_spawn takes non-const argument strings, so the helper and path are copied into strings
    // with writable data; argument 0 is the helper's path.
    char* arguments[] = {program.data(), file.data(), nullptr};
    Helper child;
    const int spawned =
        posix_spawn(&child.pid, helper.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends right away. Otherwise the reads below would never see end
    // of file, and writes would not fail once the helper is gone.
    curve_in.reset();
    sentence_out.reset();
    confirmation_out.reset();
    if (spawned != 0) {
        // A failed spawn leaves no child to kill. posix_spawn returns its error number rather than
        // setting errno.
        child.pid = -1;
        error =
            not_written + "cannot run the plot helper '" + helper + "': " + std::strerror(spawned);
        return false;
    }

    // The curve goes out and the helper's words come in together, none of them blocking, until
    // both of its outputs end or the time is up.
    const Clock::time_point deadline = Clock::now() + time_limit;
    const std::string text = curve_plot_text(plot);
    std::size_t sent = 0;
    // Only the curve's end is made non-blocking, so a full pipe never stalls the loop while the
    // helper is slow to read.
    fcntl(curve_out.fd, F_SETFL, O_NONBLOCK);
    std::string said, confirmed;
    sigset_t pipe_signal, before;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // A helper that has gone away gives EPIPE instead of SIGPIPE: the signal is held back for
    // this thread while writing and taken off afterwards.
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    bool time_up = false;
    while (sentence_in.fd >= 0 || confirmation_in.fd >= 0) {
        // The curve's end is closed as soon as all of it is sent, so the helper sees the end of
        // its input.
        if (curve_out.fd >= 0 && sent == text.size()) curve_out.reset();
        pollfd watched[3];
        int count = 0;
        for (const Descriptor* d : {&sentence_in, &confirmation_in})
            if (d->fd >= 0) watched[count++] = {d->fd, POLLIN, 0};
        if (curve_out.fd >= 0) watched[count++] = {curve_out.fd, POLLOUT, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // left is rounded down, so 1 ms is added to poll's timeout to keep it from returning
        // before the deadline and spinning.
        if (left.count() <= 0) {
            time_up = true;
            break;
        }
        const int ready = poll(watched, count, static_cast<int>(left.count()) + 1);
        // A poll error other than EINTR ends the loop without time_up; the wait below still
        // applies the deadline.
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < count && ready > 0; ++i) {
            if (watched[i].revents == 0) continue;
            // POLLERR or POLLHUP on the curve's end also arrive here; write then fails with EPIPE,
            // and the end is closed.
            if (watched[i].fd == curve_out.fd) {
                const ssize_t written = write(curve_out.fd, text.data() + sent, text.size() - sent);
                if (written > 0)
                    sent += static_cast<std::size_t>(written);
                else if (errno != EAGAIN && errno != EINTR)
                    curve_out.reset();  // it went away
                continue;
            }
            Descriptor& from = watched[i].fd == sentence_in.fd ? sentence_in : confirmation_in;
            std::string& into = &from == &sentence_in ? said : confirmed;
            char buffer[4096];
            const ssize_t got = read(from.fd, buffer, sizeof buffer);
            // Past 64 KiB the bytes are read and dropped, so a talkative helper never blocks on a
            // full pipe and the text grows little beyond that size.
            if (got > 0 && into.size() < 65536)
                into.append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                from.reset();
        }
    }
    curve_out.reset();
    // When SIGPIPE was not blocked before, any SIGPIPE raised while writing is still pending.
    // sigtimedwait with a zero timeout takes each one, so restoring the mask delivers none.
    if (!sigismember(&before, SIGPIPE)) {
        const timespec now = {0, 0};
        while (sigtimedwait(&pipe_signal, nullptr, &now) >= 0 || errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    int status = 0;
    // The helper is stopped when the loop ran out of time or the child has not ended by the
    // deadline.
    if (time_up || !wait_until(child.pid, deadline, status)) {
        // Asked first, so that it removes a temporary file it is writing; then ended.
        kill(child.pid, SIGUSR1);
        // Two seconds are allowed before SIGKILL, and the status is still collected so that no
        // zombie remains.
        if (!wait_until(child.pid, Clock::now() + std::chrono::seconds(2), status)) {
            kill(child.pid, SIGKILL);
            while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        // The child is reaped, so its pid may now belong to another process, and the Helper
        // destructor must not signal it.
        child.pid = -1;
        error = not_written + "the plot helper '" + helper + "' took longer than " +
                seconds_text(time_limit) + " and was stopped";
        return false;
    }
    child.pid = -1;

    // Only exit status 0 can mean success, and even then the helper must have confirmed and the
    // file must exist.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        // The helper says how many bytes it wrote; one that says nothing drew nothing.
        const bool confirms = !confirmed.empty() && confirmed.back() == '\n' &&
                              confirmed.find_first_not_of("0123456789\n") == std::string::npos &&
                              confirmed != "0\n";
        struct stat info;
        if (confirms && stat(path.c_str(), &info) == 0) return true;
        error = not_written + "the plot helper '" + helper + "' ended without drawing it";
        return false;
    }
    // Exactly one line: its only line break is the last byte, as in "cannot open x\n".
    const bool one_line = !said.empty() && said.find('\n') == said.size() - 1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1 && one_line) {
        // The helper's own sentence becomes the error, without its line break.
        error = said.substr(0, said.size() - 1);
        return false;
    }
    // A child ended by a signal is named by that signal's number and its strsignal text. Any other
    // ending reports the exit status.
    if (WIFSIGNALED(status)) {
        error = not_written + "the plot helper '" + helper + "' ended by signal " +
                std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    } else {
        error = not_written + "the plot helper '" + helper + "' failed with exit status " +
                std::to_string(WEXITSTATUS(status));
    }
    return false;
}
