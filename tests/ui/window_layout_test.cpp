// The window on an ordinary screen: it opens inside the screen with Calculate, Stop, the result
// and its plot in view, every box too where they fit, and keeps the result box in view when it
// is made smaller, the other boxes then a scroll away. tests/ui/CMakeLists.txt runs it on
// virtual screens of 1366 x 768 and 1920 x 1080 (TARNEL_TEST_SCREEN names the one expected).
#include <wx/display.h>
#include <wx/frame.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "io/standard_channels.h"
#include "tests/ui/wx_test_support.h"
#include "ui/frame.h"
#include "ui/iteration_plot.h"
#include "ui/panel.h"

namespace {

wxRect screenRect(wxWindow* window) {
    return wxRect(window->GetScreenPosition(), window->GetSize());
}

// The part of `window` that its ancestors do not cut off, in screen coordinates: inside each
// ancestor's rectangle and the top-level window's client area.
wxRect visiblePart(wxWindow* window) {
    wxRect shown = screenRect(window);
    for (wxWindow* w = window->GetParent(); w; w = w->GetParent()) {
        if (w->IsTopLevel()) {
            shown.Intersect(wxRect(w->ClientToScreen(wxPoint(0, 0)), w->GetClientSize()));
            break;
        }
        shown.Intersect(screenRect(w));
    }
    return shown;
}

std::string describe(const wxRect& r) {
    return wxString::Format("(%d, %d) %d x %d", r.x, r.y, r.width, r.height).utf8_string();
}

// Shown, whole, and not cut off by the window or the screen.
::testing::AssertionResult inView(wxWindow* window, const char* name) {
    const wxRect whole = screenRect(window);
    const wxRect screen = wxDisplay(0u).GetGeometry();
    if (!window->IsShownOnScreen()) return ::testing::AssertionFailure() << name << " not shown";
    if (whole.IsEmpty()) return ::testing::AssertionFailure() << name << " has no size";
    if (visiblePart(window) == whole && screen.Contains(whole))
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << name << " is cut off: " << describe(whole) << ", visible "
            << describe(visiblePart(window)) << "; within";
    for (wxWindow* w = window->GetParent(); w; w = w->GetParent()) {
        failure << " " << w->GetClassInfo()->GetClassName() << " "
                << describe(w->IsTopLevel()
                                ? wxRect(w->ClientToScreen(wxPoint(0, 0)), w->GetClientSize())
                                : screenRect(w));
        if (w->IsTopLevel()) break;
    }
    return failure;
}

class WindowLayout : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* expected = std::getenv("TARNEL_TEST_SCREEN")) {
            const wxSize size = wxDisplay(0u).GetGeometry().GetSize();
            ASSERT_EQ(wxString::Format("%dx%d", size.x, size.y), wxString(expected))
                << "the virtual screen is not the one this test is registered for";
        }
        // As the program opens it.
        frame = new myFrame("Tarnel Version 1.0", wxDefaultPosition, wxSize(300, 100));
        frame->Show();
        panel = frame->panel;
        settle();
    }
    void TearDown() override {
        frame->Destroy();
        pumpEvents();
    }
    // Lets the toolkit finish the sizes and positions it sets after a change (the X server
    // and GTK answer each other a few times).
    void settle() {
        for (int i = 0; i < 20; ++i) {
            pumpEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void useIdentity(int dimension) {
        ChannelFile channel;
        std::string error;
        ASSERT_TRUE(
            make_standard_channel({"identity", {double(dimension)}}, 1, 0, 0, channel, error))
            << error;
        panel->ApplyChannel(channel);
        settle();
    }
    // The commands, the result field and the plot: what must be in view without scrolling.
    void expectResultInView(const std::string& when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(inView(panel->calcButton, "Calculate"));
        EXPECT_TRUE(inView(panel->stopButton, "Stop"));
        EXPECT_TRUE(inView(panel->MIText, "the result field"));
        EXPECT_TRUE(inView(panel->boundText, "the measurement bound"));
        EXPECT_TRUE(inView(panel->holevoText, "the Holevo quantity"));
        EXPECT_TRUE(inView(panel->capacityText, "the capacity bound"));
        EXPECT_TRUE(inView(panel->iterationPlot, "the plot"));
    }
    // Where the settings and grids do not fit, the column scrolls: its end brings the POVM
    // grid into view and its start the first setting.
    void expectColumnScrollsToEveryBox() {
        wxScrolledWindow* column = panel->inputs;
        column->Scroll(0, column->GetVirtualSize().y);
        settle();
        EXPECT_TRUE(inView(panel->POVMGrid, "the POVM grid at the column's end"));
        column->Scroll(0, 0);
        settle();
        EXPECT_TRUE(inView(panel->JSpin, "J at the column's start"));
    }

    myFrame* frame = nullptr;
    myPanel* panel = nullptr;
};

TEST_F(WindowLayout, OpensInsideTheScreenWithEveryBoxInView) {
    const wxRect screen = wxDisplay(0u).GetGeometry();
    std::cout << "screen " << screen.width << " x " << screen.height << ": the window opens "
              << frame->GetSize().x << " x " << frame->GetSize().y
              << (panel->IsWide() ? ", the result box beside the grids\n"
                                  : ", the result box below the grids\n");
    EXPECT_TRUE(screen.Contains(frame->GetScreenRect()))
        << "the window opens " << frame->GetSize().x << " x " << frame->GetSize().y;
    EXPECT_TRUE(panel->IsWide()) << "a screen this wide has room for the result beside the grids";
    expectResultInView("at start-up");
    // The default channel's boxes all fit: nothing to scroll to.
    const struct {
        wxWindow* control;
        const char* name;
    } boxes[] = {{panel->JSpin, "J, the first setting"},
                 {panel->outputFolderText, "the report folder, the last setting"},
                 {panel->capGrid, "the Kraus-operator grid"},
                 {panel->rhoGrid, "the state grid"},
                 {panel->POVMGrid, "the POVM grid"}};
    for (const auto& box : boxes) EXPECT_TRUE(inView(box.control, box.name));
    EXPECT_LE(panel->inputs->GetVirtualSize().y, panel->inputs->GetClientSize().y);
}

TEST_F(WindowLayout, LargerMatricesKeepTheResultInViewAndScroll) {
    struct Case {
        int dimension;
        const char* name;
    };
    for (const Case& c : {Case{4, "N = 4"}, Case{8, "N = 8"}, Case{16, "N = 16"}}) {
        useIdentity(c.dimension);
        expectResultInView(c.name);
        EXPECT_EQ(panel->POVMGrid->GetNumberCols(), c.dimension) << c.name;
        expectColumnScrollsToEveryBox();
    }
}

TEST_F(WindowLayout, ASmallerWindowKeepsTheResultInViewAndScrollsTheRest) {
    struct Case {
        wxSize size;
        const char* name;
    };
    for (const Case& c :
         {Case{wxSize(1024, 700), "1024 x 700"}, Case{frame->GetMinSize(), "the least size"},
          Case{frame->GetSize(), "back to the opening size"}}) {
        frame->SetSize(c.size);
        settle();
        ASSERT_EQ(frame->GetSize(), c.size) << c.name;
        expectResultInView(c.name);
        expectColumnScrollsToEveryBox();
    }
    EXPECT_TRUE(panel->IsWide()) << "the result box is beside the grids again";
}

}  // namespace
