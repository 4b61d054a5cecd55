// The signal handling of tarnel-cli. The handler only sets a flag the first time; the second
// time it does what is async-signal-safe: removes the temporary report file, writes one line
// with write(2) and ends the process with _exit.
#include "cli/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>

#include "io/atomic_file.h"

namespace {

volatile std::sig_atomic_t received = 0;  // the first stop signal, or 0
volatile std::sig_atomic_t stderr_is_terminal = 0;
// When the first stop signal came, in nanoseconds of the monotonic clock. Lock-free, so the
// handler may read and write it.
std::atomic<long long> first_signal_time{0};
static_assert(std::atomic<long long>::is_always_lock_free);

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

void say(const char* text) {
    const ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

long long monotonic_nanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

extern "C" void on_stop_signal(int signal) {
    if (received == 0) {
        first_signal_time = monotonic_nanoseconds();
        received = signal;
        return;
    }
    // One request sent twice: GNU timeout signals the program and then its process group, a
    // terminal's Ctrl+C or hang-up reaches every program of the group, each a few microseconds
    // apart. No one presses Ctrl+C twice within the window on purpose.
    if (monotonic_nanoseconds() - first_signal_time < same_request_window_nanoseconds) return;
    remove_report_temporaries();
    // On a terminal the progress line may be drawn: the sentence starts a line of its own.
    if (stderr_is_terminal) say("\n");
    say("tarnel-cli: ended at once by a second signal; a report still being written was "
        "discarded.\n");
    _exit(128 + signal);
}

}  // namespace

void stop_on_signals() {
    stderr_is_terminal = isatty(STDERR_FILENO) == 1;
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // While one of them is handled the others wait, so a second one finds the first recorded.
    for (int s : stop_signals) sigaddset(&action.sa_mask, s);
    for (int s : stop_signals) {
        // A signal ignored from the start (nohup, a background job) stays ignored.
        struct sigaction before;
        if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

int stop_signal() {
    return received;
}

const char* signal_name(int signal) {
    switch (signal) {
        case SIGINT:
            return "Ctrl+C";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
    }
    return "a signal";
}
