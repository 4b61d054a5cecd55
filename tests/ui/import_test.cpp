// The Import command, driven through the frame's menu event with the file chooser replaced.
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ui/wx_test_support.h"
#include "ui/frame.h"
#include "ui/ids.h"
#include "ui/panel.h"

namespace {

namespace fs = std::filesystem;

// Both paths come from build-time macros, so the tests read the repository's data and example
// files wherever the build puts them.
const std::string data_folder = TARNEL_TEST_DATA;
const std::string examples_folder = TARNEL_EXAMPLES;

// Everything of the window an import may change, as text: sizes and selectors with their
// ranges, the size labels, the tab and every grid cell; and the model's sizes and stores.
struct Snapshot {
    std::string window;
    ComplexMatrix4D Cap;
    ComplexMatrix3D rho;
    ComplexMatrix3D POVM;
};

Snapshot snapshot(const myPanel& panel) {
    // Each spin control is written as value/max, for example "3/3 ", so a changed range shows up
    // even when the value stays the same.
    std::ostringstream out;
    for (const wxSpinCtrl* spin : {panel.DSpin, panel.DoutSpin, panel.NSpin, panel.JSpin,
                                   panel.KSpin, panel.MSpin, panel.CSpin, panel.capChannelSpin,
                                   panel.capKrausSpin, panel.rhoIndexSpin, panel.POVMIndexSpin})
        out << spin->GetValue() << "/" << spin->GetMax() << " ";
    out << "D " << panel.DLabel->GetLabel() << " N " << panel.NLabel->GetLabel() << " N_out "
        << panel.NoutLabel->GetLabel() << " tab " << panel.notebook->GetPageText(0);
    for (const matrixGrid* grid : {panel.capGrid, panel.rhoGrid, panel.POVMGrid}) {
        out << " | " << grid->GetNumberRows() << "x" << grid->GetNumberCols() << ":";
        for (int r = 0; r < grid->GetNumberRows(); ++r)
            for (int q = 0; q < grid->GetNumberCols(); ++q) out << " " << grid->GetCellValue(r, q);
    }
    // The model's sizes go into the text, while its three stores are copied whole for a separate
    // comparison.
    const MutInf& model = *panel.mutInf;
    out << " | model D " << model.D << " N " << model.N << " J " << model.J << " K " << model.K
        << " M " << model.M << " C " << model.C;
    return {out.str(), model.Cap, model.rho, model.POVM};
}

void expectSameState(const Snapshot& expected, const Snapshot& actual) {
    // The window text is compared as a string, so a failure prints both texts. The stores can only
    // report which of them differs.
    EXPECT_EQ(actual.window, expected.window);
    EXPECT_TRUE(actual.Cap == expected.Cap) << "the stored Kraus operators differ";
    EXPECT_TRUE(actual.rho == expected.rho) << "the stored states differ";
    EXPECT_TRUE(actual.POVM == expected.POVM) << "the stored POVM outcomes differ";
}

// The leading rows x cols cells of a grid (n x n when cols is not given), row by row,
// separated by blanks.
std::string gridText(const wxGrid& grid, int rows, int cols = 0) {
    std::string text;
    // With cols 0 the grid is read as square. For example, gridText(g, 2) reads (0,0), (0,1),
    // (1,0), (1,1) and gives "1.000000 0.000000 0.000000 1.000000".
    for (int r = 0; r < rows; ++r)
        for (int q = 0; q < (cols > 0 ? cols : rows); ++q)
            text += (text.empty() ? "" : " ") + grid.GetCellValue(r, q).utf8_string();
    return text;
}

// The arguments of one call to the frame's file chooser, recorded so tests can check the parent,
// prompt, start folder and filters.
struct ChooserCall {
    wxWindow* parent;
    wxString message;
    wxString start;
    wxString filters;
};

struct ShownMessage {
    wxString text;
    wxString caption;
};

class ImportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frame = newFrame();
        panel = frame->panel;
        frame->showMessage = [this](const wxString& text, const wxString& caption, long,
                                    wxWindow*) {
            messages.push_back({text, caption});
        };
        frame->chooseFile = [this](wxWindow* parent, const wxString& message, const wxString& start,
                                   const wxString& filters, wxString& chosen) {
            chooserCalls.push_back({parent, message, start, filters});
            // An empty choice acts as a cancelled chooser: the hook returns false and leaves
            // chosen untouched.
            if (!choice) return false;
            chosen = *choice;
            return true;
        };
        // A spin control's own change event would run a size handler a second time.
        panel->Bind(wxEVT_SPINCTRL, [this](wxSpinEvent& event) {
            // Skip keeps the panel's own spin handler running. The counter only shows whether an
            // import triggered any spin event.
            ++spinEvents;
            event.Skip();
        });
    }
    void TearDown() override {
        gate.open = true;  // a test that failed early must not leave a run held
        frame->Destroy();
        pumpEvents();
    }

    // Static so that a test can build a second, independent window in the same way.
    static myFrame* newFrame() {
        auto* created = new myFrame("Tarnel Version 1.0", wxDefaultPosition, wxSize(300, 100));
        created->Show();
        pumpEvents();
        return created;
    }

    // The user chooses Import in the menu and picks `path` (nothing: cancels the chooser).
    void importThroughMenu(std::optional<wxString> path) {
        choice = std::move(path);
        wxCommandEvent event(wxEVT_MENU, ID_MENU_IMPORT);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
        pumpEvents();
    }

    bool importEnabled() {
        wxUpdateUIEvent update(ID_MENU_IMPORT);
        update.SetEventObject(frame);
        frame->ProcessWindowEvent(update);
        // The same rule as in the hold-item check: enabled unless a handler switched it off.
        return !update.GetSetEnabled() || update.GetEnabled();
    }

    myFrame* frame = nullptr;
    myPanel* panel = nullptr;
    std::optional<wxString> choice;
    std::vector<ChooserCall> chooserCalls;
    std::vector<ShownMessage> messages;
    int spinEvents = 0;
    RunGate gate;
};

// ---- files that import ----

struct Sizes {
    int D, N, J, K, M, C;
    int D_out = 0, N_out = 0;  // the outputs' dimensions where they differ from D and N

    // A zero D_out or N_out means a square channel. The erasure case {2,2,2,3,3,1,3,3} has D 2 but
    // D_out 3, so outputD gives 3.
    int outputD() const { return D_out > 0 ? D_out : D; }
    int outputN() const { return N_out > 0 ? N_out : N; }
};

struct ImportCase {
    const char* name;
    std::string path;
    int part;  // the selection of capRealImag before the import
    Sizes sizes;
    // One list serves every channel, so with C of 2 both channels are checked against the same
    // operators.
    std::vector<ComplexMatrix> kraus;  // operator m of every channel, D_out x D
    const char* shownOperator;         // capGrid afterwards: operator M of channel C, one part
};

// gtest prints a failing parameter through this function, so the case name appears in the output
// instead of raw bytes.
void PrintTo(const ImportCase& c, std::ostream* out) {
    *out << c.name;
}

class ImportedChannel : public ImportTest, public ::testing::WithParamInterface<ImportCase> {};

const Complex imag_unit(0, 1);
const ComplexMatrix identity2 = {{1, 0}, {0, 1}};
// Erasure 0.3: the input survives with amplitude sqrt(0.7); sqrt(0.3) flags its loss.
const double kept = 0.8366600265340756, lost = 0.5477225575051661;
// Three 3 x 2 operators: the first keeps both inputs on output rows 1 and 2, and the other two
// move input 1 or input 2 onto output row 3 with amplitude lost.
const std::vector<ComplexMatrix> erasure_qubit = {
    {{kept, 0}, {0, kept}, {0, 0}}, {{0, 0}, {0, 0}, {lost, 0}}, {{0, 0}, {0, 0}, {0, lost}}};
const std::vector<ComplexMatrix> complex_qutrit = {
    {{0.6, 0, 0}, {0, 0.6 * imag_unit, 0}, {0, 0, -0.36 + 0.48 * imag_unit}},
    {{0, 0.8, 0}, {0, 0, -0.8 * imag_unit}, {0.8 * imag_unit, 0, 0}},
};

// The name generator uses each case's name as its test suffix, so the names must be unique and
// valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Files, ImportedChannel,
    ::testing::Values(
        ImportCase{"identity_qubit",
                   examples_folder + "/identity2.txt",
                   0,
                   {2, 2, 2, 2, 1, 1},
                   {identity2},
                   "1.000000 0.000000 0.000000 1.000000"},
        ImportCase{"identity_qubit_two_channels",
                   examples_folder + "/identity2-two-uses.txt",
                   0,
                   {2, 4, 4, 4, 1, 2},
                   {identity2},
                   "1.000000 0.000000 0.000000 1.000000"},
        ImportCase{"complex_qutrit_real",
                   data_folder + "/complex-qutrit.txt",
                   0,
                   {3, 3, 3, 4, 2, 1},
                   complex_qutrit,
                   "0.000000 0.800000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 "
                   "0.000000"},
        ImportCase{"complex_qutrit_imaginary",
                   data_folder + "/complex-qutrit.txt",
                   1,
                   {3, 3, 3, 4, 2, 1},
                   complex_qutrit,
                   "0.000000 0.000000 0.000000 0.000000 0.000000 -0.800000 0.800000 0.000000 "
                   "0.000000"},
        // Qubit to qutrit: operators 3 x 2, states 2 x 2, outcomes 3 x 3.
        ImportCase{"erasure_qubit_to_qutrit",
                   data_folder + "/qubit-erasure-0.3.txt",
                   0,
                   {2, 2, 2, 3, 3, 1, 3, 3},
                   erasure_qubit,
                   "0.000000 0.000000 0.000000 0.000000 0.000000 0.547723"}),
    [](const ::testing::TestParamInfo<ImportCase>& info) { return info.param.name; });

TEST_P(ImportedChannel, SetsSizesOperatorsSelectorsGridAndTab) {
    const ImportCase& file = GetParam();
    const Sizes& s = file.sizes;
    // The part is chosen before importing, so the check on shownOperator proves the import redraws
    // the part that was already selected.
    panel->capRealImag->SetSelection(file.part);
    importThroughMenu(wxString(file.path));

    ASSERT_EQ(chooserCalls.size(), 1u);
    EXPECT_EQ(chooserCalls[0].parent, frame);
    EXPECT_EQ(chooserCalls[0].message, "Choose a text file to import the Channels");
    EXPECT_EQ(chooserCalls[0].start, wxGetHomeDir());
    EXPECT_EQ(chooserCalls[0].filters,
              "TXT files (*.txt)|*.txt|Data files (*.dat)|*.dat|All files (*.*)|*.*");
    ASSERT_TRUE(messages.empty()) << "unexpected message: " << messages[0].text;
    // Sizes must be set without going through each spin control's change handler.
    EXPECT_EQ(spinEvents, 0) << "the import ran a spin control's own handler";

    EXPECT_EQ(panel->DSpin->GetValue(), s.D);
    EXPECT_EQ(panel->DoutSpin->GetValue(), s.outputD());
    EXPECT_EQ(panel->NSpin->GetValue(), s.N);
    EXPECT_EQ(panel->NoutLabel->GetLabel(), wxString::Format("%d X %d", s.outputN(), s.outputN()));
    EXPECT_EQ(panel->JSpin->GetValue(), s.J);
    EXPECT_EQ(panel->KSpin->GetValue(), s.K);
    EXPECT_EQ(panel->MSpin->GetValue(), s.M);
    EXPECT_EQ(panel->CSpin->GetValue(), s.C);
    EXPECT_EQ(panel->DLabel->GetLabel(), wxString::Format("%d", s.D));
    EXPECT_EQ(panel->NLabel->GetLabel(), wxString::Format("%d", s.N));

    const MutInf& model = *panel->mutInf;
    EXPECT_EQ(model.D, s.D);
    EXPECT_EQ(model.N, s.N);
    EXPECT_EQ(model.J, s.J);
    // The model's K is the larger of K and the output N: for the complex qutrit that is max(4, 3)
    // = 4, and for the erasure max(3, 3) = 3.
    EXPECT_EQ(model.K, std::max(s.K, s.outputN()));
    EXPECT_EQ(model.M, s.M);
    EXPECT_EQ(model.C, s.C);
    for (int c = 0; c < s.C; ++c)
        for (int m = 0; m < s.M; ++m)
            for (int r = 0; r < s.outputD(); ++r)
                for (int q = 0; q < s.D; ++q)
                    EXPECT_EQ(model.Cap[c][m][r][q], file.kraus[m][r][q])
                        << "channel " << c + 1 << " operator " << m + 1 << " entry " << r << ","
                        << q;

    // After the import both selectors sit on their last value, which is why shownOperator is
    // operator M of channel C.
    EXPECT_EQ(panel->capChannelSpin->GetValue(), s.C);
    EXPECT_EQ(panel->capChannelSpin->GetMax(), s.C);
    EXPECT_EQ(panel->capKrausSpin->GetValue(), s.M);
    EXPECT_EQ(panel->capKrausSpin->GetMax(), s.M);
    EXPECT_EQ(panel->rhoIndexSpin->GetMax(), s.J);
    EXPECT_EQ(panel->POVMIndexSpin->GetMax(), s.K);
    EXPECT_EQ(panel->capGrid->GetNumberRows(), s.outputD());
    EXPECT_EQ(panel->capGrid->GetNumberCols(), s.D);
    EXPECT_EQ(gridText(*panel->capGrid, s.outputD(), s.D), file.shownOperator);
    EXPECT_EQ(panel->rhoGrid->GetNumberRows(), s.N);
    EXPECT_EQ(panel->rhoGrid->GetNumberCols(), s.N);
    // Outcome grids use the output dimension, for example 3 x 3 for the erasure.
    EXPECT_EQ(panel->POVMGrid->GetNumberRows(), s.outputN());
    EXPECT_EQ(panel->POVMGrid->GetNumberCols(), s.outputN());
    for (int k = 0; k < s.K; ++k)
        EXPECT_EQ(model.POVM[k].size(), static_cast<std::size_t>(s.outputN())) << "outcome " << k;
    // The first tab is renamed to the imported file's name only, without its folder.
    EXPECT_EQ(panel->notebook->GetPageText(0), wxString(fs::path(file.path).filename().string()));
}

TEST_F(ImportTest, ASecondFileReplacesEverythingTheFirstSet) {
    // Three different files in a row. If the final state matches a fresh window that imported only
    // the last one, nothing from the first two is left over.
    importThroughMenu(wxString(data_folder + "/qubit-erasure-0.3.txt"));
    importThroughMenu(wxString(data_folder + "/complex-qutrit.txt"));
    importThroughMenu(wxString(examples_folder + "/identity2.txt"));
    ASSERT_TRUE(messages.empty()) << "unexpected message: " << messages[0].text;

    // The same file imported into a fresh window.
    myFrame* fresh = newFrame();
    // Any message in the fresh window fails the test, because a valid file must import silently.
    fresh->showMessage = [](const wxString& text, const wxString&, long, wxWindow*) {
        ADD_FAILURE() << "unexpected message: " << text;
    };
    EXPECT_TRUE(fresh->ImportFile(examples_folder + "/identity2.txt"));
    expectSameState(snapshot(*fresh->panel), snapshot(*panel));
    fresh->Destroy();
    EXPECT_EQ(panel->notebook->GetPageText(0), "identity2.txt");
}

TEST_F(ImportTest, AShortRowKeepsTheElementsItDoesNotName) {
    editCell(panel->capGrid, 0, 1, "0.25");  // channel 1, operator 1, real part
    importThroughMenu(wxString(data_folder + "/short-row.txt"));  // Cap1={{1},{0,1}}

    ASSERT_TRUE(messages.empty()) << "unexpected message: " << messages[0].text;
    // The short first row names only element (0,0), so the 0.25 typed at (0,1) survives.
    const ComplexMatrix expected = {{1, 0.25}, {0, 1}};
    for (int r = 0; r < 2; ++r)
        for (int q = 0; q < 2; ++q)
            EXPECT_EQ(panel->mutInf->Cap[0][0][r][q], expected[r][q]) << "entry " << r << "," << q;
    EXPECT_EQ(gridText(*panel->capGrid, 2), "1.000000 0.250000 0.000000 1.000000");
}

TEST_F(ImportTest, AnEditOpenInTheGridIsFinishedBeforeTheImport) {
    // The grid keeps its size and cell (0, 1) shows 0 before and after, so neither a resize nor
    // the redraw disturbs the editor.
    ASSERT_TRUE(frame->ImportFile(examples_folder + "/identity2.txt"));
    panel->capGrid->SetGridCursor(0, 1);
    // The editor is opened on (0,1) and left open, as if the user were still typing when choosing
    // Import.
    panel->capGrid->EnableCellEditControl();
    ASSERT_TRUE(panel->capGrid->IsCellEditControlEnabled());
    wxGridCellEditor* cellEditor = panel->capGrid->GetCellEditor(0, 1);
    auto* editor = wxDynamicCast(cellEditor->GetControl(), wxTextCtrl);
    // GetCellEditor hands out a reference-counted editor, and DecRef releases that reference once
    // the control has been fetched.
    cellEditor->DecRef();
    ASSERT_NE(editor, nullptr);
    editor->SetValue("7");
    importThroughMenu(wxString(examples_folder + "/identity2.txt"));

    // The typed value went to the operator shown before; the imported one stays whole.
    EXPECT_FALSE(panel->capGrid->IsCellEditControlEnabled()) << "the edit is still open";
    // Pending events run first, so a value written late by the closed editor would show up in the
    // checks below.
    pumpEvents();
    EXPECT_EQ(panel->mutInf->Cap[0][0][0][1], Complex(0, 0));
    EXPECT_EQ(gridText(*panel->capGrid, 2), "1.000000 0.000000 0.000000 1.000000");
}

// ---- files that do not import ----

struct RefusedCase {
    const char* name;
    std::string path;
    std::string says;  // part of the message
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedFile : public ImportTest, public ::testing::WithParamInterface<RefusedCase> {};

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFile,
    ::testing::Values(
        RefusedCase{"row_of_three_elements", data_folder + "/row-too-long.txt",
                    "row-too-long.txt: line 7: row 1 has 3 elements, expected 2"},
        RefusedCase{"size_abc", data_folder + "/size-abc.txt", "size-abc.txt: line 1: "},
        RefusedCase{"missing_file", data_folder + "/no-such-file.txt", "no-such-file.txt"},
        RefusedCase{"folder", data_folder, "folder"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST_P(RefusedFile, ChangesNothingAndSaysWhyOnce) {
    const Snapshot before = snapshot(*panel);
    // A snapshot is taken before the attempt, so any partial change, whether in a label, a range,
    // a cell or a store, shows up in the comparison.
    importThroughMenu(wxString(GetParam().path));

    // The chooser opens exactly once and the refusal is reported in exactly one box.
    EXPECT_EQ(chooserCalls.size(), 1u);
    ASSERT_EQ(messages.size(), 1u) << "expected one message box";
    EXPECT_NE(messages[0].text.Find(GetParam().says), wxNOT_FOUND)
        << "expected the message to contain \"" << GetParam().says << "\", got \""
        << messages[0].text << "\"";
    expectSameState(before, snapshot(*panel));
    EXPECT_EQ(spinEvents, 0);
}

TEST_F(ImportTest, ACancelledChooserChangesNothing) {
    const Snapshot before = snapshot(*panel);
    // With no choice the chooser reports a cancel, and the import must end quietly.
    importThroughMenu(std::nullopt);

    EXPECT_EQ(chooserCalls.size(), 1u);
    EXPECT_TRUE(messages.empty()) << "unexpected message: " << messages[0].text;
    expectSameState(before, snapshot(*panel));
}

TEST_F(ImportTest, ImportIsOffWhileARunIsInProgress) {
    // A channel is imported first so that the calculation has something to run on.
    ASSERT_TRUE(frame->ImportFile(examples_folder + "/identity2.txt"));
    char pattern[] = "/tmp/tarnel-import-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path reportFolder = pattern;
    panel->outputFolderText->ChangeValue(reportFolder.string());
    // The run is held at its third iteration, on its own thread, while the test tries to import.
    panel->runOptions.seed = 3;
    // The observer holds the worker at iteration 3, so the run stays in progress for as long as
    // the test needs.
    panel->runOptions.observer = gate.observer(3);
    bool finished = false;
    panel->onRunFinished = [&finished](const SearchResult&) { finished = true; };
    panel->showMessage = [](const wxString&, const wxString&, long, wxWindow*) {};

    click(panel->calcButton);
    ASSERT_TRUE(pumpUntil([&] { return gate.reached.load(); })) << "the run never started";
    const Snapshot before = snapshot(*panel);
    EXPECT_FALSE(importEnabled()) << "Import is enabled during a run";
    // During the run the menu import must stop before the chooser opens, and a direct ImportFile
    // must return false.
    importThroughMenu(wxString(data_folder + "/complex-qutrit.txt"));
    EXPECT_TRUE(chooserCalls.empty()) << "the chooser opened during a run";
    EXPECT_FALSE(frame->ImportFile(data_folder + "/complex-qutrit.txt"));
    const Snapshot during = snapshot(*panel);
    // Only the window text and the Kraus operators are compared during the run.
    EXPECT_EQ(during.window, before.window);
    EXPECT_TRUE(during.Cap == before.Cap) << "the stored Kraus operators changed";

    // Releasing the gate lets the run finish, after which the update handler must enable Import
    // again.
    gate.open = true;
    ASSERT_TRUE(pumpUntil([&] { return finished; })) << "the run did not end";
    EXPECT_TRUE(importEnabled()) << "Import is still off after the run";
    fs::remove_all(reportFolder);
}

// ---- the line readers ----

TEST_F(ImportTest, ExtractParameterReadsTheWholeNumberAfterTheFirstEquals) {
    const struct {
        std::string line;
        int size;
    } lines[] = {{"D = 2", 2},   {"7", 7}, {"N=J= +4 \r", 0}, {" K =\t+4 \r", 4}, {"J = two", 0},
                 {"M = 2.0", 0}, {"", 0}};
    for (auto [line, size] : lines) EXPECT_EQ(frame->extractParameter(line), size) << line;
}

TEST_F(ImportTest, ExtractCapElementStoresBothPartsAndShowsTheSelectedOne) {
    panel->capRealImag->SetSelection(1);
    int D = 2;
    std::string line = "Cap2={{0.5+0.5I,2},{-2I,1e-3+2I}}";
    // The arguments name channel 1 and operator 2, so the parsed matrix lands in Cap[0][1]. The
    // forms 0.5+0.5I, -2I and 1e-3+2I cover a complex number, a pure imaginary and an exponent.
    ASSERT_TRUE(frame->extractCapElement(line, 1, 2, D));

    const ComplexMatrix expected = {{{0.5, 0.5}, 2}, {{0, -2}, {0.001, 2}}};
    for (int r = 0; r < 2; ++r)
        for (int q = 0; q < 2; ++q)
            EXPECT_EQ(panel->mutInf->Cap[0][1][r][q], expected[r][q]) << "entry " << r << "," << q;
    EXPECT_EQ(panel->capChannelSpin->GetValue(), 1);
    EXPECT_EQ(panel->capKrausSpin->GetValue(), 2);
    // With the imaginary part selected, the grid shows 0.5, 0 (the entry 2 is real), -2 and 2.
    EXPECT_EQ(gridText(*panel->capGrid, 2), "0.500000 0.000000 -2.000000 2.000000");

    // Refused: a row too long, another dimension than the model's, an operator the selectors
    // cannot name. Nothing changes.
    const Snapshot before = snapshot(*panel);
    std::string tooLong = "Cap1={{1,0,0},{0,1}}";
    int otherD = 3;
    EXPECT_FALSE(frame->extractCapElement(tooLong, 1, 1, D));
    EXPECT_FALSE(frame->extractCapElement(line, 1, 1, otherD));
    // Channel 2, operator 3 and channel 0 are outside what the selectors can name at the fixture's
    // starting sizes.
    EXPECT_FALSE(frame->extractCapElement(line, 2, 1, D));
    EXPECT_FALSE(frame->extractCapElement(line, 1, 3, D));
    EXPECT_FALSE(frame->extractCapElement(line, 0, 1, D));
    expectSameState(before, snapshot(*panel));
}

}  // namespace
