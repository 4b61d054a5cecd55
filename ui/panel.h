#pragma once

#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/scrolwin.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "io/held_file.h"
#include "model/mut_inf.h"
#include "optimiser/search.h"
#include "ui/matrix_grid.h"
#include "ui/message_box.h"

class wxFrame;
class IterationPlot;
class wxBoxSizer;
class wxStaticBoxSizer;
struct ChannelFile;

// The whole content of the main window: the settings of a run, the three matrix grids, the
// result and the commands. It owns the program's one problem model.
//
// The five boxes read in order: the settings and the three matrix boxes in a column that
// scrolls when it does not fit, then the result box with the commands and the plot, which stays
// in view: beside the column when the window is wide enough for both, below it otherwise.
class myPanel : public wxPanel {
  public:
    myPanel(wxFrame* parent, int x, int y);
    ~myPanel() override;

    wxPanel* page;             // the notebook's only page: the column and the result box
    wxScrolledWindow* inputs;  // the column of the settings and matrix boxes; parent of their
                               // controls (the result box's controls are the page's)
    wxNotebook* notebook;
    wxButton* calcButton;
    wxButton* saveButton;
    wxRadioBox* capRealImag;  // selection 0 real, 1 imaginary
    wxRadioBox* rhoRealImag;
    wxRadioBox* POVMRealImag;
    wxTextCtrl* MIText;
    wxTextCtrl* toleranceText;
    wxTextCtrl* outputFileText;
    wxTextCtrl* outputFolderText;
    wxStaticText* DLabel;  // D, after D_out: the Kraus operators are D_out x D
    wxStaticText* NLabel;
    wxStaticText* NoutLabel;  // "N_out X N_out": the outputs' and the POVM outcomes' dimension
    wxSpinCtrl* JSpin;
    wxSpinCtrl* KSpin;
    wxSpinCtrl* DSpin;     // D, the dimension of one use's inputs
    wxSpinCtrl* DoutSpin;  // D_out, of one use's outputs; it follows D while the two are equal
    wxSpinCtrl* NSpin;
    wxSpinCtrl* MSpin;
    wxSpinCtrl* CSpin;
    wxSpinCtrl* DGPercentSpin;
    wxSpinCtrl* startsSpin;      // independent starts of a run; 0 chooses them until enough agree
    wxSpinCtrl* capChannelSpin;  // selectors count from 1, the model from 0
    wxSpinCtrl* capKrausSpin;
    wxSpinCtrl* rhoIndexSpin;
    wxSpinCtrl* POVMIndexSpin;
    matrixGrid* capGrid;
    matrixGrid* rhoGrid;
    matrixGrid* POVMGrid;
    std::unique_ptr<MutInf> mutInf;  // touched only by the window's thread, or by the run
                                     // while one is in progress
    wxButton* stopButton;            // enabled only while a run is in progress
    IterationPlot* iterationPlot;    // the mutual information of the latest run per iteration
    // The checks of a result, beside it: the bound for the measurement found, the Holevo
    // quantity of the ensemble and the capacity bound at its average output (all bits), and one
    // sentence of what holds. Empty ("-") until a run reports them.
    wxTextCtrl* boundText;
    wxTextCtrl* holevoText;
    wxTextCtrl* capacityText;
    wxStaticText* checkSentence;
    // Shows the checks of the result on display; ClearChecks empties them (a new run, Reset).
    void ShowChecks(double measurement_bound, double holevo_quantity, double capacity_bound,
                    const wxString& holds);
    void ClearChecks();

    // The panel's size with every box in view, the result box beside the column at the width
    // it prefers: what the window asks for when it opens.
    wxSize PreferredSize() const;
    // The least size at which the result box, below a short column, is still whole.
    wxSize LeastSize() const;
    // True while the result box stands beside the column rather than below it.
    bool IsWide() const { return wide; }

    // Sizes with which the state and POVM grids are redrawn: the N (N_out) the model's states
    // (outcomes) were last sized with.
    int rhoDisplayDim = 0;
    int POVMDisplayDim = 0;

    // The seed of every run (the clock seeds a run when none is set), and an observer called on
    // the run's thread before the panel's own (false ends the run, as Stop does).
    struct RunHooks {
        std::optional<int> seed;
        RunObserver observer;
    };
    RunHooks runOptions;
    // Called on the window's thread once the result of a run is shown, before its report is
    // written; and once the run has ended whole, its report written or refused.
    std::function<void(const SearchResult&)> onResultShown;
    std::function<void(const SearchResult&)> onRunFinished;
    MessageBoxFunction showMessage = modalMessageBox();
    FolderChooserFunction chooseFolder = modalFolderChooser();

    // Size changes; each reads the spin controls and radio boxes afresh.
    void ChangerhoNumber(wxSpinEvent& event);
    void ChangePOVMNumber(wxSpinEvent& event);
    void ChangeCapNumber(wxSpinEvent& event);
    void ChangeCapDimension(wxSpinEvent& event);
    void ChangeCapOutputDimension(wxSpinEvent& event);
    void ChangerhoDimension(wxSpinEvent& event);
    void ChangePOVMDimension(wxSpinEvent& event);
    void ChangeCapNumberFunction();
    void ChangeCapDimensionFunction();
    void ChangeCapOutputDimensionFunction();
    void ChangerhoNumberFunction();
    void ChangePOVMNumberFunction();
    void ChangerhoDimensionFunction();
    void ChangePOVMDimensionFunction();

    // Redraws of one grid after its selector moved.
    void UpdateCap(wxSpinEvent& event);
    void Updaterho(wxSpinEvent& event);
    void UpdatePOVM(wxSpinEvent& event);

    void OnCapCellValueChanged(wxGridEvent& event);
    void OnrhoCellValueChanged(wxGridEvent& event);
    void OnPOVMCellValueChanged(wxGridEvent& event);

    void OnCalc(wxCommandEvent& event);
    void OnSave(wxCommandEvent& event);
    void OnReset(wxCommandEvent& event);
    void OnStop(wxCommandEvent& event);

    // D_out, and N_out = D_out^C for a channel between spaces of different dimension, N for a
    // square one: the shape of the Kraus operators' rows and of the POVM outcomes.
    int OutputD() const;
    int OutputN() const;

    // Puts a whole channel (sizes and Kraus operators) into the controls, the grids and the
    // model, the way the size controls would, and shows the last operator of the last channel.
    // The spin controls are set without running their handlers; the size operations run in the
    // order D, D_out, N, C and M, J, K. A channel between spaces of different dimension keeps
    // its Kraus operators D_out x D.
    void ApplyChannel(const ChannelFile& channel);

    // States and POVM outcomes imported to be held (File > Import states... / Import POVM...);
    // the next run holds each side whose flag is set and searches only the other.
    HeldMatrices imported;
    bool holdStates = false;
    bool holdPOVM = false;
    // Puts imported states or outcomes into `imported`, sets J or K to their count, shows the
    // first of them in its grid and holds them.
    void ApplyHeldStates(const ComplexMatrix3D& states, const HeldTolerances& tolerances);
    void ApplyHeldPOVM(const ComplexMatrix3D& outcomes, const HeldTolerances& tolerances);
    // What the next run holds.
    HeldMatrices HeldForRun() const;

    bool IsRunning() const { return running; }
    // Ends a run in progress at its best point so far; its result is then shown as usual.
    void StopRun();
    // Ends a run in progress because the window closes: nothing more is shown.
    void AbandonRun();

  private:
    // Puts the result box beside the column or below it, whichever the page's width allows,
    // and refits the column to its content.
    void Arrange();
    // Lays the column out afresh after its content changed size (a grid's dimension), then
    // arranges the page.
    void FitColumn();
    // The model's states (outcomes) resized to J (K) of N x N, and the grid's redraw size N.
    void SizeStates(int J, int N);
    void SizePOVM(int K, int N);
    // The model's Kraus operators resized to C x M of D_out x D, entries inside both the old
    // and the new shape kept (UpdateCapDimension alone makes them D x D).
    void SizeCap();
    // The Kraus grid at D_out x D showing the chosen operator, N_out shown, and the outcomes
    // resized when N_out changed.
    void ShowCapShape();
    // The channel of the next run: the model's sizes and first channel's Kraus operators.
    ChannelProblem RequestedChannel() const;
    // take_result, the Kraus operators of a channel between spaces of different dimension kept
    // D_out x D.
    void TakeResult(const SearchResult& result);
    // The result in the grids, the result box and the status bar, as soon as the starts end.
    void ShowResult(const SearchResult& result);
    void ShowResultWhole(const SearchResult& result);
    // After the report: the panel enabled again and the status bar saying where it went.
    void FinishRun(const SearchResult& result);
    wxString ResultStatus(const SearchResult& result) const;
    void EnableForRun(bool running);
    void ShowStatus(const wxString& text);
    void CommitCellEdits();

    wxBoxSizer* arrangement;  // the page's sizer: the column, then the result box
    wxStaticBoxSizer* resultBox;
    bool wide = false;
    bool running = false;
    bool closing = false;  // written under shownMutex
    // The worker writes the report once the window has shown the result, or is closing.
    std::mutex shownMutex;
    std::condition_variable shownSignal;
    bool resultShown = false;
    std::atomic<bool> stopRequested{false};
    std::thread worker;  // the run in progress and then its report; joined on the window's thread

    wxDECLARE_EVENT_TABLE();
};

// The report folder a fresh panel shows: the user's home folder, shown as "~" (a folder
// written "~" or "~/..." is read in the home folder).
wxString defaultReportFolder();
