// File > New from a standard channel: the dialog, and the frame's command that applies its
// channel to the panel as an import does.
#include "ui/standard_channel_dialog.h"

#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/sizer.h>

#include <cmath>

#include "io/standard_channels.h"
#include "model/mut_inf.h"
#include "ui/frame.h"
#include "ui/panel.h"

namespace {

constexpr int border = 5;

wxString number(double x) {
    return wxString::FromCDouble(x);
}

}  // namespace

StandardChannelDialog::StandardChannelDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "New from a standard channel") {
    auto* grid = new wxFlexGridSizer(3, 0, 0);
    grid->AddGrowableCol(2);
    const auto add = [&](wxWindow* control, int flags = wxALIGN_CENTER_VERTICAL) {
        grid->Add(control, 0, flags | wxALL, border);
    };

    wxArrayString names;
    for (const StandardChannel& channel : standard_channels()) names.Add(channel.name);
    add(new wxStaticText(this, wxID_ANY, "Channel"), wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    nameChoice = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, names);
    add(nameChoice, wxEXPAND);
    summaryText = new wxStaticText(this, wxID_ANY, wxEmptyString);
    add(summaryText);
    for (int i = 0; i < parameter_rows; ++i) {
        parameterLabels[i] = new wxStaticText(this, wxID_ANY, wxEmptyString);
        add(parameterLabels[i], wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
        parameterTexts[i] = new wxTextCtrl(this, wxID_ANY);
        add(parameterTexts[i], wxEXPAND);
        parameterMeanings[i] = new wxStaticText(this, wxID_ANY, wxEmptyString);
        add(parameterMeanings[i]);
    }
    add(new wxStaticText(this, wxID_ANY, "Uses C"), wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    usesSpin = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxSP_ARROW_KEYS, 1, MutInf::capacity, 1);
    add(usesSpin, wxEXPAND);
    add(new wxStaticText(this, wxID_ANY, "J = K = N = D^C"));

    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(grid, 1, wxEXPAND | wxALL, border);
    content->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, border);
    SetSizer(content);

    nameChoice->Bind(wxEVT_CHOICE, &StandardChannelDialog::OnChannelChosen, this);
    SelectChannel(names[0]);
}

bool StandardChannelDialog::SelectChannel(const wxString& name) {
    const StandardChannel* channel = find_standard_channel(name.utf8_string());
    if (!channel) return false;
    nameChoice->SetStringSelection(name);
    summaryText->SetLabel(wxString::FromUTF8(channel->summary));
    for (int i = 0; i < parameter_rows; ++i) {
        const bool used = i < static_cast<int>(channel->parameters.size());
        parameterLabels[i]->Show(used);
        parameterTexts[i]->Show(used);
        parameterMeanings[i]->Show(used);
        if (!used) continue;
        const StandardParameter& parameter = channel->parameters[i];
        parameterLabels[i]->SetLabel(wxString::FromUTF8(parameter.name));
        parameterTexts[i]->ChangeValue(parameter.optional ? number(parameter.default_value)
                                                          : wxString());
        parameterMeanings[i]->SetLabel(wxString::FromUTF8(parameter.meaning) + ", " +
                                       wxString::FromUTF8(range_text(parameter)));
    }
    Layout();
    Fit();
    return true;
}

std::string StandardChannelDialog::SpecText() const {
    std::string text = nameChoice->GetStringSelection().utf8_string();
    const StandardChannel* channel = find_standard_channel(text);
    const int count = channel ? static_cast<int>(channel->parameters.size()) : 0;
    for (int i = 0; i < count; ++i) {
        wxString value = parameterTexts[i]->GetValue();
        value.Trim(true).Trim(false);
        text += ":" + value.utf8_string();
    }
    return text;
}

bool StandardChannelDialog::MakeChannel(ChannelFile& channel, std::string& error) const {
    StandardChannelSpec spec;
    if (!parse_standard_channel_spec(SpecText(), spec, error) ||
        !make_standard_channel(spec, usesSpin->GetValue(), 0, 0, channel, error))
        return false;
    if (!channel.rectangular()) return true;
    // The window holds square channels only: its grids and model are D x D.
    error = spec.name + " maps dimension " + std::to_string(channel.D) + " to " +
            std::to_string(channel.output_D()) +
            "; the window runs square channels only, tarnel-cli and the Python module run it";
    return false;
}

wxString StandardChannelDialog::ChannelTitle() const {
    StandardChannelSpec spec;
    std::string error;
    const std::string text = parse_standard_channel_spec(SpecText(), spec, error)
                                 ? standard_channel_spec_text(spec)
                                 : SpecText();
    const int uses = usesSpin->GetValue();
    return wxString::FromUTF8(text) + wxString::Format(uses == 1 ? ", %d use" : ", %d uses", uses);
}

bool StandardChannelDialog::TransferDataFromWindow() {
    ChannelFile channel;
    std::string error;
    if (MakeChannel(channel, error)) return wxDialog::TransferDataFromWindow();
    std::string sentence = error + ".";
    sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
    showMessage(wxString::FromUTF8(sentence), "Tarnel", wxOK | wxICON_ERROR, this);
    return false;
}

void StandardChannelDialog::OnChannelChosen(wxCommandEvent&) {
    SelectChannel(nameChoice->GetStringSelection());
}

StandardChannelChooserFunction modalStandardChannelChooser() {
    return [](wxWindow* parent, ChannelFile& channel, wxString& title) {
        StandardChannelDialog dialog(parent);
        if (dialog.ShowModal() != wxID_OK) return false;
        std::string error;
        if (!dialog.MakeChannel(channel, error)) return false;
        title = dialog.ChannelTitle();
        return true;
    };
}

void myFrame::OnStandardChannel(wxCommandEvent&) {
    if (panel->IsRunning()) return;  // the run owns the model until it ends
    ChannelFile channel;
    wxString title;
    if (!chooseStandardChannel(this, channel, title)) return;
    panel->ApplyChannel(channel);
    panel->notebook->SetPageText(0, title);
}
