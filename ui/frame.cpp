#include "ui/frame.h"

#include <wx/display.h>
#include <wx/menu.h>

#include "ui/ids.h"
#include "ui/panel.h"
#include "ui/tarnel.xpm"

wxString aboutText() {
    return "Belvarin(Tarnel) Version 1.0, a program that can calculate the maximum accessible "
           "information and the corresponding optimal statistical operators as well as POVMs "
           "given a certain quantum channel.\nTarnel developers";
}

myFrame::myFrame(const wxString& title, const wxPoint& pos, const wxSize& size)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, wxDEFAULT_FRAME_STYLE) {
    SetIcon(wxIcon(tarnel_xpm));

    auto* fileMenu = new wxMenu;
    fileMenu->Append(ID_MENU_IMPORT, "&Import\tCtrl+I", "Import Channels");
    fileMenu->Append(ID_MENU_STANDARD_CHANNEL, "&New from a standard channel...\tCtrl+N",
                     "Set the sizes and Kraus operators of a standard channel");
    fileMenu->Append(ID_MENU_IMPORT_STATES, "Import &states...", "Import input states to hold");
    fileMenu->Append(ID_MENU_IMPORT_POVM, "Import &POVM...", "Import POVM outcomes to hold");
    fileMenu->AppendCheckItem(ID_MENU_HOLD_STATES, "&Hold imported states",
                              "Hold the imported states: the run searches the POVM only");
    fileMenu->AppendCheckItem(ID_MENU_HOLD_POVM, "H&old imported POVM",
                              "Hold the imported POVM outcomes: the run searches the states only");
    fileMenu->AppendSeparator();
    fileMenu->Append(wxID_EXIT, "&Exit\tAlt+F4", "Quit");
    auto* calcMenu = new wxMenu;
    // F5, because Ctrl+C in a text field copies text; Ctrl+C elsewhere still calculates.
    wxMenuItem* calcItem =
        calcMenu->Append(ID_MENU_CALC, "&Calculate\tF5", "Calculate Mutual Information");
    calcItem->AddExtraAccel(wxAcceleratorEntry(wxACCEL_CTRL, 'C', ID_MENU_CALC));
    auto* aboutMenu = new wxMenu;
    aboutMenu->Append(wxID_ABOUT, "&About", "About Tarnel");
    auto* menuBar = new wxMenuBar;
    menuBar->Append(fileMenu, "&File");
    menuBar->Append(calcMenu, "&Calc");
    menuBar->Append(aboutMenu, "&About");
    SetMenuBar(menuBar);

    CreateStatusBar(2);
    // Field 0 carries the sentences of a run; give it most of the width.
    const int widths[] = {-4, -1};
    SetStatusWidths(2, widths);
    SetStatusText("Ready", 0);

    panel = new myPanel(this, 0, 0);
    // The window opens as large as its content wants, every box in view, but no larger than
    // the screen's free area, centred on it; a smaller window scrolls the settings and grids
    // while the result box stays in view. It may be made smaller, down to where the result box
    // is still whole.
    const int shownOn = wxDisplay::GetFromWindow(this);
    const wxRect area = wxDisplay(shownOn == wxNOT_FOUND ? 0u : unsigned(shownOn)).GetClientArea();
    wxSize opening = ClientToWindowSize(panel->PreferredSize());
    opening.DecTo(area.GetSize());
    wxSize least = ClientToWindowSize(panel->LeastSize());
    least.DecTo(area.GetSize());
    SetMinSize(least);
    SetSize(wxRect(area.GetPosition() + (area.GetSize() - opening) / 2, opening));
    // Lay the panel out at the window's size now, so that nothing is first shown squeezed into
    // the default size.
    Layout();
}

void myFrame::OnQuit(wxCommandEvent&) {
    Close(true);
}

void myFrame::OnAbout(wxCommandEvent&) {
    showMessage(aboutText(), "About Tarnel", wxOK | wxICON_INFORMATION, nullptr);
}

void myFrame::OnCalcCommand(wxCommandEvent& event) {
    panel->ProcessWindowEventLocally(event);
}

void myFrame::OnCharHook(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE && panel->IsRunning()) {
        panel->StopRun();
        return;
    }
    event.Skip();
}

void myFrame::OnClose(wxCloseEvent& event) {
    // A run in progress ends at its best point; the panel waits for it when it is destroyed.
    panel->AbandonRun();
    event.Skip();
}

// The event table stays as written (clang-format is off to the end of the file).
// clang-format off
wxBEGIN_EVENT_TABLE(myFrame, wxFrame)
    EVT_MENU(ID_MENU_IMPORT, myFrame::OnImport)
    EVT_UPDATE_UI(ID_MENU_IMPORT, myFrame::OnUpdateImport)
    EVT_MENU(ID_MENU_STANDARD_CHANNEL, myFrame::OnStandardChannel)
    EVT_UPDATE_UI(ID_MENU_STANDARD_CHANNEL, myFrame::OnUpdateImport)
    EVT_MENU(ID_MENU_IMPORT_STATES, myFrame::OnImportHeld)
    EVT_MENU(ID_MENU_IMPORT_POVM, myFrame::OnImportHeld)
    EVT_UPDATE_UI(ID_MENU_IMPORT_STATES, myFrame::OnUpdateImport)
    EVT_UPDATE_UI(ID_MENU_IMPORT_POVM, myFrame::OnUpdateImport)
    EVT_MENU(ID_MENU_HOLD_STATES, myFrame::OnHold)
    EVT_MENU(ID_MENU_HOLD_POVM, myFrame::OnHold)
    EVT_UPDATE_UI(ID_MENU_HOLD_STATES, myFrame::OnUpdateHold)
    EVT_UPDATE_UI(ID_MENU_HOLD_POVM, myFrame::OnUpdateHold)
    EVT_MENU(wxID_EXIT, myFrame::OnQuit)
    EVT_MENU(wxID_ABOUT, myFrame::OnAbout)
    // Calculate is the panel's command; the menu's events arrive here and are passed on.
    EVT_MENU(ID_MENU_CALC, myFrame::OnCalcCommand)
    EVT_CHAR_HOOK(myFrame::OnCharHook)
    EVT_CLOSE(myFrame::OnClose)
wxEND_EVENT_TABLE()
