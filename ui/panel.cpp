#include "ui/panel.h"

#include <wx/arrstr.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "io/channel_file.h"
#include "io/settings_text.h"
#include "optimiser/run_settings.h"
#include "optimiser/search.h"
#include "ui/ids.h"
#include "ui/iteration_plot.h"

namespace {

constexpr int border = 5;  // pixels around every label and control
const wxSize command_button_size(100, 30);
// The result box's width beside the column: the least it takes there (the plot's least width
// and the borders), and what it asks for when the window opens.
constexpr int least_result_width = 470;
constexpr int preferred_result_width = 560;
// The column's least height below which it is not squeezed when the result box is below it.
constexpr int least_column_height = 150;
// Progress reaches the status bar at most this often, so a fast run does not flood the
// window's event queue.
constexpr std::chrono::milliseconds progress_interval(100);

// The path of the run report: folder, separator, file name, nothing trimmed or merged; a
// folder of "~" or beginning "~/" is in the user's home folder, as a shell reads it.
std::string reportPath(const wxString& folder, const wxString& file) {
    wxString place = folder;
    if (place == "~" || place.StartsWith("~/")) place = wxGetHomeDir() + place.Mid(1);
    return (place + "/" + file).utf8_string();
}

}  // namespace

wxString defaultReportFolder() {
    return "~";
}

myPanel::myPanel(wxFrame* parent, int x, int y)
    : wxPanel(parent, wxID_ANY, wxPoint(x, y), wxDefaultSize, wxTAB_TRAVERSAL) {
    wxArrayString parts;
    parts.Add("&Real");
    parts.Add("&Imaginary");

    notebook = new wxNotebook(this, ID_NOTEBOOK);
    page = new wxPanel(notebook);
    // The settings and the matrix boxes scroll when the window is smaller than they are; the
    // result box, outside the scrolled column, stays in view.
    inputs = new wxScrolledWindow(page);
    inputs->SetScrollRate(10, 10);
    auto* column = new wxBoxSizer(wxVERTICAL);

    // ---- parameter settings ----
    auto* settings = new wxFlexGridSizer(4, 0, 0);
    settings->AddGrowableCol(1);
    const auto label = [&](const wxString& text) {
        settings->Add(new wxStaticText(inputs, wxID_ANY, text), 0,
                      wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, border);
    };
    const auto value = [&](wxWindow* control) {
        settings->Add(control, 0, wxEXPAND | wxALL, border);
    };
    const auto spin = [&](wxWindowID id, int min, int max, int initial) {
        return new wxSpinCtrl(inputs, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxSP_ARROW_KEYS, min, max, initial);
    };
    // A spin control followed by "X" and the columns' count: the shape of a matrix.
    const auto dimensionRow = [&](wxSpinCtrl* sizeSpin, wxStaticText*& columns,
                                  wxWindowID labelId) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(sizeSpin, 0, wxEXPAND);
        row->Add(new wxStaticText(inputs, wxID_ANY, "X"), 0, wxALIGN_CENTER_VERTICAL | wxALL,
                 border);
        columns = new wxStaticText(inputs, labelId, "2");
        row->Add(columns, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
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

    // The channel's inputs (D, and the states' N) in one row, its outputs (D_out, and the
    // outcomes' N_out) in the next; the Kraus operators are D_out x D.
    label(wxString::FromUTF8("Dimension of \xCF\x81 N ="));
    NSpin = spin(ID_SPIN_N, 1, capacity, 2);
    dimensionRow(NSpin, NLabel, ID_LABEL_N);
    label("Input dimension of Cap D =");
    DSpin = spin(ID_SPIN_D, 1, capacity, 2);
    value(DSpin);
    label(wxString::FromUTF8("Dimension of \xCE\xA0 N_out ="));
    NoutLabel = new wxStaticText(inputs, wxID_ANY, "2 X 2");
    settings->Add(NoutLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    label("Output dimension D_out =");
    DoutSpin = spin(ID_SPIN_D_OUT, 1, capacity, 2);
    dimensionRow(DoutSpin, DLabel, ID_LABEL_D);

    label("Percentage chance using DG =");
    DGPercentSpin = spin(wxID_ANY, 0, 100, defaults.DG_percentage);
    value(DGPercentSpin);
    label("Tolerance in MI =");
    toleranceText = new wxTextCtrl(inputs, wxID_ANY, setting_text(defaults.tolerance));
    value(toleranceText);

    label("No. of starts (0 = automatic) =");
    startsSpin = spin(wxID_ANY, 0, 1000, 0);
    value(startsSpin);
    label("Output file =");
    outputFileText = new wxTextCtrl(inputs, wxID_ANY, wxString::FromUTF8(defaults.report_name));
    value(outputFileText);
    label("Save output file to");
    auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
    outputFolderText = new wxTextCtrl(inputs, wxID_ANY, defaultReportFolder());
    folderRow->Add(outputFolderText, 0, wxEXPAND | wxALL, border);
    saveButton = new wxButton(inputs, ID_BUTTON_SAVE, "&...");
    folderRow->Add(saveButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    settings->Add(folderRow, 0, wxALIGN_CENTER_VERTICAL);

    auto* settingsBox = new wxStaticBoxSizer(wxVERTICAL, inputs, "Parameter Settings");
    settingsBox->Add(settings, 1, wxEXPAND | wxALL, border);
    column->Add(settingsBox, 0, wxEXPAND);

    // ---- the three matrix boxes: the heading above the selectors, and beside them the grid,
    // as large as its matrix up to a size beyond which it scrolls ----
    const auto matrixBox = [&](const wxString& title, const wxString& heading,
                               std::initializer_list<wxWindow*> selectors, matrixGrid* grid) {
        auto* selectorRow = new wxBoxSizer(wxHORIZONTAL);
        for (wxWindow* selector : selectors)
            selectorRow->Add(selector, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
        auto* header = new wxBoxSizer(wxVERTICAL);
        header->Add(new wxStaticText(inputs, wxID_ANY, heading), 0, wxLEFT | wxRIGHT, border);
        header->Add(selectorRow);
        auto* box = new wxStaticBoxSizer(wxHORIZONTAL, inputs, title);
        box->Add(header, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
        box->Add(grid, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
        column->Add(box, 0, wxEXPAND);
    };
    const auto partChoice = [&]() {
        return new wxRadioBox(inputs, wxID_ANY, "Display Real or Imaginary", wxDefaultPosition,
                              wxDefaultSize, parts, 2, wxRA_SPECIFY_COLS);
    };

    capChannelSpin = spin(ID_SPIN_CAP_CHANNEL, 1, 1, 1);
    capKrausSpin = spin(ID_SPIN_CAP_KRAUS, 1, 2, 1);
    capRealImag = partChoice();
    capGrid = new matrixGrid(inputs, ID_GRID_CAP);
    matrixBox("Input Matrix Representation of Kraus Operators", "Matrix representation of Cap",
              {capChannelSpin, capKrausSpin, capRealImag}, capGrid);

    rhoIndexSpin = spin(ID_SPIN_RHO, 1, 2, 1);
    rhoRealImag = partChoice();
    rhoGrid = new matrixGrid(inputs, ID_GRID_RHO);
    rhoGrid->EnableEditing(true);
    matrixBox("Display Optimal Quantum States",
              wxString::FromUTF8("Display optimal density operator \xCF\x81"),
              {rhoIndexSpin, rhoRealImag}, rhoGrid);

    POVMIndexSpin = spin(ID_SPIN_POVM, 1, 5, 1);
    POVMRealImag = partChoice();
    POVMGrid = new matrixGrid(inputs, ID_GRID_POVM);
    POVMGrid->EnableEditing(true);
    matrixBox("Display Optimal POVM outcomes", wxString::FromUTF8("Display the optimal \xCE\xA0"),
              {POVMIndexSpin, POVMRealImag}, POVMGrid);
    inputs->SetSizer(column);

    // ---- result, its checks, the commands and the plot ----
    const auto resultLabel = [&](const wxString& text) {
        return new wxStaticText(page, wxID_ANY, text, wxDefaultPosition, wxDefaultSize,
                                wxALIGN_RIGHT);
    };
    auto* figures = new wxFlexGridSizer(3, 0, 0);
    const auto figure = [&](const wxString& text, wxTextCtrl* field) {
        figures->Add(resultLabel(text), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, border);
        figures->Add(field, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
        figures->Add(new wxStaticText(page, wxID_ANY, "bits"), 0, wxALIGN_CENTER_VERTICAL | wxALL,
                     border);
    };
    MIText = new wxTextCtrl(page, ID_TEXT_MI, wxEmptyString);
    figure("Maximal Mutual Information I =", MIText);
    boundText = new wxTextCtrl(page, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_READONLY);
    figure("Measurement bound =", boundText);
    holevoText = new wxTextCtrl(page, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_READONLY);
    figure("Holevo quantity =", holevoText);
    capacityText = new wxTextCtrl(page, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxTE_READONLY);
    figure("Capacity bound =", capacityText);
    checkSentence = new wxStaticText(page, wxID_ANY, wxEmptyString);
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
    resultContent->Add(figures);
    resultContent->Add(checkSentence, 0, wxEXPAND | wxALL, border);
    resultContent->Add(commandRow);
    resultBox = new wxStaticBoxSizer(wxHORIZONTAL, page, "Display the Maximal Mutual Information");
    resultBox->Add(resultContent, 0, wxEXPAND | wxALL, border);
    // The mutual information of the run against the iteration, below or beside the result.
    iterationPlot = new IterationPlot(page);
    resultBox->Add(iterationPlot, 1, wxEXPAND | wxALL, border);
    ClearChecks();

    // Below the column until Arrange finds the page wide enough for the result box beside it.
    arrangement = new wxBoxSizer(wxVERTICAL);
    arrangement->Add(inputs, 1, wxEXPAND);
    arrangement->Add(resultBox, 0, wxEXPAND);
    page->SetSizer(arrangement);
    page->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        Arrange();
        event.Skip();  // the page lays itself out at its new size
    });
    notebook->AddPage(page, "Untitled", true);

    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    panelSizer->Add(notebook, 1, wxEXPAND);
    SetSizer(panelSizer);
    FitColumn();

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
void myPanel::ChangeCapOutputDimension(wxSpinEvent&) {
    ChangeCapOutputDimensionFunction();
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

int myPanel::OutputD() const {
    return DoutSpin->GetValue();
}

int myPanel::OutputN() const {
    ChannelProblem sizes;
    sizes.D = DSpin->GetValue(), sizes.N = NSpin->GetValue(), sizes.C = CSpin->GetValue();
    sizes.D_out = OutputD();
    return sizes.output_N();
}

void myPanel::SizeCap() {
    const int C = CSpin->GetValue(), M = MSpin->GetValue(), D = DSpin->GetValue();
    const int D_out = OutputD();
    if (D_out == D) {
        mutInf->UpdateCapDimension(C, M, D);
        return;
    }
    ComplexMatrix4D operators = std::move(mutInf->Cap);
    mutInf->UpdateCapDimension(C, M, D);  // the sizes
    operators.resize(static_cast<std::size_t>(C));
    for (ComplexMatrix3D& channel : operators) resize_list(channel, M, D_out, D);
    mutInf->Cap = std::move(operators);
}

void myPanel::ShowCapShape() {
    const int D = DSpin->GetValue(), D_out = OutputD();
    DLabel->SetLabel(wxString::Format("%d", D));
    capGrid->setShape(D_out, D);
    const int m = capKrausSpin->GetValue();
    const int c = capChannelSpin->GetValue();
    capGrid->setGrid(mutInf->getCap(c - 1, m - 1), D_out, D, capRealImag->GetSelection());
    const int N_out = OutputN();
    NoutLabel->SetLabel(wxString::Format("%d X %d", N_out, N_out));
    if (N_out != POVMDisplayDim) ChangePOVMDimensionFunction();
    FitColumn();
}

void myPanel::ChangeCapNumberFunction() {
    const int C = CSpin->GetValue();
    const int M = MSpin->GetValue();
    capChannelSpin->SetRange(1, C);
    capKrausSpin->SetRange(1, M);
    SizeCap();
    // N_out = D_out^C follows C when the channel is not square.
    if (OutputD() != DSpin->GetValue()) ShowCapShape();
}

void myPanel::ChangeCapDimensionFunction() {
    // A square channel stays square: D_out follows D until it is set apart.
    if (OutputD() == mutInf->D) DoutSpin->SetValue(DSpin->GetValue());
    SizeCap();
    ShowCapShape();
}

void myPanel::ChangeCapOutputDimensionFunction() {
    SizeCap();
    ShowCapShape();
}

void myPanel::ChangerhoNumberFunction() {
    const int J = JSpin->GetValue();
    rhoIndexSpin->SetRange(1, J);
    SizeStates(J, NSpin->GetValue());
}

void myPanel::ChangePOVMNumberFunction() {
    const int K = KSpin->GetValue();
    POVMIndexSpin->SetRange(1, K);
    SizePOVM(K, OutputN());
}

void myPanel::ChangerhoDimensionFunction() {
    const int N = NSpin->GetValue();
    NLabel->SetLabel(wxString::Format("%d", N));
    SizeStates(JSpin->GetValue(), N);
    rhoGrid->setDimension(N);
    const int j = rhoIndexSpin->GetValue();
    rhoGrid->setGrid(mutInf->getrho(j - 1), N, N, rhoRealImag->GetSelection());
    FitColumn();
}

void myPanel::ChangePOVMDimensionFunction() {
    const int N = OutputN();
    NoutLabel->SetLabel(wxString::Format("%d X %d", N, N));
    SizePOVM(KSpin->GetValue(), N);
    POVMGrid->setDimension(N);
    const int k = POVMIndexSpin->GetValue();
    POVMGrid->setGrid(mutInf->getPOVM(k - 1), N, N, POVMRealImag->GetSelection());
    FitColumn();
}

// ---- redraws; setGrid fills only the cells the grid has ----

void myPanel::UpdateCap(wxSpinEvent&) {
    const int m = capKrausSpin->GetValue();
    const int c = capChannelSpin->GetValue();
    capGrid->setGrid(mutInf->getCap(c - 1, m - 1), OutputD(), DSpin->GetValue(),
                     capRealImag->GetSelection());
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
    SearchRequest request;
    std::string fault;
    if (!read_tolerance(toleranceText->GetValue().utf8_string(), request.settings.tolerance,
                        fault)) {
        showMessage(wxString::FromUTF8(fault), "Tarnel", wxOK | wxICON_WARNING, this);
        return;  // nothing started
    }
    CommitCellEdits();
    request.settings.DG_percentage = DGPercentSpin->GetValue();
    request.starts = startsSpin->GetValue();
    request.seed = runOptions.seed;
    request.channel = RequestedChannel();
    request.channel.J = JSpin->GetValue();
    request.channel.K = KSpin->GetValue();
    request.held = HeldForRun();
    // Every start reports here, one at a time (the search serialises the calls); the plot draws
    // one line for each start.
    request.progress =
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
    // Stop, Escape and closing the window set the flag on the window's thread at once; the
    // starts look at it before every evaluation.
    request.stop = [this] { return stopRequested.load(); };
    // A request that cannot be run is refused before anything changes.
    Prepared prepared = prepare(request);
    if (!prepared.ok()) {
        const wxString refusal = wxString::FromUTF8(prepared.refusal->sentence);
        ShowStatus(refusal);
        showMessage(refusal, "Tarnel", wxOK | wxICON_WARNING, this);
        return;
    }
    EnableForRun(true);
    SizeStates(request.channel.J, request.channel.N);
    SizePOVM(request.channel.K, request.channel.output_N());
    const std::string reportFile =
        reportPath(outputFolderText->GetValue(), outputFileText->GetValue());

    ShowStatus("Calculating the maximal mutual information...");
    stopRequested = false;
    iterationPlot->Clear();
    ClearChecks();
    // The result is shown as soon as the starts end; the report is written afterwards, on this
    // thread, and said in the status bar once it is.
    {
        std::lock_guard<std::mutex> lock(shownMutex);
        resultShown = false;
    }
    worker = std::thread([this, search_asked = std::move(*prepared.search), reportFile] {
        SearchResult result = search(search_asked);
        CallAfter([this, result] { ShowResult(result); });
        // The report waits for the result to be shown: on a busy machine its formatting would
        // otherwise take the time the window needs to show it.
        {
            std::unique_lock<std::mutex> lock(shownMutex);
            shownSignal.wait(lock, [this] { return resultShown || closing; });
        }
        write_search_report(result, reportFile);
        CallAfter([this, result] { FinishRun(result); });
    });
}

void myPanel::ShowResult(const SearchResult& result) {
    ShowResultWhole(result);
    std::lock_guard<std::mutex> lock(shownMutex);
    resultShown = true;
    shownSignal.notify_all();
}

void myPanel::ShowResultWhole(const SearchResult& result) {
    if (closing) return;
    iterationPlot->Flush();
    // Nothing is left to stop: Stop and Escape do nothing while the report is written.
    stopRequested = true;
    stopButton->Disable();
    if (result.has_result()) TakeResult(result);

    // The states on the inputs' N, the outcomes on the outputs' N_out.
    const int N = NSpin->GetValue(), N_out = OutputN();
    rhoIndexSpin->SetRange(1, mutInf->getJ());
    rhoGrid->setDimension(N);
    POVMIndexSpin->SetRange(1, mutInf->getK());
    POVMGrid->setDimension(N_out);
    rhoGrid->setGrid(mutInf->getrho(rhoIndexSpin->GetValue() - 1), N, N,
                     rhoRealImag->GetSelection());
    POVMGrid->setGrid(mutInf->getPOVM(POVMIndexSpin->GetValue() - 1), N_out, N_out,
                      POVMRealImag->GetSelection());
    FitColumn();
    // Without a valid point there is no maximum to show.
    MIText->ChangeValue(result.has_result() ? wxString::Format("%f", mutInf->MI) : wxString());
    if (result.has_result() && result.checked())
        ShowChecks(result.measurement_bound, result.holevo_chi, result.capacity_bound,
                   wxString::FromUTF8(result.check));
    ShowStatus(ResultStatus(result));
    if (onResultShown) onResultShown(result);
}

void myPanel::TakeResult(const SearchResult& result) {
    if (OutputD() == DSpin->GetValue()) return take_result(*mutInf, result);
    // take_result fits the Kraus operators to D x D; these are D_out x D. It takes the outcomes
    // at the result's N_out x N_out.
    ComplexMatrix4D operators = std::move(mutInf->Cap);
    take_result(*mutInf, result);
    mutInf->Cap = std::move(operators);
}

ChannelProblem myPanel::RequestedChannel() const {
    if (OutputD() == DSpin->GetValue()) return requested_channel(*mutInf);
    // requested_channel reads D x D operators; these are D_out x D, as the request holds them.
    ChannelProblem channel;
    channel.D = mutInf->D, channel.N = mutInf->N, channel.J = mutInf->J, channel.K = mutInf->K;
    channel.M = mutInf->M, channel.C = mutInf->C;
    channel.D_out = OutputD();
    for (int m = 0; m < channel.M; ++m) channel.kraus.push_back(mutInf->getCap(0, m));
    return channel;
}

wxString myPanel::ResultStatus(const SearchResult& result) const {
    // The sentences about the input (a channel trace preserving only to a few decimals) go
    // with the result.
    wxString message = wxString::FromUTF8(result.message);
    for (const std::string& warning : result.warnings) message += " " + wxString::FromUTF8(warning);
    return message;
}

void myPanel::FinishRun(const SearchResult& result) {
    worker.join();
    running = false;
    if (closing) return;
    EnableForRun(false);
    wxString message = ResultStatus(result);
    if (result.report_written)
        message += " Report written to " + wxString::FromUTF8(result.report_path) + ".";
    ShowStatus(message);
    if (!result.has_result()) showMessage(message, "Tarnel", wxOK | wxICON_WARNING, this);
    if (onRunFinished) onRunFinished(result);
}

void myPanel::OnSave(wxCommandEvent&) {
    wxString folder;
    if (chooseFolder(this, "Choose a directory to save the output file", wxGetHomeDir(), folder))
        outputFolderText->ChangeValue(folder);
}

void myPanel::OnReset(wxCommandEvent&) {
    DSpin->SetValue(2);
    DoutSpin->SetValue(2);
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
    ClearChecks();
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
    std::lock_guard<std::mutex> lock(shownMutex);
    closing = true;
    stopRequested = true;
    shownSignal.notify_all();
}

void myPanel::ApplyChannel(const ChannelFile& channel) {
    // An edit still open in a grid lands before the grids are resized, not afterwards in a cell
    // that may be gone or hold an imported value.
    CommitCellEdits();
    DSpin->SetValue(channel.D);
    ChangeCapDimensionFunction();
    DoutSpin->SetValue(channel.output_D());
    ChangeCapOutputDimensionFunction();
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
    if (channel.rectangular()) {
        // apply_channel_file takes square channels only; the sizes are in place already. As
        // there, a short row leaves the elements it does not name as they were.
        for (ComplexMatrix3D& used : mutInf->Cap)
            for (int m = 0; m < channel.M; ++m) {
                const auto& rows = channel.kraus[m];
                for (int r = 0; r < channel.output_D() && r < static_cast<int>(rows.size()); ++r)
                    for (int col = 0; col < channel.D && col < static_cast<int>(rows[r].size());
                         ++col)
                        used[m][r][col] = rows[r][col];
            }
        rhoDisplayDim = channel.N;
        POVMDisplayDim = OutputN();
    } else {
        apply_channel_file(*mutInf, channel);  // sizes the states and outcomes with channel.N
        rhoDisplayDim = POVMDisplayDim = channel.N;
    }
    capChannelSpin->SetValue(CSpin->GetValue());
    capKrausSpin->SetValue(MSpin->GetValue());
    wxSpinEvent redraw;
    UpdateCap(redraw);
}

// ---- helpers ----

void myPanel::EnableForRun(bool runStarting) {
    running = runStarting;
    // The column itself stays enabled, so that it still scrolls; the plot keeps drawing.
    for (wxWindow* parent : {static_cast<wxWindow*>(inputs), static_cast<wxWindow*>(page)})
        for (wxWindow* child : parent->GetChildren())
            if (child != iterationPlot && child != inputs)
                child->Enable(child == stopButton ? runStarting : !runStarting);
}

void myPanel::Arrange() {
    const wxSize content = inputs->GetSizer()->GetMinSize();
    const int columnWidth = content.x + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, inputs);
    const bool fitsBeside = page->GetClientSize().x >= columnWidth + least_result_width;
    if (fitsBeside != wide) {
        wide = fitsBeside;
        arrangement->SetOrientation(wide ? wxHORIZONTAL : wxVERTICAL);
        resultBox->SetOrientation(wide ? wxVERTICAL : wxHORIZONTAL);
        arrangement->GetItem(inputs)->SetProportion(wide ? 0 : 1);
        arrangement->GetItem(resultBox)->SetProportion(wide ? 1 : 0);
    }
    // Beside the result box the column is as wide as its content; above it, it takes the
    // page's width and scrolls sideways when that is less.
    inputs->SetMinSize(wxSize(wide ? columnWidth : 0, least_column_height));
}

void myPanel::FitColumn() {
    inputs->FitInside();
    inputs->Layout();
    Arrange();
    page->Layout();
}

wxSize myPanel::PreferredSize() const {
    const wxSize content = inputs->GetSizer()->GetMinSize();
    const int columnWidth = content.x + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, inputs);
    // The result box beside the column: its figures and commands above the plot.
    const wxSize results = resultBox->GetItem(std::size_t(0))->GetMinSizeWithBorder();
    const wxSize plot = resultBox->GetItem(std::size_t(1))->GetMinSizeWithBorder();
    int top = 0, other = 0;
    resultBox->GetStaticBox()->GetBordersForSizer(&top, &other);
    const int resultHeight = top + results.y + plot.y + other;
    return notebook->CalcSizeFromPage(
        wxSize(columnWidth + preferred_result_width, std::max(content.y, resultHeight)));
}

wxSize myPanel::LeastSize() const {
    // The result box below a short column: its figures and commands beside the plot.
    const wxSize results = resultBox->GetItem(std::size_t(0))->GetMinSizeWithBorder();
    const wxSize plot = resultBox->GetItem(std::size_t(1))->GetMinSizeWithBorder();
    int top = 0, other = 0;
    resultBox->GetStaticBox()->GetBordersForSizer(&top, &other);
    return notebook->CalcSizeFromPage(
        wxSize(other + results.x + plot.x + other,
               least_column_height + top + std::max(results.y, plot.y) + other));
}

void myPanel::ShowChecks(double measurement_bound, double holevo_quantity, double capacity_bound,
                         const wxString& holds) {
    boundText->ChangeValue(wxString::Format("%f", measurement_bound));
    holevoText->ChangeValue(wxString::Format("%f", holevo_quantity));
    // With every state held nothing is searched that it could bound: a dash.
    capacityText->ChangeValue(std::isnan(capacity_bound) ? wxString::FromUTF8("\xE2\x80\x94")
                                                         : wxString::Format("%f", capacity_bound));
    checkSentence->SetLabel(holds);
    checkSentence->Wrap(least_result_width - 4 * border);
    page->Layout();
}

void myPanel::ClearChecks() {
    const wxString none = wxString::FromUTF8("\xE2\x80\x94");  // a dash: nothing checked yet
    boundText->ChangeValue(none);
    holevoText->ChangeValue(none);
    capacityText->ChangeValue(none);
    checkSentence->SetLabel(wxEmptyString);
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
    EVT_SPINCTRL(ID_SPIN_D_OUT, myPanel::ChangeCapOutputDimension)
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
