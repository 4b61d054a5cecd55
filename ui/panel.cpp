#include "ui/panel.h"

#include <wx/arrstr.h>
#include <wx/frame.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "io/channel_file.h"
#include "io/settings_text.h"
#include "model/channel_check.h"
#include "optimiser/run_settings.h"
#include "optimiser/search.h"
#include "ui/ids.h"
#include "ui/iteration_plot.h"

namespace {

constexpr int border = 5;  // pixels around every label and control
const wxSize command_button_size(100, 30);
// Progress reaches the status bar at most this often, so a fast run does not flood the
// window's event queue.
constexpr std::chrono::milliseconds progress_interval(100);

// The path of the run report: folder, separator, file name, nothing trimmed or merged.
std::string reportPath(const wxString& folder, const wxString& file) {
    return (folder + "/" + file).utf8_string();
}

}  // namespace

wxString defaultReportFolder() {
    return wxGetHomeDir();
}

myPanel::myPanel(wxFrame* parent, int x, int y)
    : wxPanel(parent, wxID_ANY, wxPoint(x, y), wxDefaultSize, wxTAB_TRAVERSAL) {
    wxArrayString parts;
    parts.Add("&Real");
    parts.Add("&Imaginary");

    notebook = new wxNotebook(this, ID_NOTEBOOK);
    // The page scrolls when the screen is smaller than the window wants to be (the layout is
    // about 1000 pixels high with GTK's controls), instead of squeezing the grids.
    auto* scrolledPage = new wxScrolled<wxPanel>(notebook);
    scrolledPage->SetScrollRate(10, 10);
    page = scrolledPage;
    auto* pageSizer = new wxBoxSizer(wxVERTICAL);

    // ---- parameter settings ----
    auto* settings = new wxFlexGridSizer(4, 0, 0);
    settings->AddGrowableCol(1);
    const auto label = [&](const wxString& text) {
        settings->Add(new wxStaticText(page, wxID_ANY, text), 0,
                      wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, border);
    };
    const auto value = [&](wxWindow* control) {
        settings->Add(control, 0, wxEXPAND | wxALL, border);
    };
    const auto spin = [&](wxWindowID id, int min, int max, int initial) {
        return new wxSpinCtrl(page, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxSP_ARROW_KEYS, min, max, initial);
    };
    // A spin control followed by "X" and the repeated value: the size of a square matrix.
    const auto dimensionRow = [&](wxSpinCtrl* sizeSpin, wxStaticText*& repeated,
                                  wxWindowID labelId) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(sizeSpin, 0, wxEXPAND);
        row->Add(new wxStaticText(page, wxID_ANY, "X"), 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
        repeated = new wxStaticText(page, labelId, "2");
        row->Add(repeated, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
        settings->Add(row, 0, wxEXPAND | wxALL, border);
    };
    constexpr int capacity = MutInf::largest_size;
    const RunSettings defaults;

    label("No. of Quantum States J =");
    JSpin = spin(ID_SPIN_J, 1, capacity, 2);
    value(JSpin);
    label("No. of POVM outcomes K =");
    KSpin = spin(ID_SPIN_K, 1, capacity, 5);
    value(KSpin);

    label("No. of Quantum Channels C =");
    CSpin = spin(ID_SPIN_C, 1, capacity, 1);
    value(CSpin);
    label("No. of Kraus Operators M =");
    MSpin = spin(ID_SPIN_M, 1, capacity, 2);
    value(MSpin);

    label(wxString::FromUTF8("Dimension of \xCF\x81 N ="));
    NSpin = spin(ID_SPIN_N, 1, capacity, 2);
    dimensionRow(NSpin, NLabel, ID_LABEL_N);
    label("Dimension of Cap D =");
    DSpin = spin(ID_SPIN_D, 1, capacity, 2);
    dimensionRow(DSpin, DLabel, ID_LABEL_D);

    label("Percentage chance using DG =");
    DGPercentSpin = spin(wxID_ANY, 0, 100, defaults.DG_percentage);
    value(DGPercentSpin);
    label("Tolerance in MI =");
    toleranceText = new wxTextCtrl(page, wxID_ANY, setting_text(defaults.tolerance));
    value(toleranceText);

    label("No. of starts (0 = automatic) =");
    startsSpin = spin(wxID_ANY, 0, 1000, 0);
    value(startsSpin);
    label("Output file =");
    outputFileText = new wxTextCtrl(page, wxID_ANY, wxString::FromUTF8(defaults.report_name));
    value(outputFileText);
    label("Save output file to");
    auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
    outputFolderText = new wxTextCtrl(page, wxID_ANY, defaultReportFolder());
    folderRow->Add(outputFolderText, 0, wxEXPAND | wxALL, border);
    saveButton = new wxButton(page, ID_BUTTON_SAVE, "&...");
    folderRow->Add(saveButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    settings->Add(folderRow, 0, wxALIGN_CENTER_VERTICAL);

    auto* settingsBox = new wxStaticBoxSizer(wxVERTICAL, page, "Parameter Settings");
    settingsBox->Add(settings, 1, wxEXPAND | wxALL, border);
    pageSizer->Add(settingsBox, 0, wxEXPAND);

    // ---- the three matrix boxes: a header row of selectors above a grid ----
    const auto matrixBox = [&](const wxString& title, const wxString& heading,
                               std::initializer_list<wxWindow*> selectors, matrixGrid* grid) {
        auto* header = new wxBoxSizer(wxHORIZONTAL);
        header->Add(new wxStaticText(page, wxID_ANY, heading, wxDefaultPosition, wxDefaultSize,
                                     wxALIGN_RIGHT),
                    0, wxALIGN_CENTER_VERTICAL | wxALL, border);
        for (wxWindow* selector : selectors)
            header->Add(selector, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
        auto* content = new wxBoxSizer(wxVERTICAL);
        content->Add(header, 0, wxALIGN_CENTER_HORIZONTAL);
        content->Add(grid, 1, wxALIGN_CENTER_HORIZONTAL);
        auto* box = new wxStaticBoxSizer(wxVERTICAL, page, title);
        box->Add(content, 1, wxEXPAND | wxALL, border);
        pageSizer->Add(box, 1, wxEXPAND);
    };
    const auto partChoice = [&]() {
        return new wxRadioBox(page, wxID_ANY, "Display Real or Imaginary", wxDefaultPosition,
                              wxDefaultSize, parts, 2, wxRA_SPECIFY_COLS);
    };

    capChannelSpin = spin(ID_SPIN_CAP_CHANNEL, 1, 1, 1);
    capKrausSpin = spin(ID_SPIN_CAP_KRAUS, 1, 2, 1);
    capRealImag = partChoice();
    capGrid = new matrixGrid(page, ID_GRID_CAP);
    matrixBox("Input Matrix Representation of Kraus Operators", "Matrix representation of Cap",
              {capChannelSpin, capKrausSpin, capRealImag}, capGrid);

    rhoIndexSpin = spin(ID_SPIN_RHO, 1, 2, 1);
    rhoRealImag = partChoice();
    rhoGrid = new matrixGrid(page, ID_GRID_RHO);
    rhoGrid->EnableEditing(true);
    matrixBox("Display Optimal Quantum States",
              wxString::FromUTF8("Display optimal density operator \xCF\x81"),
              {rhoIndexSpin, rhoRealImag}, rhoGrid);

    POVMIndexSpin = spin(ID_SPIN_POVM, 1, 5, 1);
    POVMRealImag = partChoice();
    POVMGrid = new matrixGrid(page, ID_GRID_POVM);
    POVMGrid->EnableEditing(true);
    matrixBox("Display Optimal POVM outcomes", wxString::FromUTF8("Display the optimal \xCE\xA0"),
              {POVMIndexSpin, POVMRealImag}, POVMGrid);

    // ---- result and commands ----
    auto* resultRow = new wxBoxSizer(wxHORIZONTAL);
    resultRow->Add(new wxStaticText(page, wxID_ANY, "Maximal Mutual Information I =",
                                    wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT),
                   0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    MIText = new wxTextCtrl(page, ID_TEXT_MI, wxEmptyString);
    resultRow->Add(MIText, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    auto* commandRow = new wxBoxSizer(wxHORIZONTAL);
    calcButton = new wxButton(page, ID_BUTTON_CALCULATE, "&Calculate MI", wxDefaultPosition,
                              command_button_size);
    stopButton =
        new wxButton(page, ID_BUTTON_STOP, "&Stop", wxDefaultPosition, command_button_size);
    stopButton->Disable();
    auto* resetButton =
        new wxButton(page, ID_BUTTON_RESET, "&Reset", wxDefaultPosition, command_button_size);
    commandRow->Add(calcButton, 0, wxALL, border);
    commandRow->Add(stopButton, 0, wxALL, border);
    commandRow->Add(resetButton, 0, wxALL, border);
    auto* resultContent = new wxBoxSizer(wxVERTICAL);
    resultContent->Add(resultRow);
    resultContent->Add(commandRow);
    auto* resultBox =
        new wxStaticBoxSizer(wxHORIZONTAL, page, "Display the Maximal Mutual Information");
    resultBox->Add(resultContent, 0, wxEXPAND | wxALL, border);
    // The mutual information of the run against the iteration, beside the result.
    iterationPlot = new IterationPlot(page);
    resultBox->Add(iterationPlot, 1, wxEXPAND | wxALL, border);
    pageSizer->Add(resultBox, 1, wxEXPAND);

    page->SetSizer(pageSizer);
    page->FitInside();  // the scrolled area is the whole layout from the start
    page->SetMinSize(pageSizer->GetMinSize());
    notebook->AddPage(page, "Untitled", true);

    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    panelSizer->Add(notebook, 1, wxEXPAND);
    SetSizer(panelSizer);
    panelSizer->SetSizeHints(parent);

    mutInf = std::make_unique<MutInf>(DSpin->GetValue(), NSpin->GetValue(), JSpin->GetValue(),
                                      KSpin->GetValue(), MSpin->GetValue(), CSpin->GetValue());
    rhoDisplayDim = POVMDisplayDim = NSpin->GetValue();
    const int D = DSpin->GetValue();
    capGrid->setGrid(mutInf->getCap(0, 0), D, D, 0);
}

myPanel::~myPanel() {
    AbandonRun();
    if (worker.joinable()) worker.join();
}

// ---- sizes ----

void myPanel::ChangerhoNumber(wxSpinEvent&) {
    ChangerhoNumberFunction();
}
void myPanel::ChangePOVMNumber(wxSpinEvent&) {
    ChangePOVMNumberFunction();
}
void myPanel::ChangeCapNumber(wxSpinEvent&) {
    ChangeCapNumberFunction();
}
void myPanel::ChangeCapDimension(wxSpinEvent&) {
    ChangeCapDimensionFunction();
}
void myPanel::ChangerhoDimension(wxSpinEvent& event) {
    ChangerhoDimensionFunction();
    event.Skip();  // the table's second entry for N, ChangePOVMDimension, runs next
}
void myPanel::ChangePOVMDimension(wxSpinEvent&) {
    ChangePOVMDimensionFunction();
}

void myPanel::SizeStates(int J, int N) {
    mutInf->UpdaterhoDimension(J, N);
    rhoDisplayDim = N;
}

void myPanel::SizePOVM(int K, int N) {
    mutInf->UpdatePOVMDimension(K, N);
    POVMDisplayDim = N;
}

void myPanel::ChangeCapNumberFunction() {
    const int C = CSpin->GetValue();
    const int M = MSpin->GetValue();
    capChannelSpin->SetRange(1, C);
    capKrausSpin->SetRange(1, M);
    mutInf->UpdateCapDimension(C, M, DSpin->GetValue());
}

void myPanel::ChangeCapDimensionFunction() {
    const int D = DSpin->GetValue();
    DLabel->SetLabel(wxString::Format("%d", D));
    mutInf->UpdateCapDimension(CSpin->GetValue(), MSpin->GetValue(), D);
    capGrid->setDimension(D);
    const int m = capKrausSpin->GetValue();
    const int c = capChannelSpin->GetValue();
    capGrid->setGrid(mutInf->getCap(c - 1, m - 1), D, D, capRealImag->GetSelection());
}

void myPanel::ChangerhoNumberFunction() {
    const int J = JSpin->GetValue();
    rhoIndexSpin->SetRange(1, J);
    SizeStates(J, NSpin->GetValue());
}

void myPanel::ChangePOVMNumberFunction() {
    const int K = KSpin->GetValue();
    POVMIndexSpin->SetRange(1, K);
    SizePOVM(K, NSpin->GetValue());
}

void myPanel::ChangerhoDimensionFunction() {
    const int N = NSpin->GetValue();
    NLabel->SetLabel(wxString::Format("%d", N));
    SizeStates(JSpin->GetValue(), N);
    rhoGrid->setDimension(N);
    const int j = rhoIndexSpin->GetValue();
    rhoGrid->setGrid(mutInf->getrho(j - 1), N, N, rhoRealImag->GetSelection());
}

void myPanel::ChangePOVMDimensionFunction() {
    const int N = NSpin->GetValue();
    SizePOVM(KSpin->GetValue(), N);
    POVMGrid->setDimension(N);
    const int k = POVMIndexSpin->GetValue();
    POVMGrid->setGrid(mutInf->getPOVM(k - 1), N, N, POVMRealImag->GetSelection());
}

// ---- redraws; setGrid fills only the cells the grid has ----

void myPanel::UpdateCap(wxSpinEvent&) {
    const int m = capKrausSpin->GetValue();
    const int c = capChannelSpin->GetValue();
    const int D = DSpin->GetValue();
    capGrid->setGrid(mutInf->getCap(c - 1, m - 1), D, D, capRealImag->GetSelection());
}

void myPanel::Updaterho(wxSpinEvent&) {
    const int j = rhoIndexSpin->GetValue();
    const int s = rhoDisplayDim;
    rhoGrid->setGrid(mutInf->getrho(j - 1), s, s, rhoRealImag->GetSelection());
}

void myPanel::UpdatePOVM(wxSpinEvent&) {
    const int k = POVMIndexSpin->GetValue();
    const int s = POVMDisplayDim;
    POVMGrid->setGrid(mutInf->getPOVM(k - 1), s, s, POVMRealImag->GetSelection());
}

// ---- cell edits: the typed text, as a number, into the part the radio box names ----

void myPanel::OnCapCellValueChanged(wxGridEvent& event) {
    if (running) return event.Veto();  // the run owns the model
    const int r = event.GetRow();
    const int q = event.GetCol();
    const double x = convertString(capGrid->GetCellValue(r, q).utf8_string());
    const int part = capRealImag->GetSelection();
    const int m = capKrausSpin->GetValue();
    const int c = capChannelSpin->GetValue();
    mutInf->setCapElement(c - 1, m - 1, r, q, x, part);
}

void myPanel::OnrhoCellValueChanged(wxGridEvent& event) {
    if (running) return event.Veto();
    const int r = event.GetRow();
    const int q = event.GetCol();
    const double x = convertString(rhoGrid->GetCellValue(r, q).utf8_string());
    const int part = rhoRealImag->GetSelection();
    const int j = rhoIndexSpin->GetValue();
    mutInf->setrhoElement(j - 1, r, q, x, part);
}

void myPanel::OnPOVMCellValueChanged(wxGridEvent& event) {
    if (running) return event.Veto();
    const int r = event.GetRow();
    const int q = event.GetCol();
    const double x = convertString(POVMGrid->GetCellValue(r, q).utf8_string());
    const int part = POVMRealImag->GetSelection();
    const int k = POVMIndexSpin->GetValue();
    mutInf->setPOVMElement(k - 1, r, q, x, part);
}

// ---- commands ----

void myPanel::OnCalc(wxCommandEvent&) {
    if (running) return;
    double tolerance = 0;
    std::string fault;
    if (!read_tolerance(toleranceText->GetValue().utf8_string(), tolerance, fault)) {
        showMessage(wxString::FromUTF8(fault), "Tarnel", wxOK | wxICON_WARNING, this);
        return;  // nothing started
    }
    CommitCellEdits();
    // A channel that cannot be run is refused before anything changes.
    const ChannelCheck check = check_channel(*mutInf);
    if (!check.refusal.empty()) {
        const wxString refusal = wxString::FromUTF8(check.refusal);
        ShowStatus(refusal);
        showMessage(refusal, "Tarnel", wxOK | wxICON_WARNING, this);
        return;
    }
    EnableForRun(true);

    const int J = JSpin->GetValue();
    const int K = KSpin->GetValue();
    const int N = NSpin->GetValue();
    SizeStates(J, N);
    SizePOVM(K, N);
    mutInf->tolerance = tolerance;
    mutInf->output_file = reportPath(outputFolderText->GetValue(), outputFileText->GetValue());
    mutInf->DG_percentage = DGPercentSpin->GetValue();
    RunOptions options = runOptions;
    options.starts = startsSpin->GetValue();

    ShowStatus("Calculating the maximal mutual information...");
    stopRequested = false;
    iterationPlot->Clear();
    // Every start reports here, one at a time (run_search serialises the calls); the plot draws
    // one line for each start.
    options.start_observer =
        [this, caller = runOptions.observer, shown = std::chrono::steady_clock::time_point()](
            int start, int attempt, int iteration, double mutual_information) mutable {
            if (caller && !caller(attempt, iteration, mutual_information)) return false;
            iterationPlot->Record(start, iteration, mutual_information);
            const auto now = std::chrono::steady_clock::now();
            if (now - shown >= progress_interval) {
                shown = now;
                const wxString progress =
                    wxString::Format("Start %d, iteration %d: mutual information %f bits", start,
                                     iteration, mutual_information);
                CallAfter([this, progress] {
                    if (running && !stopRequested) ShowStatus(progress);
                    if (running) iterationPlot->Flush();
                });
            }
            return !stopRequested;
        };
    // A held search numbers its starts where a run numbers its attempts.
    options.observer = [report = options.start_observer](int start, int iteration,
                                                         double mutual_information) mutable {
        return report(start, 1, iteration, mutual_information);
    };
    worker = std::thread([this, options, held = HeldForRun()] {
        const RunSummary summary =
            held.any() ? run_held_search(*mutInf, held, options) : run_search(*mutInf, options);
        CallAfter([this, summary] { FinishRun(summary); });
    });
}

void myPanel::FinishRun(const RunSummary& summary) {
    worker.join();
    running = false;
    if (closing) return;
    iterationPlot->Flush();

    const int N = NSpin->GetValue();
    rhoIndexSpin->SetRange(1, mutInf->getJ());
    rhoGrid->setDimension(N);
    POVMIndexSpin->SetRange(1, mutInf->getK());
    POVMGrid->setDimension(N);
    rhoGrid->setGrid(mutInf->getrho(rhoIndexSpin->GetValue() - 1), N, N,
                     rhoRealImag->GetSelection());
    POVMGrid->setGrid(mutInf->getPOVM(POVMIndexSpin->GetValue() - 1), N, N,
                      POVMRealImag->GetSelection());
    // Without a valid point there is no maximum to show.
    MIText->ChangeValue(summary.has_result() ? wxString::Format("%f", mutInf->MI) : wxString());
    EnableForRun(false);

    // The sentences about the input (a channel trace preserving only to a few decimals) go
    // with the result.
    wxString message = wxString::FromUTF8(summary.message);
    for (const std::string& warning : summary.warnings)
        message += " " + wxString::FromUTF8(warning);
    ShowStatus(message);
    if (!summary.has_result()) showMessage(message, "Tarnel", wxOK | wxICON_WARNING, this);
    if (onRunFinished) onRunFinished(summary);
}

void myPanel::OnSave(wxCommandEvent&) {
    wxString folder;
    if (chooseFolder(this, "Choose a directory to save the output file", defaultReportFolder(),
                     folder))
        outputFolderText->ChangeValue(folder);
}

void myPanel::OnReset(wxCommandEvent&) {
    DSpin->SetValue(2);
    NSpin->SetValue(2);
    JSpin->SetValue(2);
    KSpin->SetValue(5);
    MSpin->SetValue(2);
    CSpin->SetValue(1);
    const RunSettings defaults;
    DGPercentSpin->SetValue(defaults.DG_percentage);
    startsSpin->SetValue(0);
    toleranceText->ChangeValue(setting_text(defaults.tolerance));
    outputFileText->ChangeValue(wxString::FromUTF8(defaults.report_name));
    outputFolderText->ChangeValue(defaultReportFolder());
    MIText->ChangeValue(wxEmptyString);
}

void myPanel::OnStop(wxCommandEvent&) {
    StopRun();
}

void myPanel::StopRun() {
    if (!running || stopRequested) return;
    stopRequested = true;
    stopButton->Disable();
    ShowStatus("Stopping: the run ends at its best point so far.");
}

void myPanel::AbandonRun() {
    closing = true;
    stopRequested = true;
}

void myPanel::ApplyChannel(const ChannelFile& channel) {
    // An edit still open in a grid lands before the grids are resized, not afterwards in a cell
    // that may be gone or hold an imported value.
    CommitCellEdits();
    DSpin->SetValue(channel.D);
    ChangeCapDimensionFunction();
    NSpin->SetValue(channel.N);
    ChangerhoDimensionFunction();
    ChangePOVMDimensionFunction();
    CSpin->SetValue(channel.C);
    MSpin->SetValue(channel.M);
    ChangeCapNumberFunction();
    JSpin->SetValue(channel.J);
    ChangerhoNumberFunction();
    KSpin->SetValue(channel.K);
    ChangePOVMNumberFunction();
    apply_channel_file(*mutInf, channel);  // sizes the states and outcomes with channel.N
    rhoDisplayDim = POVMDisplayDim = channel.N;
    capChannelSpin->SetValue(CSpin->GetValue());
    capKrausSpin->SetValue(MSpin->GetValue());
    wxSpinEvent redraw;
    UpdateCap(redraw);
}

// ---- helpers ----

void myPanel::EnableForRun(bool runStarting) {
    running = runStarting;
    for (wxWindow* child : page->GetChildren())
        if (child != iterationPlot) child->Enable(child == stopButton ? runStarting : !runStarting);
}

void myPanel::ShowStatus(const wxString& text) {
    if (auto* frame = wxDynamicCast(GetParent(), wxFrame)) frame->SetStatusText(text, 0);
}

void myPanel::CommitCellEdits() {
    // An edit still open in a grid reaches the model before the run takes the model over.
    for (matrixGrid* grid : {capGrid, rhoGrid, POVMGrid})
        if (grid->IsCellEditControlEnabled()) grid->DisableCellEditControl();
}

// The event table stays as written (clang-format is off to the end of the file).
// clang-format off
wxBEGIN_EVENT_TABLE(myPanel, wxPanel)
    EVT_SPINCTRL(ID_SPIN_J, myPanel::ChangerhoNumber)
    EVT_SPINCTRL(ID_SPIN_K, myPanel::ChangePOVMNumber)
    EVT_SPINCTRL(ID_SPIN_C, myPanel::ChangeCapNumber)
    EVT_SPINCTRL(ID_SPIN_M, myPanel::ChangeCapNumber)
    EVT_SPINCTRL(ID_SPIN_D, myPanel::ChangeCapDimension)
    EVT_SPINCTRL(ID_SPIN_N, myPanel::ChangerhoDimension)
    EVT_SPINCTRL(ID_SPIN_N, myPanel::ChangePOVMDimension)
    EVT_SPINCTRL(ID_SPIN_CAP_CHANNEL, myPanel::UpdateCap)
    EVT_SPINCTRL(ID_SPIN_CAP_KRAUS, myPanel::UpdateCap)
    EVT_SPINCTRL(ID_SPIN_RHO, myPanel::Updaterho)
    EVT_SPINCTRL(ID_SPIN_POVM, myPanel::UpdatePOVM)
    EVT_MENU(ID_MENU_CALC, myPanel::OnCalc)
    EVT_GRID_CMD_CELL_CHANGED(ID_GRID_RHO, myPanel::OnrhoCellValueChanged)
    EVT_GRID_CMD_CELL_CHANGED(ID_GRID_POVM, myPanel::OnPOVMCellValueChanged)
    EVT_GRID_CMD_CELL_CHANGED(ID_GRID_CAP, myPanel::OnCapCellValueChanged)
    EVT_BUTTON(ID_BUTTON_CALCULATE, myPanel::OnCalc)
    EVT_BUTTON(ID_BUTTON_RESET, myPanel::OnReset)
    EVT_BUTTON(ID_BUTTON_SAVE, myPanel::OnSave)
    EVT_BUTTON(ID_BUTTON_STOP, myPanel::OnStop)
wxEND_EVENT_TABLE()
