// File > Import states... and Import POVM...: held matrices into the panel and its grids, the
// run that holds them, and refused files.
#include <wx/menu.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/ui/wx_test_support.h"
#include "ui/frame.h"
#include "ui/ids.h"
#include "ui/panel.h"

namespace {

namespace fs = std::filesystem;

// The trine: states (I + n.sigma)/6 with n = (sin, 0, cos) of 0, 120 and 240 degrees.
const char* const trine_states =
    "rho1={{0.3333333333333333,0},{0,0}}\n"
    "rho2={{0.08333333333333333,0.14433756729740643},{0.14433756729740643,0.25}}\n"
    "rho3={{0.08333333333333333,-0.14433756729740643},{-0.14433756729740643,0.25}}\n";

// Each test gets a shown frame, its own temporary output folder, a file chooser that always
// answers with choice, and hooks that collect every message and the summary of the last finished
// run.
class HeldImportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tarnel-held-import-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // After mkdtemp, pattern holds the real folder name in place of the XXXXXX.
        folder = pattern;
        frame = new myFrame("Tarnel Version 1.0", wxDefaultPosition, wxSize(300, 100));
        frame->Show();
        panel = frame->panel;
        frame->showMessage = [this](const wxString& text, const wxString&, long, wxWindow*) {
            messages.push_back(text);
        };
        // The chooser never cancels. Each test sets choice before it sends an import menu event.
        frame->chooseFile = [this](wxWindow*, const wxString&, const wxString&, const wxString&,
                                   wxString& chosen) {
            chosen = choice;
            return true;
        };
        // The frame and the panel share one message sink, so a refusal from either one counts once
        // in messages.
        panel->showMessage = frame->showMessage;
        // pumpUntil waits on this optional to know that a run has ended.
        panel->onRunFinished = [this](const SearchResult& summary) { finished = summary; };
        panel->outputFolderText->ChangeValue(folder.string());
        pumpEvents();
    }
    void TearDown() override {
        frame->Destroy();
        pumpEvents();
        // The folder is removed only after the window is gone, so nothing is still writing into
        // it.
        fs::remove_all(folder);
    }

    std::string write(const std::string& name, const std::string& text) {
        const fs::path path = folder / name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is handed to the chooser.
        std::ofstream(path) << text;
        return path.string();
    }
    void menu(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        // The event goes through the frame's normal handler lookup, as a real menu choice would,
        // and pumping lets any follow-up events finish.
        frame->ProcessWindowEvent(event);
        pumpEvents();
    }
    // The hold item's state as the menu shows it: enabled and checked.
    std::pair<bool, bool> holdItem(int id) {
        wxUpdateUIEvent update(id);
        update.SetEventObject(frame);
        frame->ProcessWindowEvent(update);
        // An item counts as enabled unless a handler explicitly disabled it, and as checked only
        // if a handler set the check. So (false, false) means the handler switched the item off.
        return {!update.GetSetEnabled() || update.GetEnabled(),
                update.GetSetChecked() && update.GetChecked()};
    }
    // The identity channel on a qubit with K outcomes, typed in.
    void typeIdentityQubit(int K) {
        changeSpin(panel->MSpin, 1);
        changeSpin(panel->KSpin, K);
        editCell(panel->capGrid, 0, 0, "1");
        editCell(panel->capGrid, 1, 1, "1");
    }

    fs::path folder;
    myFrame* frame = nullptr;
    myPanel* panel = nullptr;
    wxString choice;
    std::vector<wxString> messages;
    std::optional<SearchResult> finished;
};

TEST_F(HeldImportTest, ImportedStatesAreShownHeldAndOnlyThePovmIsSearched) {
    typeIdentityQubit(3);
    // Nothing has been imported yet, so the hold item is disabled and unchecked.
    EXPECT_EQ(holdItem(ID_MENU_HOLD_STATES), std::make_pair(false, false)) << "nothing to hold";

    choice = write("trine.txt", trine_states);
    menu(ID_MENU_IMPORT_STATES);
    // gtest evaluates the streamed text only when the assertion fails, so messages[0] is read only
    // when a message exists.
    ASSERT_TRUE(messages.empty()) << messages[0];
    // Importing three states raises J to 3 and widens the state selector. The grid shows state 1's
    // (0,0) entry, 1/3, at six decimals.
    EXPECT_EQ(panel->JSpin->GetValue(), 3);
    EXPECT_EQ(panel->rhoIndexSpin->GetMax(), 3);
    EXPECT_EQ(panel->rhoGrid->GetCellValue(0, 0), "0.333333");
    EXPECT_EQ(holdItem(ID_MENU_HOLD_STATES), std::make_pair(true, true));

    // A fixed seed makes the POVM search repeatable.
    panel->runOptions.seed = 3;
    click(panel->calcButton);
    ASSERT_TRUE(pumpUntil([this] { return !panel->IsRunning() && finished; }));
    ASSERT_TRUE(finished->has_result()) << finished->message;
    // With the identity channel and the held trine states, the best measurement reaches log2(1.5),
    // about 0.584963 bits, which is also the text the panel shows.
    EXPECT_NEAR(finished->mutual_information, std::log2(1.5), 1e-6) << finished->message;
    EXPECT_EQ(panel->MIText->GetValue(), "0.584963");
    // The held states come back as they were read; the grid shows state 2 after a selection.
    EXPECT_EQ(panel->mutInf->J, 3);
    EXPECT_EQ(panel->mutInf->rho[1][0][1], Complex(0.14433756729740643));
    changeSpin(panel->rhoIndexSpin, 2);
    EXPECT_EQ(panel->rhoGrid->GetCellValue(0, 1), "0.144338");

    // Unchecked, the hold item releases the states: the next run searches both sides.
    wxCommandEvent uncheck(wxEVT_MENU, ID_MENU_HOLD_STATES);
    // SetInt(0) marks the command as an uncheck, the same as clicking a checked item.
    uncheck.SetInt(0);
    frame->ProcessWindowEvent(uncheck);
    EXPECT_EQ(holdItem(ID_MENU_HOLD_STATES), std::make_pair(true, false));
    EXPECT_FALSE(panel->HeldForRun().any());
}

TEST_F(HeldImportTest, ARefusedFileChangesNothingAndSaysWhyOnce) {
    typeIdentityQubit(3);
    choice = write("bad.txt", "Pi1={{1,0},{0,0}}\nPi2={{0,0},{0,0.9}}\n");
    menu(ID_MENU_IMPORT_POVM);
    // The file is refused with a single message naming it and giving the size of the deviation:
    // 0.9 against 1 at (2,2), off by 0.1.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "bad.txt: The POVM outcomes do not sum to the identity: entry (2,2) of the sum is "
              "0.9, off by 0.1 (allowed 1e-6).");
    // K stays at the typed 3, and nothing is marked imported or holdable.
    EXPECT_EQ(panel->KSpin->GetValue(), 3);
    EXPECT_FALSE(panel->imported.any());
    EXPECT_EQ(holdItem(ID_MENU_HOLD_POVM), std::make_pair(false, false));
}

TEST_F(HeldImportTest, ImportedPovmIsHeldAndTheStatesAreSearched) {
    typeIdentityQubit(2);
    // J is typed as 3 by hand, and the imported POVM then raises K from 2 to 3.
    changeSpin(panel->JSpin, 3);
    // The trine measurement: outcomes (2/3) |psi_k><psi_k| for the trine's pure states.
    choice = write("trine-povm.txt",
                   "Pi1={{0.6666666666666666,0},{0,0}}\n"
                   "Pi2={{0.16666666666666666,0.28867513459481287},"
                   "{0.28867513459481287,0.5}}\n"
                   "Pi3={{0.16666666666666666,-0.28867513459481287},"
                   "{-0.28867513459481287,0.5}}\n");
    menu(ID_MENU_IMPORT_POVM);
    ASSERT_TRUE(messages.empty()) << messages[0];
    EXPECT_EQ(panel->KSpin->GetValue(), 3);
    EXPECT_EQ(panel->POVMGrid->GetCellValue(0, 0), "0.666667");
    panel->runOptions.seed = 5;
    click(panel->calcButton);
    ASSERT_TRUE(pumpUntil([this] { return !panel->IsRunning() && finished; }));
    ASSERT_TRUE(finished->has_result()) << finished->message;
    // This time the states are searched against the held trine measurement, and the best value is
    // again log2(1.5).
    EXPECT_NEAR(finished->mutual_information, std::log2(1.5), 1e-6) << finished->message;
    EXPECT_EQ(panel->mutInf->K, 3);
    EXPECT_EQ(panel->mutInf->POVM[2][0][1], Complex(-0.28867513459481287));
}

// A channel from a qubit to a qutrit: held outcomes live on the outputs, 3 x 3. Erasure 0.3
// measured in the output basis still carries all of its 0.7 bits.
TEST_F(HeldImportTest, HeldOutcomesOfARectangularChannelAreOnItsOutputs) {
    // The erasure channel maps a qubit to a qutrit, so the held outcomes must be 3 x 3.
    ASSERT_TRUE(frame->ImportFile(TARNEL_TEST_DATA "/qubit-erasure-0.3.txt"));
    choice = write("qutrit-basis.txt",
                   "Pi1={{1,0,0},{0,0,0},{0,0,0}}\n"
                   "Pi2={{0,0,0},{0,1,0},{0,0,0}}\n"
                   "Pi3={{0,0,0},{0,0,0},{0,0,1}}\n");
    menu(ID_MENU_IMPORT_POVM);
    ASSERT_TRUE(messages.empty()) << messages[0];
    EXPECT_EQ(panel->POVMGrid->GetNumberRows(), 3);
    // Outcome 1 is shown first, and its (2,2) entry is 0. Selecting outcome 3 then shows its 1.
    EXPECT_EQ(panel->POVMGrid->GetCellValue(2, 2), "0.000000") << "outcome 1 shown";
    changeSpin(panel->POVMIndexSpin, 3);
    EXPECT_EQ(panel->POVMGrid->GetCellValue(2, 2), "1.000000");

    panel->runOptions.seed = 5;
    click(panel->calcButton);
    ASSERT_TRUE(pumpUntil([this] { return !panel->IsRunning() && finished; }));
    ASSERT_TRUE(finished->has_result()) << finished->message;
    EXPECT_NEAR(finished->mutual_information, 0.7, 1e-6) << finished->message;
    EXPECT_EQ(panel->mutInf->POVM[2][2][2], Complex(1));

    // Outcomes on the inputs' dimension are refused.
    messages.clear();
    choice = write("qubit-basis.txt", "Pi1={{1,0},{0,0}}\nPi2={{0,0},{0,1}}\n");
    menu(ID_MENU_IMPORT_POVM);
    EXPECT_EQ(messages.size(), 1u);
}

}  // namespace
