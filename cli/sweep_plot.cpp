#include "cli/sweep_plot.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// The helper that draws, where tarnel-cli looks for it: next to the program that runs, else
// where the build made it. No search path and no environment variable can choose another.
std::string plot_helper_path() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self);
    if (length > 0 && length < static_cast<ssize_t>(sizeof self)) {
        std::string beside(self, static_cast<std::size_t>(length));
        beside.erase(beside.rfind('/') + 1);
        beside += TARNEL_PLOT_HELPER_NAME;
        struct stat info;
        if (stat(beside.c_str(), &info) == 0) return beside;
    }
    return TARNEL_PLOT_HELPER;
}

// Writes all of text to fd. A reader that has gone away gives EPIPE instead of SIGPIPE: the
// signal is held back for this thread during the write and taken off afterwards.
bool write_to_pipe(int fd, const std::string& text) {
    sigset_t pipe_signal, before;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
    }
    if (done < text.size() && !sigismember(&before, SIGPIPE)) {
        const timespec now = {0, 0};
        while (sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return done == text.size();
}

// The next line of text from position at, without its line break; false at the end.
bool next_line(const std::string& text, std::size_t& at, std::string& line) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    line = text.substr(at, end - at);
    at = end + 1;
    return true;
}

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
    const std::size_t count = std::min(plot.x.size(), plot.y.size());
    text += std::to_string(count) + '\n';
    for (std::size_t i = 0; i < count; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "%a %a\n", plot.x[i], plot.y[i]);
        text += line;
    }
    return text;
}

bool read_curve_plot_text(const std::string& text, CurvePlot& plot, std::string& error) {
    std::size_t at = 0;
    for (std::string* label : {&plot.x_label, &plot.y_label, &plot.title}) {
        std::size_t length = 0;
        if (!read_count(text, at, text.size() - at, length) || at + length >= text.size() ||
            text[at + length] != '\n') {
            error = "the curve's labels are not as tarnel-cli writes them";
            return false;
        }
        *label = text.substr(at, length);
        at += length + 1;
    }
    std::size_t count = 0;
    if (!read_count(text, at, text.size() - at, count)) {
        error = "the curve's number of points is missing";
        return false;
    }
    plot.x.assign(count, 0);
    plot.y.assign(count, 0);
    std::string line;
    for (std::size_t i = 0; i < count; ++i) {
        char* end = nullptr;
        const bool read = next_line(text, at, line) &&
                          (plot.x[i] = std::strtod(line.c_str(), &end), *end == ' ') &&
                          (plot.y[i] = std::strtod(end + 1, &end), *end == '\0');
        if (!read) {
            error = "point " + std::to_string(i + 1) + " of the curve is not two numbers";
            return false;
        }
    }
    if (at != text.size()) {
        error = "the curve has more lines than its points";
        return false;
    }
    return true;
}

bool write_curve_plot(const std::string& path, const CurvePlot& plot, std::string& error) {
    if (plot_device(path).empty()) {
        error = "the plot '" + path + "' must be named .svg or .png";
        return false;
    }
    return write_curve_plot_with(plot_helper_path(), path, plot, error);
}

bool write_curve_plot_with(const std::string& helper, const std::string& path,
                           const CurvePlot& plot, std::string& error) {
    const std::string not_written = "the plot was not written to '" + path + "': ";
    // The curve in on one pipe, the helper's sentence out on the other; its standard output
    // goes nowhere, so that nothing can mix into a table tarnel-cli prints.
    int curve[2], sentence[2];
    if (pipe2(curve, O_CLOEXEC) != 0) {
        error = not_written + std::strerror(errno);
        return false;
    }
    if (pipe2(sentence, O_CLOEXEC) != 0) {
        error = not_written + std::strerror(errno);
        close(curve[0]);
        close(curve[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, curve[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, sentence[1], STDERR_FILENO);
    std::string program = helper, file = path;
    char* arguments[] = {program.data(), file.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, helper.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(curve[0]);
    close(sentence[1]);
    if (spawned != 0) {
        close(curve[1]);
        close(sentence[0]);
        error =
            not_written + "cannot run the plot helper '" + helper + "': " + std::strerror(spawned);
        return false;
    }

    // The helper reads the whole curve before it writes anything, so the two pipes cannot
    // block each other.
    write_to_pipe(curve[1], curve_plot_text(plot));
    close(curve[1]);
    const std::string said = read_until_end(sentence[0]);
    close(sentence[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            error = not_written + "lost the plot helper '" + helper + "': " + std::strerror(errno);
            return false;
        }
    }

    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    const bool one_line = !said.empty() && said.find('\n') == said.size() - 1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1 && one_line) {
        error = said.substr(0, said.size() - 1);
        return false;
    }
    if (WIFSIGNALED(status)) {
        // It could not remove its unfinished file.
        std::remove((path + ".partial").c_str());
        error = not_written + "the plot helper '" + helper + "' ended by signal " +
                std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    } else {
        error = not_written + "the plot helper '" + helper + "' failed with exit status " +
                std::to_string(WEXITSTATUS(status));
    }
    return false;
}
