/*
 * Drives the main window's panel: its start values, how size and count controls reshape the model
 * and grids, how cell edits reach the model, and whole calculations that are started, stopped or
 * refused. SetUp shows the frame and replaces the panel's message-box and run-finished hooks with
 * recorders that fill messages and finished, so no test blocks on a dialog. It also points the
 * output folder at a fresh temporary folder. A run can outlast the click that starts it: startRun
 * clears finished, and waitForRun pumps events until the panel is idle and a summary has arrived.
 * RunGate holds a run, and TearDown opens it before destroying the frame.
 */
#include "ui/panel.h"

#include <wx/statusbr.h>
#include <wx/utils.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "io/channel_file.h"
#include "tests/ui/wx_test_support.h"
#include "ui/frame.h"
#include "ui/ids.h"

namespace {

namespace fs = std::filesystem;

// One message the panel asked to show, recorded instead of a modal box so that tests can compare
// its text.
struct ShownMessage {
    wxString text;
    wxString caption;
};

class PanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frame = new myFrame("Tarnel Version 1.0", wxDefaultPosition, wxSize(300, 100));
        frame->Show();
        panel = frame->panel;
        // The style and parent arguments are ignored; only the text and caption are kept, in the
        // order they were shown.
        panel->showMessage = [this](const wxString& text, const wxString& caption, long,
                                    wxWindow*) {
            messages.push_back({text, caption});
        };
        panel->onRunFinished = [this](const SearchResult& summary) { finished = summary; };
        // The folder text is read before it is redirected, so the start-value test can still see
        // the value the panel began with.
        initialFolder = panel->outputFolderText->GetValue();
        // Reports of the runs go to a folder of this test, not the user's home folder.
        char pattern[] = "/tmp/tarnel-ui-test-XXXXXX";
        // mkdtemp replaces the Xs in the pattern in place. On failure the fatal assertion ends
        // SetUp before the folder is used.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        reportFolder = pattern;
        panel->outputFolderText->ChangeValue(reportFolder.string());
        pumpEvents();
    }
    void TearDown() override {
        gate.open = true;  // a test that failed early must not leave the run held
        frame->Destroy();
        pumpEvents();
        // The report folder is removed only after the frame is gone, together with every report a
        // test wrote into it.
        fs::remove_all(reportFolder);
    }

    // The identity channel on a qubit: D = N = 2, M = 1, C = 1, J = K = 2, typed in. The
    // tolerance is tight enough for the result to show one bit in six decimals.
    void typeIdentityQubit() {
        // M goes to 1 before anything is typed, so only Kraus operator 1 is edited. D, N and J
        // keep their start value of 2. The two diagonal 1s go through editCell, so they reach the
        // model through the panel's own cell-edit path.
        changeSpin(panel->MSpin, 1);
        changeSpin(panel->KSpin, 2);
        editCell(panel->capGrid, 0, 0, "1");
        editCell(panel->capGrid, 1, 1, "1");
        panel->toleranceText->ChangeValue("1e-10");
    }
    // The identity channel on dimension 4 with J = K = 4, whose run is held by the gate.
    void typeHeldRun() {
        changeSpin(panel->MSpin, 1);
        // D, N, J and K all become 4, so the model is large enough that the gate can hold the run
        // partway through.
        for (wxSpinCtrl* size : {panel->DSpin, panel->NSpin, panel->JSpin, panel->KSpin})
            changeSpin(size, 4);
        for (int i = 0; i < 4; ++i) editCell(panel->capGrid, i, i, "1");
        // Held one iteration before convergence can be declared, so a run let go after a stop
        // ends as stopped.
        panel->runOptions.observer = gate.observer(3);
    }
    void startRun() {
        // Clearing the summary first means that waitForRun can only be satisfied by the run this
        // call starts.
        finished.reset();
        click(panel->calcButton);
    }
    void waitForRun() {
        ASSERT_TRUE(pumpUntil([this] { return !panel->IsRunning(); })) << "the run never ended";
        ASSERT_TRUE(finished.has_value()) << "the run ended without showing its result";
    }
    wxString status() const { return frame->GetStatusBar()->GetStatusText(0); }
    // The status bar at the end of a run whose report was written.
    wxString finishedStatus() const {
        // The message reads as the run's own message, then " Report written to ", the report path
        // and a full stop.
        return wxString::FromUTF8(finished->message + " Report written to " +
                                  finished->report_path + ".");
    }
    // The real parts of the top-left n x n cells of a grid, read back from their text.
    static std::vector<std::vector<double>> cells(wxGrid* grid, int n) {
        std::vector<std::vector<double>> values(n, std::vector<double>(n));
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                values[r][c] = convertString(grid->GetCellValue(r, c).utf8_string());
        return values;
    }
    // Checks one control from each group that a run disables: Calculate, a size spin and a grid,
    // plus Stop, which must be disabled again.
    void expectPanelIdle() {
        EXPECT_TRUE(panel->calcButton->IsEnabled()) << "Calculate stays disabled";
        EXPECT_TRUE(panel->JSpin->IsEnabled()) << "the size controls stay disabled";
        EXPECT_TRUE(panel->capGrid->IsEnabled()) << "the grids stay disabled";
        EXPECT_FALSE(panel->stopButton->IsEnabled()) << "Stop stays enabled after the run";
    }

    myFrame* frame = nullptr;
    myPanel* panel = nullptr;
    RunGate gate;
    std::vector<ShownMessage> messages;
    std::optional<SearchResult> finished;
    wxString initialFolder;
    fs::path reportFolder;
};

TEST_F(PanelTest, FreshWindowShowsTheStartValues) {
    struct SpinStart {
        const char* name;
        wxSpinCtrl* spin;
        int id, value, min, max;
    };
    // Each size spin ranges from 1 up to the model's capacity.
    const int cap = MutInf::capacity;
    // The selector maxima follow the start counts: one channel (C = 1), two Kraus operators (M =
    // 2), two states (J = 2) and five outcomes (K = 5).
    const SpinStart spins[] = {
        {"J", panel->JSpin, ID_SPIN_J, 2, 1, cap},
        {"K", panel->KSpin, ID_SPIN_K, 5, 1, cap},
        {"C", panel->CSpin, ID_SPIN_C, 1, 1, cap},
        {"M", panel->MSpin, ID_SPIN_M, 2, 1, cap},
        {"N", panel->NSpin, ID_SPIN_N, 2, 1, cap},
        {"D", panel->DSpin, ID_SPIN_D, 2, 1, cap},
        {"DG percentage", panel->DGPercentSpin, panel->DGPercentSpin->GetId(), 0, 0, 100},
        {"channel selector", panel->capChannelSpin, ID_SPIN_CAP_CHANNEL, 1, 1, 1},
        {"Kraus selector", panel->capKrausSpin, ID_SPIN_CAP_KRAUS, 1, 1, 2},
        {"state selector", panel->rhoIndexSpin, ID_SPIN_RHO, 1, 1, 2},
        {"POVM selector", panel->POVMIndexSpin, ID_SPIN_POVM, 1, 1, 5},
    };
    for (const SpinStart& s : spins) {
        EXPECT_EQ(s.spin->GetId(), s.id) << s.name;
        EXPECT_EQ(s.spin->GetValue(), s.value) << s.name;
        EXPECT_EQ(s.spin->GetMin(), s.min) << s.name;
        EXPECT_EQ(s.spin->GetMax(), s.max) << s.name;
    }
    EXPECT_EQ(panel->toleranceText->GetValue(), "0.000001");
    EXPECT_EQ(panel->outputFileText->GetValue(), "output.txt");
    // This is the value read before SetUp redirected the folder.
    EXPECT_EQ(initialFolder, "~") << "the home folder";
    EXPECT_EQ(panel->MIText->GetValue(), "");
    EXPECT_EQ(panel->MIText->GetId(), ID_TEXT_MI);
    EXPECT_EQ(panel->NLabel->GetLabel(), "2");
    EXPECT_EQ(panel->DLabel->GetLabel(), "2");
    EXPECT_EQ(panel->notebook->GetPageText(0), "Untitled");
    EXPECT_EQ(panel->calcButton->GetLabel(), "&Calculate MI");
    for (wxRadioBox* part : {panel->capRealImag, panel->rhoRealImag, panel->POVMRealImag}) {
        EXPECT_EQ(part->GetSelection(), 0);
        EXPECT_EQ(part->GetCount(), 2u);
    }
    expectPanelIdle();

    // The model must start with the same sizes the spins show.
    const MutInf& model = *panel->mutInf;
    EXPECT_EQ(model.D, 2);
    EXPECT_EQ(model.N, 2);
    EXPECT_EQ(model.J, 2);
    EXPECT_EQ(model.K, 5);
    EXPECT_EQ(model.M, 2);
    EXPECT_EQ(model.C, 1);

    // The Kraus-operator grid shows the zero operator in its top-left D x D cells only; the
    // other two grids are blank until they are first filled.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The Kraus grid is 4 x 4, but only its top-left D x D cells, with D = 2, are written.
            EXPECT_EQ(panel->capGrid->GetCellValue(r, c), r < 2 && c < 2 ? "0.000000" : "")
                << "Kraus cell " << r << "," << c;
            EXPECT_EQ(panel->rhoGrid->GetCellValue(r, c), "") << "state cell " << r << "," << c;
            EXPECT_EQ(panel->POVMGrid->GetCellValue(r, c), "") << "POVM cell " << r << "," << c;
        }
}

TEST_F(PanelTest, ChangingNResizesAndRedrawsTheStateAndPOVMGrids) {
    // One state entry, shown at row 1 and column 1, is set, and one POVM entry is set, before N
    // grows from 2 to 3.
    panel->mutInf->setrhoElement(0, 1, 1, 0.25, 0);
    panel->mutInf->setPOVMElement(0, 0, 0, 0.75, 0);
    changeSpin(panel->NSpin, 3);

    EXPECT_EQ(panel->NLabel->GetLabel(), "3");
    EXPECT_EQ(panel->mutInf->N, 3);
    EXPECT_EQ(panel->rhoDisplayDim, 3);
    EXPECT_EQ(panel->POVMDisplayDim, 3);
    for (wxGrid* grid :
         {static_cast<wxGrid*>(panel->rhoGrid), static_cast<wxGrid*>(panel->POVMGrid)}) {
        EXPECT_EQ(grid->GetNumberRows(), 3);
        EXPECT_EQ(grid->GetNumberCols(), 3);
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // The state entry lies inside the new 3 x 3 size and survives, while every POVM entry
            // is zeroed by the change of N.
            EXPECT_EQ(panel->rhoGrid->GetCellValue(r, c),
                      r == 1 && c == 1 ? "0.250000" : "0.000000")
                << "state kept inside the new size, cell " << r << "," << c;
            EXPECT_EQ(panel->POVMGrid->GetCellValue(r, c), "0.000000")
                << "every POVM outcome is cleared, cell " << r << "," << c;
        }
    // The Kraus grid keeps its first 4 columns because only D resizes it.
    EXPECT_EQ(panel->capGrid->GetNumberCols(), 4) << "the Kraus-operator grid is not N's";
}

TEST_F(PanelTest, ChangingDResizesAndRedrawsTheKrausGridOnly) {
    panel->mutInf->setCapElement(0, 0, 1, 1, 0.5, 0);
    // D grows from 2 to 3, and the entry at row 1, column 1 lies inside both sizes.
    changeSpin(panel->DSpin, 3);

    EXPECT_EQ(panel->DLabel->GetLabel(), "3");
    EXPECT_EQ(panel->mutInf->D, 3);
    EXPECT_EQ(panel->capGrid->GetNumberRows(), 3);
    EXPECT_EQ(panel->capGrid->GetNumberCols(), 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(panel->capGrid->GetCellValue(r, c),
                      r == 1 && c == 1 ? "0.500000" : "0.000000")
                << "cell " << r << "," << c;
    EXPECT_EQ(panel->rhoGrid->GetCellValue(0, 0), "") << "the state grid is not D's";
}

// D_out sets the Kraus operators' rows and, through N_out = D_out^C, the outcomes' dimension;
// it follows D while the two are equal, so a square channel stays square.
TEST_F(PanelTest, TypingTheOutputDimensionReshapesTheKrausAndPOVMGrids) {
    // Checks a grid's row and column counts together, naming the grid in any failure.
    const auto expectShape = [](wxGrid* grid, int rows, int cols, const char* name) {
        EXPECT_EQ(grid->GetNumberRows(), rows) << name << " rows";
        EXPECT_EQ(grid->GetNumberCols(), cols) << name << " columns";
    };
    EXPECT_EQ(panel->DoutSpin->GetValue(), 2);
    EXPECT_EQ(panel->NoutLabel->GetLabel(), "2 X 2");
    editCell(panel->capGrid, 1, 0, "0.5");

    // D_out = 3 and D = 2 give a Kraus grid with 3 rows and 2 columns. N_out = 3^1 = 3 sets the
    // POVM grid, while the state grid stays on N = 2.
    changeSpin(panel->DoutSpin, 3);
    expectShape(panel->capGrid, 3, 2, "Kraus grid");
    EXPECT_EQ(panel->DLabel->GetLabel(), "2");
    EXPECT_EQ(panel->capGrid->GetCellValue(1, 0), "0.500000") << "an entry inside both shapes";
    EXPECT_EQ(panel->capGrid->GetCellValue(2, 1), "0.000000");
    EXPECT_EQ(panel->mutInf->Cap[0][0].size(), 3u) << "the model's operators are 3 x 2";
    EXPECT_EQ(panel->mutInf->Cap[0][0][1][0], Complex(0.5, 0));
    EXPECT_EQ(panel->NoutLabel->GetLabel(), "3 X 3");
    EXPECT_EQ(panel->POVMDisplayDim, 3);
    expectShape(panel->POVMGrid, 3, 3, "POVM grid");
    EXPECT_EQ(panel->rhoDisplayDim, 2) << "the states stay on N";

    // C = 2 gives N_out = 3^2 = 9, and C is then set back to 1 so that only D changes next.
    changeSpin(panel->CSpin, 2);
    EXPECT_EQ(panel->NoutLabel->GetLabel(), "9 X 9") << "N_out = D_out^C";
    expectShape(panel->POVMGrid, 9, 9, "POVM grid");
    changeSpin(panel->CSpin, 1);

    // D reaching D_out makes the channel square; from then on D_out follows D.
    changeSpin(panel->DSpin, 3);
    EXPECT_EQ(panel->DoutSpin->GetValue(), 3);
    expectShape(panel->capGrid, 3, 3, "Kraus grid");
    EXPECT_EQ(panel->NoutLabel->GetLabel(), "2 X 2") << "a square channel's N_out is N";
    changeSpin(panel->DSpin, 4);
    EXPECT_EQ(panel->DoutSpin->GetValue(), 4);
    expectShape(panel->capGrid, 4, 4, "Kraus grid");
    // The entry typed before every reshape still lies inside the 4 x 4 shape and is kept.
    EXPECT_EQ(panel->capGrid->GetCellValue(1, 0), "0.500000");
}

TEST_F(PanelTest, CountChangesSetSelectorRangesAndRedrawNothing) {
    // Operator 2 gets 0.5, and the Kraus selector is moved to it so that the grid shows that
    // value.
    panel->mutInf->setCapElement(0, 1, 0, 0, 0.5, 0);
    changeSpin(panel->capKrausSpin, 2);
    ASSERT_EQ(panel->capGrid->GetCellValue(0, 0), "0.500000");

    // M falls from 2 to 1. The selector is clamped to 1, but the grid is not redrawn, so it still
    // shows operator 2's 0.5 while the model clears that operator.
    changeSpin(panel->MSpin, 1);
    EXPECT_EQ(panel->capKrausSpin->GetMax(), 1);
    EXPECT_EQ(panel->capKrausSpin->GetValue(), 1) << "the selector comes into the new range";
    EXPECT_EQ(panel->capGrid->GetCellValue(0, 0), "0.500000") << "the grid keeps what it showed";
    EXPECT_EQ(panel->mutInf->getCap(0, 1)[0][0], Complex(0, 0)) << "operator 2 is cleared";

    changeSpin(panel->CSpin, 3);
    EXPECT_EQ(panel->capChannelSpin->GetMax(), 3);
    EXPECT_EQ(panel->mutInf->C, 3);

    // J and K set the state and POVM selector maxima. The state and POVM grids stay blank because
    // a count change redraws nothing.
    changeSpin(panel->JSpin, 5);
    EXPECT_EQ(panel->rhoIndexSpin->GetMax(), 5);
    changeSpin(panel->KSpin, 7);
    EXPECT_EQ(panel->POVMIndexSpin->GetMax(), 7);
    EXPECT_EQ(panel->mutInf->K, 7);
    EXPECT_EQ(panel->rhoGrid->GetCellValue(0, 0), "") << "a count change redraws no grid";
    EXPECT_EQ(panel->POVMGrid->GetCellValue(0, 0), "") << "a count change redraws no grid";
}

TEST_F(PanelTest, CellEditsReachTheChosenPartOfTheSelectedMatrixOnly) {
    struct Grid {
        const char* name;
        matrixGrid* grid;
        wxRadioBox* part;
        // The lambda captures model by reference, so it reads the entry as it stands after each
        // edit.
        std::function<Complex()> entry;  // the model's entry [0][1] of the selected matrix
    };
    MutInf& model = *panel->mutInf;
    // The selectors are 1-based and the model is 0-based: Kraus operator 2 is Cap[0][1], state 2
    // is rho[1] and outcome 3 is POVM[2].
    changeSpin(panel->capKrausSpin, 2);
    changeSpin(panel->rhoIndexSpin, 2);
    changeSpin(panel->POVMIndexSpin, 3);
    const Grid grids[] = {
        {"Kraus", panel->capGrid, panel->capRealImag, [&] { return model.Cap[0][1][0][1]; }},
        {"state", panel->rhoGrid, panel->rhoRealImag, [&] { return model.rho[1][0][1]; }},
        {"POVM", panel->POVMGrid, panel->POVMRealImag, [&] { return model.POVM[2][0][1]; }},
    };
    for (const Grid& g : grids) {
        // Imaginary first: the real part stays 0; then real: the imaginary part stays.
        g.part->SetSelection(1);
        editCell(g.grid, 0, 1, "0.5");
        EXPECT_EQ(g.entry(), Complex(0, 0.5)) << g.name << " after the imaginary edit";
        g.part->SetSelection(0);
        // "-1e-3" is read as -0.001. The cell keeps the typed text instead of being reformatted to
        // six decimals.
        editCell(g.grid, 0, 1, "-1e-3");
        EXPECT_EQ(g.entry(), Complex(-0.001, 0.5)) << g.name << " after the real edit";
        EXPECT_EQ(g.grid->GetCellValue(0, 1), "-1e-3") << g.name << ": the cell keeps the text";
    }
    // Edits to the selected matrices must leave the first Kraus operator and the first state at
    // zero.
    EXPECT_EQ(model.Cap[0][0][0][1], Complex(0, 0)) << "operator 1 is untouched";
    EXPECT_EQ(model.rho[0][0][1], Complex(0, 0)) << "state 1 is untouched";
}

// How a test starts a calculation: the button, or the Calc menu's item, which its F5
// accelerator chooses.
enum class Trigger { button, menu };

// Runs each calculation test once for each way of starting it.
class CalculateTest : public PanelTest, public ::testing::WithParamInterface<Trigger> {};

TEST_P(CalculateTest, IdentityQubitGivesOneBitWithOptimalStatesAndOutcomes) {
    typeIdentityQubit();
    panel->runOptions.seed = 7;
    // The summary is cleared here because this test starts the run itself rather than through
    // startRun.
    finished.reset();
    if (GetParam() == Trigger::button)
        click(panel->calcButton);
    else
        frame->ProcessCommand(ID_MENU_CALC);
    // Either the run is still going, or it has already reported by the time the trigger returns.
    EXPECT_TRUE(panel->IsRunning() || finished.has_value()) << "Calculate started nothing";
    waitForRun();

    EXPECT_EQ(finished->outcome, RunOutcome::converged) << finished->message;
    // The identity channel on a qubit carries exactly one bit, shown with six decimals.
    EXPECT_EQ(panel->MIText->GetValue(), "1.000000");
    EXPECT_EQ(status(), finishedStatus());
    EXPECT_TRUE(finished->report_written) << finished->report_error;
    EXPECT_TRUE(fs::exists(reportFolder / "output.txt")) << "report in " << reportFolder;
    EXPECT_TRUE(messages.empty()) << messages.front().text;
    expectPanelIdle();

    // The states' traces (the priors) sum to 1, and the POVM outcomes sum to the identity.
    const MutInf& model = *panel->mutInf;
    // After the run, the selectors reach every state and outcome of the model.
    EXPECT_EQ(panel->rhoIndexSpin->GetMax(), model.getJ());
    EXPECT_EQ(panel->POVMIndexSpin->GetMax(), model.getK());
    double priors = 0;
    for (int j = 1; j <= model.getJ(); ++j) {
        // Selecting each state in turn redraws the grid, so the test reads each state from what
        // the panel shows.
        changeSpin(panel->rhoIndexSpin, j);
        const auto state = cells(panel->rhoGrid, 2);
        // For a 2 x 2 state, the diagonal sum is its trace, which is that state's prior.
        priors += state[0][0] + state[1][1];
        EXPECT_NEAR(state[0][0], model.rho[j - 1][0][0].real(), 1e-6) << "state " << j;
    }
    EXPECT_NEAR(priors, 1.0, 1e-5);
    // The outcomes shown are summed entry by entry and must add up to the 2 x 2 identity.
    std::vector<std::vector<double>> sum(2, std::vector<double>(2, 0.0));
    for (int k = 1; k <= model.getK(); ++k) {
        changeSpin(panel->POVMIndexSpin, k);
        const auto outcome = cells(panel->POVMGrid, 2);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) sum[r][c] += outcome[r][c];
    }
    EXPECT_NEAR(sum[0][0], 1.0, 1e-5);
    EXPECT_NEAR(sum[1][1], 1.0, 1e-5);
    EXPECT_NEAR(sum[0][1], 0.0, 1e-5);
    EXPECT_NEAR(sum[1][0], 0.0, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Triggers, CalculateTest, ::testing::Values(Trigger::button, Trigger::menu),
                         [](const auto& info) {
                             // The generator names the instances after the trigger, so failures
                             // read as button or menu.
                             return info.param == Trigger::button ? "button" : "menu";
                         });

// Erasure e from a qubit to a qutrit carries 1 - e bits: the states are 2 x 2 and the
// outcomes, on the outputs, 3 x 3.
TEST_F(PanelTest, ErasureQubitToQutritGivesOneMinusEpsilonBits) {
    // The channel is read from the test-data folder, as the file reader sees it, before the panel
    // applies it.
    const ChannelReadResult read = read_channel_file(TARNEL_TEST_DATA "/qubit-erasure-0.3.txt");
    ASSERT_TRUE(read.ok) << read.error;
    panel->ApplyChannel(read.channel);
    // A copy is taken so each run can be checked against the operators as they were applied.
    const ComplexMatrix4D operators = panel->mutInf->Cap;
    panel->toleranceText->ChangeValue("1e-10");
    // The classic single search takes square channels only: refused before anything starts.
    panel->startsSpin->SetValue(1);
    startRun();
    EXPECT_FALSE(panel->IsRunning());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.Contains("square channels only")) << messages[0].text;
    messages.clear();
    // A starts count of 0 is automatic, and that mode accepts the non-square channel.
    panel->startsSpin->SetValue(0);
    for (int seed : {3, 11}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        panel->runOptions.seed = seed;
        startRun();
        waitForRun();
        ASSERT_TRUE(finished->has_result()) << finished->message;
        // An erasure probability of 0.3 gives 1 - 0.3 = 0.7 bits, shown as "0.700000".
        EXPECT_NEAR(finished->mutual_information, 0.7, 1e-6);
        EXPECT_EQ(panel->MIText->GetValue(), "0.700000");
        EXPECT_EQ(finished->N, 2);
        EXPECT_EQ(finished->N_out, 3);
        EXPECT_TRUE(messages.empty()) << messages.front().text;
        expectPanelIdle();

        // The state grids stay on N = 2 and the outcome grids move to N_out = 3 after the run.
        EXPECT_EQ(panel->rhoGrid->GetNumberRows(), 2);
        EXPECT_EQ(panel->rhoGrid->GetNumberCols(), 2);
        EXPECT_EQ(panel->POVMGrid->GetNumberRows(), 3);
        EXPECT_EQ(panel->POVMGrid->GetNumberCols(), 3);
        EXPECT_TRUE(panel->mutInf->Cap == operators) << "the run keeps the 3 x 2 operators";

        // The priors sum to 1 and the outcomes shown sum to the identity on the qutrit.
        const MutInf& model = *panel->mutInf;
        double priors = 0;
        for (int j = 1; j <= model.getJ(); ++j) {
            changeSpin(panel->rhoIndexSpin, j);
            const auto state = cells(panel->rhoGrid, 2);
            priors += state[0][0] + state[1][1];
        }
        EXPECT_NEAR(priors, 1.0, 1e-5);
        // The qutrit outcomes must add up to the 3 x 3 identity: ones on the diagonal and zeros
        // elsewhere.
        std::vector<std::vector<double>> sum(3, std::vector<double>(3, 0.0));
        for (int k = 1; k <= model.getK(); ++k) {
            changeSpin(panel->POVMIndexSpin, k);
            const auto outcome = cells(panel->POVMGrid, 3);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) sum[r][c] += outcome[r][c];
        }
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(sum[r][c], r == c ? 1.0 : 0.0, 1e-5) << "entry " << r << "," << c;
    }
}

TEST_F(PanelTest, CalculateReadsToleranceFolderFileAndPercentage) {
    // The settings reach the search (its result and its report's header), not the model.
    struct Case {
        const char* text;
        double tolerance;
        const char* reported;  // as the report's header writes it
    };
    // The output file and the DG percentage are set once, and only the tolerance text changes
    // between runs.
    typeIdentityQubit();
    panel->outputFileText->ChangeValue("run.txt");
    changeSpin(panel->DGPercentSpin, 40);
    const fs::path report = reportFolder / "run.txt";
    // "1e-4" and "0.0001" must both give exactly 1e-4 and be written as "0.0001". The leading
    // space in " 0.01" is accepted.
    for (const Case& c : {Case{"1e-4", 1e-4, "0.0001"}, Case{"0.0001", 1e-4, "0.0001"},
                          Case{" 0.01", 0.01, "0.01"}}) {
        panel->toleranceText->ChangeValue(c.text);
        startRun();
        waitForRun();
        ASSERT_TRUE(finished->report_written) << finished->report_error;
        EXPECT_EQ(finished->tolerance, c.tolerance) << "tolerance text " << c.text;
        EXPECT_EQ(finished->report_path, report.string());
        // The report is read back whole to check its header lines.
        std::ifstream in(report);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        EXPECT_NE(text.find(std::string("Tolerance in Mutual Information = ") + c.reported + "\n"),
                  std::string::npos)
            << "tolerance text " << c.text;
        // A percentage of 40 is written as "40/100" followed by a space before the line break.
        EXPECT_NE(text.find("Percentage chance to calculate with direct gradient = 40/100 \n"),
                  std::string::npos);
    }
}

TEST_F(PanelTest, AFolderWrittenWithATildeIsInTheHomeFolder) {
    // The home folder is this test's folder while it runs.
    struct HomeFolder {
        // Points HOME at the test folder for the test's duration. If HOME was unset before, before
        // stays empty and the destructor unsets HOME again.
        explicit HomeFolder(const fs::path& folder) {
            if (const char* home = std::getenv("HOME")) before = home;
            setenv("HOME", folder.c_str(), 1);
        }
        ~HomeFolder() {
            if (before)
                setenv("HOME", before->c_str(), 1);
            else
                unsetenv("HOME");
        }
        std::optional<std::string> before;
    } home(reportFolder);
    // The subfolder must exist, since the "~/sub" case writes its report there.
    fs::create_directory(reportFolder / "sub");
    typeIdentityQubit();
    struct Case {
        const char* folder;
        fs::path report;
    };
    // "~" alone and "~/sub" must both be expanded against HOME, so the reports land in the test
    // folder and its subfolder.
    for (const Case& c : {Case{"~", reportFolder / "output.txt"},
                          Case{"~/sub", reportFolder / "sub" / "output.txt"}}) {
        panel->outputFolderText->ChangeValue(c.folder);
        startRun();
        waitForRun();
        EXPECT_EQ(finished->report_path, c.report.string()) << c.folder;
        EXPECT_TRUE(fs::exists(c.report)) << c.folder;
    }
}

TEST_F(PanelTest, CalculateRefusesAToleranceThatTheCommandLineWouldRefuse) {
    // The window reads the tolerance as tarnel-cli reads --tolerance: one whole finite number
    // from 0 up, or nothing starts and one message names the text.
    typeIdentityQubit();
    const double before = panel->mutInf->tolerance;
    // Each text is refused: trailing characters, empty text, a negative value, nan, and 1e999,
    // which overflows a double.
    for (const char* text : {"0.01x", "", "-1", "nan", "1e999"}) {
        messages.clear();
        panel->toleranceText->ChangeValue(text);
        startRun();
        EXPECT_FALSE(panel->IsRunning()) << "tolerance text '" << text << "'";
        ASSERT_EQ(messages.size(), 1u) << "tolerance text '" << text << "'";
        EXPECT_EQ(messages[0].text, wxString::FromUTF8(std::string("The tolerance '") + text +
                                                       "' is not a number from 0 up."));
        // A refused text must leave the model's tolerance as it was before the attempt.
        EXPECT_EQ(panel->mutInf->tolerance, before) << "tolerance text '" << text << "'";
        EXPECT_FALSE(finished.has_value()) << "no run ended";
    }
}

TEST_F(PanelTest, ResetRestoresTheSettingsButNotTheModelOrGrids) {
    // Every setting is moved off its start value, so that Reset has something to restore in each
    // one.
    changeSpin(panel->DSpin, 3);
    changeSpin(panel->NSpin, 4);
    changeSpin(panel->JSpin, 3);
    changeSpin(panel->KSpin, 6);
    changeSpin(panel->MSpin, 1);
    changeSpin(panel->CSpin, 2);
    changeSpin(panel->DGPercentSpin, 30);
    panel->toleranceText->ChangeValue("0.1");
    panel->outputFileText->ChangeValue("other.txt");
    panel->MIText->ChangeValue("0.5");

    // The Reset button is found by its id because the panel keeps no member for it.
    click(static_cast<wxButton*>(panel->FindWindow(ID_BUTTON_RESET)));

    EXPECT_EQ(panel->JSpin->GetValue(), 2);
    EXPECT_EQ(panel->KSpin->GetValue(), 5);
    EXPECT_EQ(panel->NSpin->GetValue(), 2);
    EXPECT_EQ(panel->DSpin->GetValue(), 2);
    EXPECT_EQ(panel->MSpin->GetValue(), 2);
    EXPECT_EQ(panel->CSpin->GetValue(), 1);
    EXPECT_EQ(panel->DGPercentSpin->GetValue(), 0);
    EXPECT_EQ(panel->toleranceText->GetValue(), "0.000001");
    EXPECT_EQ(panel->outputFileText->GetValue(), "output.txt");
    EXPECT_EQ(panel->outputFolderText->GetValue(), "~");
    EXPECT_EQ(panel->MIText->GetValue(), "");
    // No size handler ran: the model, the labels and the grids keep the sizes set before.
    EXPECT_EQ(panel->mutInf->D, 3);
    EXPECT_EQ(panel->mutInf->N, 4);
    EXPECT_EQ(panel->DLabel->GetLabel(), "3");
    EXPECT_EQ(panel->NLabel->GetLabel(), "4");
    EXPECT_EQ(panel->capGrid->GetNumberCols(), 3);
    EXPECT_EQ(panel->rhoGrid->GetNumberCols(), 4);
}

TEST_F(PanelTest, SaveReplacesTheFolderOnlyWhenTheUserConfirms) {
    struct Case {
        bool confirm;
        const char* expected;
    };
    for (const Case& c : {Case{false, "/before"}, Case{true, "/chosen/folder"}}) {
        panel->outputFolderText->ChangeValue("/before");
        wxString asked, start;
        // The hook writes a chosen folder in both cases, so only its return value decides whether
        // the folder text is replaced.
        panel->chooseFolder = [&](wxWindow* parent, const wxString& message, const wxString& from,
                                  wxString& chosen) {
            EXPECT_EQ(parent, panel);
            asked = message;
            start = from;
            chosen = "/chosen/folder";
            return c.confirm;
        };
        click(panel->saveButton);
        EXPECT_EQ(asked, "Choose a directory to save the output file");
        // The chooser is opened from the home folder, not from the folder text that is showing.
        EXPECT_EQ(start, wxGetHomeDir());
        EXPECT_EQ(panel->outputFolderText->GetValue(), c.expected) << "confirm " << c.confirm;
    }
}

TEST_F(PanelTest, TheStartsControlSetsTheCountAndTheStatusSaysHowManyAgreed) {
    EXPECT_EQ(panel->startsSpin->GetValue(), 0) << "automatic by default";
    typeIdentityQubit();
    panel->runOptions.seed = 5;
    // Three starts are asked for explicitly, and the summary must report exactly 3.
    changeSpin(panel->startsSpin, 3);
    startRun();
    waitForRun();
    ASSERT_EQ(finished->outcome, RunOutcome::converged) << finished->message;
    EXPECT_EQ(finished->starts, 3);
    EXPECT_EQ(panel->MIText->GetValue(), "1.000000");
    // The status gives the start count and how many of the starts agreed with the best value.
    EXPECT_TRUE(status().Contains(
        wxString::Format("best of 3 starts; %d reached it", finished->agreeing_starts)))
        << status();
    click(static_cast<wxButton*>(panel->FindWindow(ID_BUTTON_RESET)));
    EXPECT_EQ(panel->startsSpin->GetValue(), 0) << "Reset makes the count automatic again";
}

// How a test stops a run: the Stop button, or the Escape key anywhere in the window.
enum class StopBy { button, escape };

class StopTest : public PanelTest, public ::testing::WithParamInterface<StopBy> {};

// Each instance stops the same held run, either with the Stop button or with Escape.
TEST_P(StopTest, StopEndsARunAtItsBestPointAndShowsIt) {
    typeHeldRun();
    panel->runOptions.seed = 3;
    startRun();
    ASSERT_TRUE(panel->IsRunning());
    EXPECT_FALSE(panel->calcButton->IsEnabled()) << "the panel is disabled during a run";
    EXPECT_FALSE(panel->NSpin->IsEnabled()) << "the panel is disabled during a run";
    EXPECT_FALSE(panel->capGrid->IsEnabled()) << "the panel is disabled during a run";
    EXPECT_TRUE(panel->stopButton->IsEnabled()) << "Stop is enabled during a run";
    // The gate's reached flag shows that the run is held at the iteration the observer chose.
    ASSERT_TRUE(pumpUntil([&] { return gate.reached.load(); })) << "the run made no progress";
    // The held start may be any of the first ones.
    ASSERT_TRUE(pumpUntil([&] {
        return status().StartsWith("Start ") && status().Contains(", iteration ");
    })) << "no progress in the status bar: "
        << status();
    // A second Calculate, sent while a run holds the gate, must leave that run going.
    frame->ProcessCommand(ID_MENU_CALC);  // a second Calculate while one runs does nothing
    EXPECT_TRUE(panel->IsRunning());

    if (GetParam() == StopBy::button) {
        click(panel->stopButton);
    } else {
        // Escape is sent as a char-hook event to the frame from the Stop button, as a key pressed
        // inside the window would be.
        wxKeyEvent escape(wxEVT_CHAR_HOOK);
        escape.m_keyCode = WXK_ESCAPE;
        escape.SetEventObject(panel->stopButton);
        frame->ProcessWindowEvent(escape);
    }
    // Stop disables itself at once, before the held run has ended.
    EXPECT_FALSE(panel->stopButton->IsEnabled()) << "Stop is pressed once";
    // The gate is opened only after the stop, so the run ends as stopped rather than converged.
    gate.open = true;
    waitForRun();

    EXPECT_EQ(finished->outcome, RunOutcome::stopped) << finished->message;
    const double shown = convertString(panel->MIText->GetValue().utf8_string());
    EXPECT_GT(shown, 0.0) << "shown " << panel->MIText->GetValue();
    // Four outcomes allow at most log2 4 = 2 bits, and a stopped run still shows its best value so
    // far.
    EXPECT_LE(shown, 2.0 + 1e-6) << "at most log2 4 bits";
    // The text shown is the model's MI formatted with %f.
    EXPECT_EQ(panel->MIText->GetValue(), wxString::Format("%f", panel->mutInf->MI));
    EXPECT_EQ(status(), finishedStatus());
    EXPECT_TRUE(messages.empty()) << messages.front().text;
    expectPanelIdle();
    // The run leaves the state grid on the dimension N = 4 it ran with.
    EXPECT_EQ(panel->rhoGrid->GetNumberCols(), 4);
}

INSTANTIATE_TEST_SUITE_P(Stops, StopTest, ::testing::Values(StopBy::button, StopBy::escape),
                         [](const auto& info) {
                             return info.param == StopBy::button ? "button" : "escape";
                         });

TEST_F(PanelTest, AChannelThatCannotRunIsRefusedBeforeTheRun) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* message;
    };
    // The cases run in order on one panel. The third case sets back to 0 the entry the second case
    // made unreadable, and then sets N = 4 against D^C = 2^1 = 2.
    const Case cases[] = {
        {"fresh window: every Kraus operator is zero", [] {},
         "The Kraus operators are not trace preserving: sum K^dagger K differs from the identity "
         "by 1 at row 1, column 1."},
        {"an entry that is not a number", [this] { editCell(panel->capGrid, 1, 0, "abc"); },
         "Kraus operator 1, row 2, column 1 is not a finite number."},
        {"N = 4 with D = 2",
         [this] {
             typeIdentityQubit();
             editCell(panel->capGrid, 1, 0, "0");  // the entry the case before set
             changeSpin(panel->NSpin, 4);
         },
         "The dimension N = 4 differs from D^C = 2^1 = 2, the dimension of C uses of a channel "
         "of dimension D."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        c.prepare();
        startRun();
        EXPECT_FALSE(panel->IsRunning()) << "a run started";
        // Events are pumped so that a run started in error would have reported before the checks.
        pumpEvents();
        EXPECT_FALSE(finished.has_value()) << "a run ended: " << finished->message;
        ASSERT_EQ(messages.size(), 1u) << "one message box";
        EXPECT_EQ(messages[0].text, c.message);
        // A refused run puts the same text in the status bar and in the message box.
        EXPECT_EQ(status(), messages[0].text);
        EXPECT_EQ(panel->MIText->GetValue(), "") << "no maximum to show";
        expectPanelIdle();
    }
}

TEST_F(PanelTest, ARunWithoutAResultSaysWhyInTheStatusBarAndAMessageBox) {
    // Everything goes to s^2 |0><0|, s^2 = 1.0009: the channel runs (trace preserving to 9e-4,
    // a warning) and, in the classic single search, every point's value is negative, so no
    // attempt finds a valid point.
    editCell(panel->capGrid, 0, 0, "1.0004499");
    changeSpin(panel->capKrausSpin, 2);
    editCell(panel->capGrid, 0, 1, "1.0004499");
    // A starts count of 1 selects the classic single search, the mode the comment above says finds
    // no valid point.
    panel->startsSpin->SetValue(1);
    startRun();
    waitForRun();
    EXPECT_EQ(finished->outcome, RunOutcome::no_valid_point) << finished->message;
    ASSERT_EQ(finished->warnings.size(), 1u);
    ASSERT_EQ(messages.size(), 1u) << "one message box";
    // The message box gives the run's message and its one warning, joined by a space.
    EXPECT_EQ(messages[0].text,
              wxString::FromUTF8(finished->message + " " + finished->warnings[0]));
    EXPECT_EQ(status(), messages[0].text);
    EXPECT_EQ(panel->MIText->GetValue(), "") << "no maximum to show";
    expectPanelIdle();
}

TEST_F(PanelTest, TheChecksStandBesideTheResult) {
    typeIdentityQubit();
    // The tolerance is set back to six decimals for the checks that are shown beside the result.
    panel->toleranceText->ChangeValue("0.000001");
    panel->runOptions.seed = 7;
    startRun();
    waitForRun();
    ASSERT_TRUE(finished->has_result()) << finished->message;
    // The identity qubit: one bit, and no bound leaves room for more: the capacity bound proves it.
    EXPECT_EQ(panel->MIText->GetValue(), "1.000000");
    // The bound, the Holevo value and the capacity must all agree with the one bit found.
    EXPECT_EQ(panel->boundText->GetValue(), "1.000000");
    EXPECT_EQ(panel->holevoText->GetValue(), "1.000000");
    EXPECT_EQ(panel->capacityText->GetValue(), "1.000000");
    EXPECT_TRUE(panel->checkSentence->GetLabel().StartsWith("proven optimal"))
        << panel->checkSentence->GetLabel();
}

TEST_F(PanelTest, AReportThatCannotBeWrittenIsNamedInTheStatusBar) {
    typeIdentityQubit();
    // The folder is never created, so writing the report fails while the result still stands.
    const fs::path missing = reportFolder / "missing";
    panel->outputFolderText->ChangeValue(missing.string());
    startRun();
    waitForRun();

    EXPECT_TRUE(finished->has_result()) << finished->message;
    EXPECT_FALSE(finished->report_written);
    // Without a report, the status is the run's message alone, and that message names the missing
    // path.
    EXPECT_EQ(status(), wxString::FromUTF8(finished->message));
    EXPECT_NE(status().Find(wxString(missing.string())), wxNOT_FOUND)
        << "the status names the path: " << status();
    EXPECT_EQ(panel->MIText->GetValue(), "1.000000");
    EXPECT_TRUE(messages.empty()) << "the result is shown; the status bar says the rest";
}

TEST_F(PanelTest, ApplyChannelSetsSizesGridsAndEveryChannelsOperators) {
    const ChannelReadResult read = read_channel_file(TARNEL_EXAMPLES "/identity2.txt");
    ASSERT_TRUE(read.ok) << read.error;
    // The channel read from the examples folder is copied so that its C can be raised to 2. The
    // panel must then give the same operator to both channels.
    ChannelFile channel = read.channel;
    channel.C = 2;
    panel->ApplyChannel(channel);

    EXPECT_EQ(panel->DSpin->GetValue(), channel.D);
    EXPECT_EQ(panel->NSpin->GetValue(), channel.N);
    EXPECT_EQ(panel->MSpin->GetValue(), channel.M);
    EXPECT_EQ(panel->CSpin->GetValue(), 2);
    // After applying, the selectors rest on the last channel and on operator M.
    EXPECT_EQ(panel->capChannelSpin->GetValue(), 2);
    EXPECT_EQ(panel->capKrausSpin->GetValue(), channel.M);
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < channel.D; ++r)
            for (int q = 0; q < channel.D; ++q)
                EXPECT_EQ(panel->mutInf->Cap[c][0][r][q], Complex(r == q ? 1 : 0, 0))
                    << "channel " << c << " entry " << r << "," << q;
    // The grid shows the identity on the selected channel: 1 on the diagonal and 0 off it.
    EXPECT_EQ(panel->capGrid->GetCellValue(0, 0), "1.000000");
    EXPECT_EQ(panel->capGrid->GetCellValue(0, 1), "0.000000");
}

}  // namespace
