// File > New from a standard channel (its dialog and the frame's command) and the plot of the
// mutual information against the iteration.
#include <wx/notebook.h>

#include <filesystem>
#include <string>
#include <thread>

#include "io/channel_writer.h"
#include "tests/ui/wx_test_support.h"
#include "ui/frame.h"
#include "ui/ids.h"
#include "ui/iteration_plot.h"
#include "ui/panel.h"
#include "ui/standard_channel_dialog.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh shown frame whose message boxes are caught as text in `messages`, so a
// test can compare the exact words a refusal produced.
class StandardChannelWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        frame = new myFrame("Tarnel Version 1.0", wxDefaultPosition, wxSize(300, 100));
        frame->Show();
        // The frame and its panel each hold their own message hook; both are replaced so a message
        // from either lands in the same string. Only the text is kept, so two messages run
        // together with nothing between them.
        frame->showMessage = frame->panel->showMessage =
            [this](const wxString& text, const wxString&, long, wxWindow*) { messages += text; };
        // Pending show and layout events are handled before the test body reads any control.
        pumpEvents();
    }
    void TearDown() override {
        // Destroy only schedules the deletion; the pump that follows carries it out before the
        // next test makes its own frame.
        frame->Destroy();
        pumpEvents();
    }

    // The user picks the channel, types the parameters and the uses, and presses OK: the
    // dialog answers as ShowModal would.
    StandardChannelChooserFunction answer(const wxString& name, const wxString& first,
                                          const wxString& second, int uses,
                                          bool complement = false) {
        // Builds a chooser with the signature the frame calls in place of ShowModal: true means OK
        // with `channel` and `title` filled, false means the dialog refused. The dialog copies the
        // frame's message hook when the chooser runs, so its refusals also reach `messages`.
        return [=](wxWindow* parent, ChannelFile& channel, wxString& title) {
            StandardChannelDialog dialog(parent);
            dialog.showMessage = frame->showMessage;
            // EXPECT rather than ASSERT, since gtest's ASSERT macros cannot return from a function
            // that returns bool; a failure is recorded and the chooser goes on.
            EXPECT_TRUE(dialog.SelectChannel(name));
            dialog.parameterTexts[0]->ChangeValue(first);
            dialog.parameterTexts[1]->ChangeValue(second);
            dialog.usesSpin->SetValue(uses);
            dialog.complementCheck->SetValue(complement);
            // This is the check that OK performs; on false the message has already been shown, and
            // the frame is told nothing was chosen.
            if (!dialog.TransferDataFromWindow()) return false;
            std::string error;
            // Only reached after the values pass, so a failure here is a fault of MakeChannel
            // itself rather than a refused input.
            EXPECT_TRUE(dialog.MakeChannel(channel, error)) << error;
            title = dialog.ChannelTitle();
            return true;
        };
    }

    // Owned by the toolkit once created, so it is ended with Destroy in TearDown, never with
    // delete.
    myFrame* frame = nullptr;
    wxString messages;
};

}  // namespace

TEST_F(StandardChannelWindow, DialogShowsEachChannelsParametersAndRefusesBadOnes) {
    StandardChannelDialog dialog(frame);
    dialog.showMessage = frame->showMessage;
    ASSERT_TRUE(dialog.SelectChannel("generalized-amplitude-damping"));
    EXPECT_EQ(dialog.parameterLabels[0]->GetLabel(), "gamma");
    EXPECT_EQ(dialog.parameterLabels[1]->GetLabel(), "n");
    EXPECT_TRUE(dialog.parameterTexts[1]->IsShown());
    dialog.parameterTexts[0]->ChangeValue("0.3");
    dialog.parameterTexts[1]->ChangeValue("0.1");
    dialog.usesSpin->SetValue(2);
    ChannelFile channel;
    std::string error;
    ASSERT_TRUE(dialog.MakeChannel(channel, error)) << error;
    EXPECT_EQ(channel.D, 2);
    // With two uses N, J, K and M are 2^2 = 4, while D keeps the one-use dimension of 2 and C
    // counts the uses.
    EXPECT_EQ(channel.N, 4);
    EXPECT_EQ(channel.J, 4);
    EXPECT_EQ(channel.K, 4);
    EXPECT_EQ(channel.M, 4);
    EXPECT_EQ(channel.C, 2);
    EXPECT_EQ(dialog.ChannelTitle(), "generalized-amplitude-damping:0.3:0.1, 2 uses");

    // Choosing another channel through the list hides the row it does not use.
    dialog.nameChoice->SetStringSelection("amplitude-damping");
    // SetStringSelection sends no wxEVT_CHOICE, so the event is built and sent by hand to run the
    // dialog's handler as a user's pick would.
    wxCommandEvent chosen(wxEVT_CHOICE, dialog.nameChoice->GetId());
    chosen.SetEventObject(dialog.nameChoice);
    dialog.nameChoice->ProcessWindowEvent(chosen);
    EXPECT_EQ(dialog.parameterLabels[0]->GetLabel(), "gamma");
    EXPECT_FALSE(dialog.parameterTexts[1]->IsShown());
    EXPECT_EQ(dialog.parameterTexts[0]->GetValue(), "") << "gamma has no default";

    dialog.parameterTexts[0]->ChangeValue("1.5");
    // 1.5 lies outside 0 to 1, so validation fails and the dialog stays open.
    EXPECT_FALSE(dialog.TransferDataFromWindow()) << "OK must not close the dialog";
    EXPECT_EQ(messages,
              "The parameter gamma of amplitude-damping (the probability of decay) must be a "
              "number from 0 to 1, not 1.5.");
}

// The command fills the window as importing the same channel written to a file does.
TEST_F(StandardChannelWindow, FillsTheWindowAsAnImportOfTheWrittenChannel) {
    // The stub stands in for the modal dialog, so the menu command runs without a user.
    frame->chooseStandardChannel = answer("depolarising", "0.3", "3", 1);
    frame->ProcessCommand(ID_MENU_STANDARD_CHANNEL);
    myPanel& made = *frame->panel;
    EXPECT_EQ(messages, "");
    EXPECT_EQ(made.notebook->GetPageText(0), "depolarising:0.3:3, 1 use");
    EXPECT_EQ(made.DSpin->GetValue(), 3);
    EXPECT_EQ(made.NSpin->GetValue(), 3);
    EXPECT_EQ(made.MSpin->GetValue(), 9);
    EXPECT_EQ(made.mutInf->M, 9);

    // The folder is emptied first so a file left by an earlier failed run cannot be imported by
    // mistake.
    const fs::path folder = fs::path(::testing::TempDir()) / "tarnel_standard_channel_test";
    fs::remove_all(folder);
    fs::create_directories(folder);
    ChannelFile channel;
    wxString title;
    // Calling the same chooser directly gives the channel the dialog would make, without passing
    // through the frame.
    ASSERT_TRUE(answer("depolarising", "0.3", "3", 1)(frame, channel, title));
    std::string error;
    const std::string path = (folder / "depolarising.txt").string();
    ASSERT_TRUE(write_channel_file(path, channel, error)) << error;
    // The second frame is never shown; it exists only so its import can be compared with the menu
    // command's result.
    auto* imported = new myFrame("Tarnel Version 1.0", wxDefaultPosition, wxSize(300, 100));
    imported->showMessage = frame->showMessage;
    ASSERT_TRUE(imported->ImportFile(path));
    const myPanel& other = *imported->panel;
    // Each size spin of the two panels is compared pair by pair.
    for (auto [a, b] : {std::pair{made.DSpin, other.DSpin},
                        {made.NSpin, other.NSpin},
                        {made.JSpin, other.JSpin},
                        {made.KSpin, other.KSpin},
                        {made.MSpin, other.MSpin},
                        {made.CSpin, other.CSpin},
                        {made.capKrausSpin, other.capKrausSpin}})
        EXPECT_EQ(a->GetValue(), b->GetValue());
    EXPECT_TRUE(made.mutInf->Cap == other.mutInf->Cap) << "the Kraus operators differ";
    // The second frame is destroyed before its folder is removed.
    imported->Destroy();
    fs::remove_all(folder);

    // A refused channel changes nothing.
    frame->chooseStandardChannel = answer("bit-flip", "2", "", 1);
    // "2" is outside 0 to 1 for bit-flip, so the chooser returns false and the frame must keep its
    // earlier channel.
    frame->ProcessCommand(ID_MENU_STANDARD_CHANNEL);
    EXPECT_NE(messages.find("not 2"), wxString::npos) << messages;
    EXPECT_EQ(made.DSpin->GetValue(), 3);
    EXPECT_EQ(made.notebook->GetPageText(0), "depolarising:0.3:3, 1 use");
}

// Channels between spaces of different dimension fill the window at their shapes: operators
// D_out x D, states N x N, outcomes N_out x N_out, with J = N and K = N_out.
struct RectangularCase {
    // The test name is taken from this field, so it holds only letters, digits and underscores.
    const char* name;
    const char *channel, *first, *second;
    int uses;
    bool complement;
    int D, D_out, N, N_out;
    const char* title;
};

// Makes gtest print a failing case by its name instead of dumping the struct's raw bytes.
void PrintTo(const RectangularCase& c, std::ostream* out) {
    *out << c.name;
}

class RectangularStandardChannel : public StandardChannelWindow,
                                   public ::testing::WithParamInterface<RectangularCase> {};

// The lambda at the end names each instantiated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Channels, RectangularStandardChannel,
    ::testing::Values(
        RectangularCase{"erasure_qubit", "qudit-erasure", "0.25", "2", 1, false, 2, 3, 2, 3,
                        "qudit-erasure:0.25:2, 1 use"},
        RectangularCase{"partial_trace", "partial-trace", "2", "", 1, false, 4, 2, 4, 2,
                        "partial-trace:2, 1 use"},
        RectangularCase{"embedding_two_uses", "embedding", "2", "3", 2, false, 2, 3, 4, 9,
                        "embedding:2:3, 2 uses"},
        // The environment of erasure on a qubit: its three Kraus operators give D_out = 3.
        RectangularCase{"erasure_complement", "qudit-erasure", "0.25", "2", 1, true, 2, 3, 2, 3,
                        "complement of qudit-erasure:0.25:2, 1 use"},
        // The environment of amplitude damping (two operators) is again a qubit: square.
        RectangularCase{"amplitude_damping_complement", "amplitude-damping", "0.5", "", 1, true, 2,
                        2, 2, 2, "complement of amplitude-damping:0.5, 1 use"}),
    [](const ::testing::TestParamInfo<RectangularCase>& info) { return info.param.name; });

TEST_P(RectangularStandardChannel, FillsSizesAndGridsAtTheChannelsShapes) {
    const RectangularCase& c = GetParam();
    frame->chooseStandardChannel = answer(c.channel, c.first, c.second, c.uses, c.complement);
    frame->ProcessCommand(ID_MENU_STANDARD_CHANNEL);
    EXPECT_EQ(messages, "");
    const myPanel& panel = *frame->panel;
    EXPECT_EQ(panel.notebook->GetPageText(0), c.title);
    EXPECT_EQ(panel.DSpin->GetValue(), c.D);
    EXPECT_EQ(panel.DoutSpin->GetValue(), c.D_out);
    EXPECT_EQ(panel.NSpin->GetValue(), c.N);
    EXPECT_EQ(panel.CSpin->GetValue(), c.uses);
    EXPECT_EQ(panel.JSpin->GetValue(), c.N);
    EXPECT_EQ(panel.KSpin->GetValue(), c.N_out);
    EXPECT_EQ(panel.NoutLabel->GetLabel(), wxString::Format("%d X %d", c.N_out, c.N_out));
    // The Kraus grid is D_out rows by D columns. For partial-trace with 2 that gives D = 4 and
    // D_out = 2, so the grid is 2 rows by 4 columns.
    EXPECT_EQ(panel.capGrid->GetNumberRows(), c.D_out);
    EXPECT_EQ(panel.capGrid->GetNumberCols(), c.D);
    EXPECT_EQ(panel.rhoGrid->GetNumberRows(), c.N);
    EXPECT_EQ(panel.POVMGrid->GetNumberRows(), c.N_out);
    EXPECT_EQ(panel.POVMGrid->GetNumberCols(), c.N_out);

    // Every channel holds the operators the dialog made, D_out x D.
    ChannelFile made;
    wxString title;
    // Runs the chooser a second time to get the operators the dialog makes, for comparison with
    // the panel's.
    ASSERT_TRUE(answer(c.channel, c.first, c.second, c.uses, c.complement)(frame, made, title));
    const ChannelProblem expected = channel_problem_of(made);
    // The panel holds one set of operators per use, each equal to the one-use set. The two-use
    // embedding case therefore gives two identical entries.
    ASSERT_EQ(panel.mutInf->Cap.size(), static_cast<std::size_t>(c.uses));
    for (const ComplexMatrix3D& used : panel.mutInf->Cap)
        EXPECT_TRUE(used == expected.kraus) << "the Kraus operators differ";
}

TEST_F(StandardChannelWindow, DialogShowsTheDimensionsAndRefusesTooLargeAComplement) {
    StandardChannelDialog dialog(frame);
    dialog.showMessage = frame->showMessage;
    ASSERT_TRUE(dialog.SelectChannel("partial-trace"));
    // The label shows the channel's input and output dimensions in terms of its parameter.
    EXPECT_EQ(dialog.dimensionsText->GetLabel(), "d^2 to d");
    ASSERT_TRUE(dialog.SelectChannel("depolarising"));
    dialog.parameterTexts[0]->ChangeValue("0.3");
    dialog.parameterTexts[1]->ChangeValue("3");
    dialog.usesSpin->SetValue(2);
    // With d = 3, M is 9 per use; the complement over two uses needs 9^2 = 81 outputs, which is
    // more than 64, so it is refused.
    dialog.complementCheck->SetValue(true);
    EXPECT_FALSE(dialog.TransferDataFromWindow()) << "OK must not close the dialog";
    EXPECT_EQ(messages,
              "The complement of depolarising has outputs of dimension M^C = 9^2, more than 64.");
}

// The run's points reach the plot, from the run's thread, one line per attempt.
TEST_F(StandardChannelWindow, PlotReceivesTheRunsPoints) {
    IterationPlot& plot = *frame->panel->iterationPlot;
    // Record is called from another thread, as a run does; join ensures every call has finished
    // before the checks.
    std::thread([&plot] {
        for (int i = 1; i <= 3; ++i) plot.Record(1, i, 0.1 * i);
        plot.Record(2, 1, 0.05);
    }).join();
    // Recorded points are only buffered; Flush on the window's thread moves them into the lines.
    EXPECT_EQ(plot.PointCount(), 0) << "points wait for Flush on the window's thread";
    plot.Flush();
    // Attempts 1 and 2 give two lines, the first holding its three points.
    ASSERT_EQ(plot.Lines().size(), 2u);
    EXPECT_EQ(plot.Lines()[0].points.size(), 3u);
    EXPECT_EQ(plot.Lines()[1].attempt, 2);

    frame->chooseStandardChannel = answer("amplitude-damping", "0.5", "", 1);
    frame->ProcessCommand(ID_MENU_STANDARD_CHANNEL);
    myPanel& panel = *frame->panel;
    // A fixed seed makes the run repeat exactly, so its final mutual information can be compared
    // with a fixed value.
    panel.runOptions.seed = 4;
    panel.startsSpin->SetValue(1);  // one start: the plot's one line is the run's
    // The report goes to the temporary folder and is deleted once the run has ended.
    panel.outputFolderText->ChangeValue(::testing::TempDir());
    panel.outputFileText->ChangeValue("tarnel_standard_channel_test_report.txt");
    SearchResult summary;
    panel.onRunFinished = [&summary](const SearchResult& s) { summary = s; };
    // Starting a run clears the plot at once, before any of its points arrive.
    click(panel.calcButton);
    EXPECT_EQ(plot.PointCount(), 0) << "a new run clears the plot";
    // Pumping lets the run's flushed points and its finish callback be handled on this thread.
    ASSERT_TRUE(pumpUntil([&] { return !panel.IsRunning(); })) << "the run never ended";
    fs::remove(fs::path(::testing::TempDir()) / "tarnel_standard_channel_test_report.txt");
    ASSERT_TRUE(summary.has_result()) << summary.message;
    ASSERT_FALSE(plot.Lines().empty());
    const auto& last = plot.Lines().back().points;
    // The run's last line has one point per iteration, and its final point matches the summary.
    EXPECT_EQ(static_cast<int>(last.size()), summary.iterations);
    EXPECT_EQ(last.back().iteration, summary.iterations);
    EXPECT_NEAR(last.back().mutual_information, summary.mutual_information, 1e-6);
    EXPECT_NEAR(summary.mutual_information, 0.3991239633, 1e-5);
}
