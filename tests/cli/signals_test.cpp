// tarnel-cli's stop signals, in a child process each: the first asks to stop, the same request
// sent again within a moment is still that request, a later one ends the program at once.
#include "cli/signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <utility>
#include <vector>

namespace {

// The exit status of a child that installs the handlers, raises the signals with the pauses
// before them, and exits 0 if it is still there (3 when the first signal was not recorded).
int status_after(const std::vector<std::pair<int, int>>& signals_and_pauses_ms) {
    const pid_t child = fork();
    if (child == 0) {
        stop_on_signals();
        int first = 0;
        for (const auto& [signal, pause_ms] : signals_and_pauses_ms) {
            usleep(static_cast<useconds_t>(pause_ms) * 1000);
            raise(signal);
            if (first == 0) first = signal;
        }
        _exit(stop_signal() == first ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(StopSignals, OneRequestSentTwiceIsOneAndASecondRequestEndsAtOnce) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> signals;  // each with the pause before it
        int status;
    };
    const Case cases[] = {
        {"one", {{SIGTERM, 0}}, 0},
        {"the same twice at once (GNU timeout)", {{SIGTERM, 0}, {SIGTERM, 0}}, 0},
        {"two kinds at once (a terminal's group)", {{SIGHUP, 0}, {SIGINT, 0}}, 0},
        {"a second request", {{SIGTERM, 0}, {SIGINT, 250}}, 128 + SIGINT},
        {"three: at once, then later", {{SIGINT, 0}, {SIGINT, 0}, {SIGTERM, 250}}, 128 + SIGTERM},
    };
    for (const Case& c : cases) EXPECT_EQ(status_after(c.signals), c.status) << c.what;
}
