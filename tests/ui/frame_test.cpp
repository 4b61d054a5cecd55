/*
 * Builds a real myFrame window for each test and checks it through its public parts: the menu
 * bar's labels, help texts and accelerators, the status bar, the icon and the panel, the About
 * text through the replaceable showMessage hook, and closing, both by Exit and while a calculation
 * is held mid-run. The fixture keeps a weak reference to the window, so TearDown destroys only a
 * window that still exists and closed() can wait for that reference to clear. The RunGate is
 * shared with a run's observer, and a test or TearDown opens it to let a held run go on.
 */
#include "ui/frame.h"

#include <wx/accel.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/weakref.h>

#include <memory>

#include "tests/ui/wx_test_support.h"
#include "ui/ids.h"
#include "ui/panel.h"

namespace {

// Each test gets a fresh frame that is shown and has had its startup events pumped, so menus,
// status bar and panel already exist when the test body starts.
class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frame = new myFrame("Tarnel Version 1.0", wxDefaultPosition, wxSize(300, 100));
        frame->Show();
        // wxWeakRef becomes null when the window is deleted, which lets closed() and TearDown tell
        // whether Exit or Close already destroyed the frame.
        alive = frame;
        pumpEvents();
    }
    void TearDown() override {
        gate.open = true;  // a test that failed early must not leave a run held
        // A frame that was closed by the test is already gone, so only a surviving one is
        // destroyed here, and never twice.
        if (alive) alive->Destroy();
        // Top-level windows are deleted from pending events, so pumping here finishes the
        // destruction before the next test builds its own frame.
        pumpEvents();
    }
    bool closed() {
        // Pumps events until the weak reference clears and returns what pumpUntil reports for that
        // condition.
        return pumpUntil([this] { return !alive; });
    }

    myFrame* frame = nullptr;
    wxWeakRef<wxWindow> alive;
    RunGate gate;
};

TEST_F(FrameTest, MenusCarryTheirLabelsAcceleratorsAndHelp) {
    // menu is the index in the menu bar, where 0 is File, 1 is Calc and 2 is About.
    struct Item {
        int menu;
        int id;
        const char* label;
        const char* help;
        int accelFlags;
        int accelKey;  // 0 with no accelerator
    };
    const Item items[] = {
        {0, ID_MENU_IMPORT, "&Import\tCtrl+I", "Import Channels", wxACCEL_CTRL, 'I'},
        {0, ID_MENU_STANDARD_CHANNEL, "&New from a standard channel...\tCtrl+N",
         "Set the sizes and Kraus operators of a standard channel", wxACCEL_CTRL, 'N'},
        {0, ID_MENU_IMPORT_STATES, "Import &states...", "Import input states to hold", 0, 0},
        {0, ID_MENU_IMPORT_POVM, "Import &POVM...", "Import POVM outcomes to hold", 0, 0},
        {0, wxID_EXIT, "&Exit\tAlt+F4", "Quit", wxACCEL_ALT, WXK_F4},
        {1, ID_MENU_CALC, "&Calculate\tF5", "Calculate Mutual Information", wxACCEL_NORMAL, WXK_F5},
        {2, wxID_ABOUT, "&About", "About Tarnel", 0, 0},
    };
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetMenuCount(), 3u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "&Calc");
    EXPECT_EQ(bar->GetMenuLabel(2), "&About");
    // Import, New from a standard channel..., Import states..., Import POVM..., the two hold
    // check items, a separator, Exit.
    EXPECT_EQ(bar->GetMenu(0)->GetMenuItemCount(), 8u);
    for (int hold : {ID_MENU_HOLD_STATES, ID_MENU_HOLD_POVM}) {
        wxMenuItem* found = bar->GetMenu(0)->FindItem(hold);
        ASSERT_NE(found, nullptr) << hold;
        EXPECT_EQ(found->GetKind(), wxITEM_CHECK) << hold;
    }
    EXPECT_EQ(bar->GetMenu(1)->GetMenuItemCount(), 1u);
    EXPECT_EQ(bar->GetMenu(2)->GetMenuItemCount(), 1u);
    for (const Item& item : items) {
        wxMenuItem* found = bar->GetMenu(item.menu)->FindItem(item.id);
        ASSERT_NE(found, nullptr) << item.label;
        EXPECT_EQ(found->GetItemLabel(), item.label);
        EXPECT_EQ(found->GetHelp(), item.help);
        EXPECT_EQ(found->GetKind(), wxITEM_NORMAL) << item.label;
        // GetAccel returns a newly allocated entry or null, and the unique_ptr deletes it on each
        // pass of the loop.
        std::unique_ptr<wxAcceleratorEntry> accel(found->GetAccel());
        if (item.accelKey == 0) {
            EXPECT_EQ(accel, nullptr) << item.label;
        } else {
            ASSERT_NE(accel, nullptr) << item.label;
            EXPECT_EQ(accel->GetFlags(), item.accelFlags) << item.label;
            EXPECT_EQ(accel->GetKeyCode(), item.accelKey) << item.label;
        }
    }
    // Ctrl+C calculates too, where it does not copy text.
    const auto extra = bar->GetMenu(1)->FindItem(ID_MENU_CALC)->GetExtraAccels();
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_EQ(extra[0].GetFlags(), wxACCEL_CTRL);
    EXPECT_EQ(extra[0].GetKeyCode(), 'C');
    // Both identifiers are pinned to fixed numbers, so a renumbering in ids.h fails here.
    EXPECT_EQ(ID_MENU_CALC, 1);
    EXPECT_EQ(ID_MENU_IMPORT, 6020);
}

TEST_F(FrameTest, StatusBarIconAndPanel) {
    wxStatusBar* status = frame->GetStatusBar();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetFieldsCount(), 2);
    EXPECT_EQ(status->GetStatusText(0), "Ready");
    // The second status field starts empty.
    EXPECT_EQ(status->GetStatusText(1), "");
    const wxIcon icon = frame->GetIcon();
    ASSERT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetWidth(), 32);
    EXPECT_EQ(icon.GetHeight(), 32);
    ASSERT_NE(frame->panel, nullptr);
    EXPECT_EQ(frame->panel->GetParent(), frame);
    // The window fits its contents (or the display), not the 300 x 100 it was asked for.
    EXPECT_GT(frame->GetSize().GetWidth(), 300);
    EXPECT_GT(frame->GetSize().GetHeight(), 100);
}

TEST_F(FrameTest, AboutShowsTheDescriptionAndAttribution) {
    wxString text, caption;
    long style = 0;
    wxWindow* parent = frame;
    // The hook replaces the modal box, so the test records the arguments and does not block.
    // parent starts as frame so that the null check at the end also proves the hook ran.
    frame->showMessage = [&](const wxString& t, const wxString& c, long s, wxWindow* p) {
        text = t;
        caption = c;
        style = s;
        parent = p;
    };
    // ProcessCommand runs the wxID_ABOUT menu handler directly, with no menu interaction.
    frame->ProcessCommand(wxID_ABOUT);
    EXPECT_EQ(caption, "About Tarnel");
    EXPECT_EQ(text,
              "Belvarin(Tarnel) Version 1.0, a program that can calculate the maximum accessible "
              "information and the corresponding optimal statistical operators as well as POVMs "
              "given a certain quantum channel.\nTarnel developers");
    EXPECT_EQ(style, wxOK | wxICON_INFORMATION);
    EXPECT_EQ(parent, nullptr);
}

TEST_F(FrameTest, ExitClosesTheWindow) {
    frame->ProcessCommand(wxID_EXIT);
    EXPECT_TRUE(closed()) << "the window is still open after Exit";
}

TEST_F(FrameTest, ClosingDuringARunStopsItAndClosesCleanly) {
    myPanel* panel = frame->panel;
    // One Kraus operator set to the 2 x 2 identity gives the run a valid channel to work on.
    changeSpin(panel->MSpin, 1);
    editCell(panel->capGrid, 0, 0, "1");
    editCell(panel->capGrid, 1, 1, "1");
    // The run is held at its third iteration until the window has been asked to close.
    panel->runOptions.observer = gate.observer(3);
    wxString shown;
    // The panel's message hook records the text, so any error box raised while closing would make
    // shown non-empty.
    panel->showMessage = [&](const wxString& t, const wxString&, long, wxWindow*) { shown = t; };
    // mkdtemp replaces the XXXXXX in place, so the run writes its report into a fresh folder that
    // the test deletes at the end.
    char folder[] = "/tmp/tarnel-ui-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    panel->outputFolderText->ChangeValue(folder);

    click(panel->calcButton);
    ASSERT_TRUE(pumpUntil([&] { return gate.reached.load(); })) << "the run never started";
    // The close is forced while the worker is still held, and only after that is the gate opened,
    // so the frame has to deal with a run that is still in progress.
    frame->Close(true);
    gate.open = true;
    EXPECT_TRUE(closed()) << "the window is still open";
    EXPECT_EQ(shown, "") << "a closing window shows no message";
    wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
}

}  // namespace
