// File > Import states... and Import POVM...: states or POVM outcomes read from a file into the
// panel and held in the next run, which then searches only the other side.
#include <wx/utils.h>

#include "ui/frame.h"
#include "ui/ids.h"
#include "ui/panel.h"

namespace {

const char* const held_filters =
    "TXT files (*.txt)|*.txt|Data files (*.dat)|*.dat|All files (*.*)|*.*";

// The leading n x n blocks of `matrices` into the store.
void copyInto(ComplexMatrix3D& store, const ComplexMatrix3D& matrices, int n) {
    // Precondition: the store has a slot for every matrix in `matrices`, and each matrix and slot
    // is at least n x n. Entries outside the leading n x n block of a slot keep their values.
    for (std::size_t i = 0; i < matrices.size(); ++i)
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) store[i][r][c] = matrices[i][r][c];
}

}  // namespace

// Both import items share this handler, and the item's id picks states or outcomes. A cancelled
// chooser changes nothing.
void myFrame::OnImportHeld(wxCommandEvent& event) {
    if (panel->IsRunning()) return;
    const bool states = event.GetId() == ID_MENU_IMPORT_STATES;
    wxString path;
    if (!chooseFile(this,
                    states ? "Choose a file of input states to hold"
                           : "Choose a file of POVM outcomes to hold",
                    wxGetHomeDir(), held_filters, path))
        return;
    ImportHeldFile(path, states ? MatrixListKind::states : MatrixListKind::outcomes);
}

bool myFrame::ImportHeldFile(const wxString& path, MatrixListKind kind) {
    if (panel->IsRunning()) return false;
    // The name in messages and on the status bar is the text after the last '/', or the whole path
    // when there is no '/'.
    const wxString name = path.AfterLast('/');
    const bool states = kind == MatrixListKind::states;
    // States live on the inputs' N, outcomes on the outputs' N_out.
    const HeldFileRead read = read_held_file(path.utf8_string(), kind,
                                             states ? panel->NSpin->GetValue() : panel->OutputN());
    if (!read.ok) {
        // When the reader's error already names the path, the file's name is not put in front of
        // it a second time.
        showMessage((read.names_path ? wxString() : name + ": ") + wxString::FromUTF8(read.error),
                    "Tarnel", wxOK | wxICON_ERROR, this);
        return false;
    }
    if (states)
        panel->ApplyHeldStates(read.matrices, read.tolerances);
    else
        panel->ApplyHeldPOVM(read.matrices, read.tolerances);
    // For example, three states from s.txt show "s.txt: 3 states held in the next run, which
    // searches the POVM only."
    SetStatusText(wxString::Format("%s: %d %s held in the next run, which searches the %s only.",
                                   name, static_cast<int>(read.matrices.size()),
                                   states ? "states" : "POVM outcomes",
                                   states ? "POVM" : "states and priors"),
                  0);
    return true;
}

// Both operands of the conditional are bool members, so it is an lvalue and picks the flag to set.
// The imported matrices stay, so checking the item again holds them again.
void myFrame::OnHold(wxCommandEvent& event) {
    if (panel->IsRunning()) return;
    (event.GetId() == ID_MENU_HOLD_STATES ? panel->holdStates : panel->holdPOVM) =
        event.IsChecked();
}

// A hold item is enabled only once its kind has been imported and no run is in progress. Its check
// mark mirrors the panel's flag.
void myFrame::OnUpdateHold(wxUpdateUIEvent& event) {
    const bool states = event.GetId() == ID_MENU_HOLD_STATES;
    const bool imported =
        states ? panel->imported.states.has_value() : panel->imported.outcomes.has_value();
    event.Enable(imported && !panel->IsRunning());
    event.Check(states ? panel->holdStates : panel->holdPOVM);
}

// The J spin takes the number of states, and ChangerhoNumberFunction runs for that count, before
// the states are copied into the model.
void myPanel::ApplyHeldStates(const ComplexMatrix3D& states, const HeldTolerances& tolerances) {
    CommitCellEdits();
    imported.states = states;
    imported.states_tolerances = tolerances;
    holdStates = true;
    JSpin->SetValue(static_cast<int>(states.size()));
    ChangerhoNumberFunction();
    // Only the leading N x N block of each state is copied. The file was read at the N spin's
    // value.
    copyInto(mutInf->rho, states, mutInf->N);
    // Back to the first state: Updaterho, called with a blank spin event, redraws the grid for it.
    rhoIndexSpin->SetValue(1);
    wxSpinEvent redraw;
    Updaterho(redraw);
}

void myPanel::ApplyHeldPOVM(const ComplexMatrix3D& outcomes, const HeldTolerances& tolerances) {
    CommitCellEdits();
    imported.outcomes = outcomes;
    imported.outcomes_tolerances = tolerances;
    holdPOVM = true;
    KSpin->SetValue(static_cast<int>(outcomes.size()));
    ChangePOVMNumberFunction();
    // Outcomes are copied at POVMDisplayDim, while the file was read at OutputN().
    copyInto(mutInf->POVM, outcomes, POVMDisplayDim);
    POVMIndexSpin->SetValue(1);
    wxSpinEvent redraw;
    UpdatePOVM(redraw);
}

// A side enters the run only while its hold flag is set. Otherwise that side of HeldMatrices stays
// default-constructed, even when matrices were imported for it.
HeldMatrices myPanel::HeldForRun() const {
    HeldMatrices held;
    if (holdStates) {
        held.states = imported.states;
        held.states_tolerances = imported.states_tolerances;
    }
    if (holdPOVM) {
        held.outcomes = imported.outcomes;
        held.outcomes_tolerances = imported.outcomes_tolerances;
    }
    return held;
}
