// How soon the window ends a long run when asked: Stop, Escape or closing the window, timed
// from the event to the end (the result shown, or the window gone). The run is the identity
// channel on dimension N (J = K = N) with 32 starts, stopped once it is well under way.
#include <wx/frame.h>
#include <wx/weakref.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "io/standard_channels.h"
#include "tests/ui/wx_test_support.h"
#include "ui/frame.h"
#include "ui/panel.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A run must show its result within 50 ms of the stop at N up to 32 (its report of 3 MB is
// written afterwards). The bound tested is ten times looser, so that the test holds on a loaded
// 2-core machine; the figures it prints are the ones to compare with 50 ms
// (tarnel_stop_latency gives them for the search alone). Timed only in an
// optimised build without sanitizers.
constexpr double required_ms = 50;
constexpr double tested_ms = 10 * required_ms;
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr bool timed = true;
#else
constexpr bool timed = false;
#endif
constexpr int repeats = 3;  // the median of these is compared
// How long the run goes on before the stop: well inside even the shortest run's starts.
constexpr std::chrono::milliseconds under_way(10);

enum class StopBy { button, escape, close };

struct StopCase {
    const char* name;
    int dimension;
    StopBy how;
};

// Handles what is queued, often enough that the pumping adds well under a millisecond.
bool pumpUntilFast(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        pumpEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// One long run stopped after a few iterations; the milliseconds from the stop to the end, or
// nothing after a failure (reported by the test's assertions).
std::optional<double> stoppedRun(const StopCase& c, const fs::path& folder) {
    auto* frame = new myFrame("Tarnel Version 1.0", wxDefaultPosition, wxSize(300, 100));
    wxWeakRef<wxWindow> alive(frame);
    frame->Show();
    myPanel* panel = frame->panel;
    panel->showMessage = [](const wxString& text, const wxString&, long, wxWindow*) {
        ADD_FAILURE() << "message: " << text;
    };
    panel->outputFolderText->ChangeValue(folder.string());
    ChannelFile channel;
    std::string error;
    EXPECT_TRUE(make_standard_channel({"identity", {double(c.dimension)}}, 1, 0, 0, channel, error))
        << error;
    panel->ApplyChannel(channel);
    panel->startsSpin->SetValue(32);
    panel->runOptions.seed = 1;
    // The run waits at its third iteration until the window is idle, then goes on for a
    // moment before the stop (a run that ended first is not counted as stopped).
    RunGate gate;
    panel->runOptions.observer = gate.observer(3);
    std::optional<Clock::time_point> ended;
    std::optional<SearchResult> finished;
    // The end is the result shown; its report is written after it.
    panel->onResultShown = [&](const SearchResult& summary) {
        ended = Clock::now();
        finished = summary;
    };
    for (int i = 0; i < 3; ++i) pumpEvents();

    click(panel->calcButton);
    std::optional<double> latency;
    const bool reached = pumpUntilFast([&] { return gate.reached.load(); });
    pumpEvents();
    gate.open = true;
    std::this_thread::sleep_for(under_way);
    if (!reached) {
        ADD_FAILURE() << c.name << ": the run made no progress";
    } else {
        const Clock::time_point asked = Clock::now();
        switch (c.how) {
            case StopBy::button:
                click(panel->stopButton);
                break;
            case StopBy::escape: {
                wxKeyEvent escape(wxEVT_CHAR_HOOK);
                escape.m_keyCode = WXK_ESCAPE;
                escape.SetEventObject(panel->calcButton);
                frame->ProcessWindowEvent(escape);
                break;
            }
            case StopBy::close:
                frame->Close(true);
                break;
        }
        const bool done = c.how == StopBy::close ? pumpUntilFast([&] { return !alive; })
                                                 : pumpUntilFast([&] { return ended.has_value(); });
        const Clock::time_point end = c.how == StopBy::close ? Clock::now() : *ended;
        if (!done) {
            ADD_FAILURE() << c.name << ": the run did not end";
        } else {
            latency = std::chrono::duration<double, std::milli>(end - asked).count();
            if (c.how != StopBy::close && finished->outcome != RunOutcome::stopped) {
                ADD_FAILURE() << c.name << ": the run ended before the stop: " << finished->message;
                latency.reset();
            }
        }
    }
    gate.open = true;
    if (alive) {
        if (panel->IsRunning()) panel->StopRun();
        pumpUntilFast([&] { return !panel->IsRunning(); });
        alive->Destroy();
    }
    pumpEvents();
    return latency;
}

class StopLatency : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopLatency, ALongRunEndsSoonAfterTheStop) {
    const StopCase& c = GetParam();
    char pattern[] = "/tmp/tarnel-ui-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    std::vector<double> latencies;
    for (int r = 0; r < repeats; ++r) {
        const std::optional<double> latency = stoppedRun(c, folder);
        if (!latency) break;
        latencies.push_back(*latency);
    }
    fs::remove_all(folder);
    ASSERT_EQ(static_cast<int>(latencies.size()), repeats);
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[repeats / 2];
    std::cout << "stop to end, " << c.name << ": median " << median << " ms (lowest "
              << latencies.front() << ", highest " << latencies.back() << "; required "
              << required_ms << ")\n";
    if (timed) {
        EXPECT_LE(median, tested_ms) << c.name << ": the run ended " << median
                                     << " ms after the stop (median of " << repeats << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Stops, StopLatency,
                         ::testing::Values(StopCase{"button_N8", 8, StopBy::button},
                                           StopCase{"button_N16", 16, StopBy::button},
                                           StopCase{"button_N32", 32, StopBy::button},
                                           StopCase{"escape_N32", 32, StopBy::escape},
                                           StopCase{"close_N32", 32, StopBy::close}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
