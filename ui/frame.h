#pragma once

#include <wx/frame.h>

#include <functional>
#include <string>

#include "io/matrix_list_file.h"
#include "ui/message_box.h"
#include "ui/standard_channel_dialog.h"

class myPanel;

// Asks the user for a file to open, starting in the folder `start` and offering `filters` (a
// wildcard list, the first one selected); true and the path in `chosen` when the user confirms.
// Tests replace it as they replace the message box.
using FileChooserFunction =
    std::function<bool(wxWindow* parent, const wxString& message, const wxString& start,
                       const wxString& filters, wxString& chosen)>;

FileChooserFunction modalFileChooser();

// The main window: menus, status bar and the settings panel, its only child.
class myFrame : public wxFrame {
  public:
    myFrame(const wxString& title, const wxPoint& pos, const wxSize& size);

    void OnImport(wxCommandEvent& event);
    // Puts the standard channel the user chooses into the panel as an import does, its name
    // and parameters on the notebook's tab (ui/standard_channel_dialog.cpp).
    void OnStandardChannel(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);

    // Imports the channel file at `path` into the panel: the six sizes, the Kraus operators of
    // every channel, and the file's name on the notebook's tab. The whole file is read and
    // checked first; a file that cannot be read or is refused changes nothing and is explained
    // in one message box. Nothing happens while a run is in progress. True when imported.
    bool ImportFile(const wxString& path);

    // File > Import states... and Import POVM...: reads a file of states (rho1={{...}}, ...) or
    // POVM outcomes (Pi1={{...}}, ...) of the panel's dimension N, or a run report, checks them
    // and puts them into the panel to be held in the next run (the hold items of the File menu
    // can release them). A refused file changes nothing and is explained in one message box.
    // True when imported.
    bool ImportHeldFile(const wxString& path, MatrixListKind kind);
    void OnImportHeld(wxCommandEvent& event);
    void OnHold(wxCommandEvent& event);

    // The size on a size line (the whole number after the first "=", or the whole line); 0,
    // which is no size, when the line holds no whole number.
    int extractParameter(std::string& line);
    // Reads one Kraus-operator line of dimension D into operator m of channel c (both counted
    // from 1), both parts of every element the line names, points the selectors at it and shows
    // it in the Kraus-operator grid. Elements a shorter row leaves out keep their values. False,
    // with nothing changed, when the line is refused, D is not the model's Kraus dimension, c or
    // m lies outside the selectors' ranges, or a run is in progress.
    bool extractCapElement(std::string& line, int c, int m, int& D);

    myPanel* panel;  // owned by the window tree
    MessageBoxFunction showMessage = modalMessageBox();
    FileChooserFunction chooseFile = modalFileChooser();
    StandardChannelChooserFunction chooseStandardChannel = modalStandardChannelChooser();

  private:
    void OnUpdateImport(wxUpdateUIEvent& event);
    void OnUpdateHold(wxUpdateUIEvent& event);
    void OnCalcCommand(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);

    wxDECLARE_EVENT_TABLE();
};

// The text of the About box.
wxString aboutText();
