#pragma once

#include <wx/frame.h>

#include <string>

#include "ui/message_box.h"

class myPanel;

// The main window: menus, status bar and the settings panel, its only child.
class myFrame : public wxFrame {
  public:
    myFrame(const wxString& title, const wxPoint& pos, const wxSize& size);

    void OnImport(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    int extractParameter(std::string& line);
    void extractCapElement(std::string& line, int c, int m, int& D);

    myPanel* panel;  // owned by the window tree
    MessageBoxFunction showMessage = modalMessageBox();

  private:
    void OnCalcCommand(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);

    wxDECLARE_EVENT_TABLE();
};

// The text of the About box.
wxString aboutText();
