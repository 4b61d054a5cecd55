#pragma once

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <functional>
#include <string>

#include "io/channel_file.h"
#include "ui/message_box.h"

// File > New from a standard channel: the channel's name, its parameters and the number of
// uses. OK is accepted only when the channel can be made; otherwise one message says why and
// the dialog stays open.
class StandardChannelDialog : public wxDialog {
  public:
    explicit StandardChannelDialog(wxWindow* parent);

    // Chooses the channel by name and shows its parameters with their defaults (blank where
    // there is none). False for a name the library does not know.
    bool SelectChannel(const wxString& name);

    // The channel the controls describe, or its complement when that box is ticked, sized as a
    // run needs it (J = N = D^C, K = N_out = D_out^C). False with one sentence in error when
    // it cannot be made.
    bool MakeChannel(ChannelFile& channel, std::string& error) const;
    // "depolarising:0.2, 2 uses" ("complement of ..."): the tab's name for the channel the
    // controls describe.
    wxString ChannelTitle() const;

    bool TransferDataFromWindow() override;

    wxChoice* nameChoice;
    wxStaticText* summaryText;
    wxStaticText* dimensionsText;             // one use's input and output dimensions: "d to d + 1"
    static constexpr int parameter_rows = 2;  // the most parameters a standard channel has
    wxStaticText* parameterLabels[parameter_rows];
    wxTextCtrl* parameterTexts[parameter_rows];
    wxStaticText* parameterMeanings[parameter_rows];
    wxSpinCtrl* usesSpin;
    wxCheckBox* complementCheck;  // the complementary channel, whose outputs are the environment
    MessageBoxFunction showMessage = modalMessageBox();

  private:
    void OnChannelChosen(wxCommandEvent& event);
    std::string SpecText() const;
};

// Asks the user for a standard channel; true with the channel and its title when confirmed.
// Windows hold one so that tests can answer in place of the user.
using StandardChannelChooserFunction =
    std::function<bool(wxWindow* parent, ChannelFile& channel, wxString& title)>;

StandardChannelChooserFunction modalStandardChannelChooser();
