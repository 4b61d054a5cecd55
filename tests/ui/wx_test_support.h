#pragma once

// One wxApp for a whole test program, and drivers that send the same events the toolkit sends
// when the user works the window. Each test creates and destroys its own windows.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/grid.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/spinctrl.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <functional>
#include <ostream>
#include <thread>

#include "model/mut_inf.h"
#include "optimiser/classic/run_options.h"

// Failure messages show a wxString as its text, not as a list of character codes.
inline void PrintTo(const wxString& text, std::ostream* out) {
    *out << '"' << text.utf8_string() << '"';
}

class WxEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "tarnel-ui-test";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp);
        ASSERT_TRUE(wxEntryStart(argc, argv))
            << "the window toolkit did not start; is a display (Xvfb) available?";
        wxTheApp->SetExitOnFrameDelete(false);
        std::setlocale(LC_NUMERIC, "C");
        // Dialogs would wait for a user: errors go to stderr, assertions fail the test.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        wxSetAssertHandler(&failOnAssert);
    }
    void TearDown() override { wxEntryCleanup(); }

  private:
    static void failOnAssert(const wxString& file, int line, const wxString& func,
                             const wxString& cond, const wxString& msg) {
        ADD_FAILURE() << "wxWidgets assertion " << cond << " in " << func << " (" << file << ":"
                      << line << "): " << msg;
    }
};

inline ::testing::Environment* const wx_environment =
    ::testing::AddGlobalTestEnvironment(new WxEnvironment);

// Handles what is queued: toolkit events, CallAfter calls, idle work, deferred deletions.
inline void pumpEvents() {
    wxTheApp->ProcessPendingEvents();
    wxYield();
    wxTheApp->ProcessIdle();
}

// Pumps events until done() holds; false if it still does not after `limit` (a guard against a
// hang, not a measure of speed).
inline bool pumpUntil(const std::function<bool()>& done,
                      std::chrono::seconds limit = std::chrono::seconds(300)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pumpEvents();
    return true;
}

// Holds a run at one iteration, on the run's thread, until the test opens it: the test then acts
// while the run is certainly in progress. The run is held by whichever attempt reaches the
// iteration first, since an attempt can fail before it and restart.
struct RunGate {
    std::atomic<bool> reached{false};
    std::atomic<bool> open{false};

    RunObserver observer(int held_iteration) {
        return [this, held_iteration](int, int iteration, double) {
            if (iteration == held_iteration && !reached.exchange(true))
                while (!open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        };
    }
};

// The user steps a spin control to `value`.
inline void changeSpin(wxSpinCtrl* spin, int value) {
    spin->SetValue(value);
    wxSpinEvent event(wxEVT_SPINCTRL, spin->GetId());
    event.SetEventObject(spin);
    event.SetValue(spin->GetValue());
    spin->ProcessWindowEvent(event);
}

// The user types `text` into cell (row, col) and leaves the cell.
inline void editCell(wxGrid* grid, int row, int col, const wxString& text) {
    grid->SetCellValue(row, col, text);
    wxGridEvent event(grid->GetId(), wxEVT_GRID_CELL_CHANGED, grid, row, col);
    grid->ProcessWindowEvent(event);
}

inline void click(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}
