// File > New from a standard channel: the dialog, and the frame's command that applies its
// channel to the panel as an import does.
#include "ui/standard_channel_dialog.h"

#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/sizer.h>

#include <cmath>
#include <utility>

#include "io/standard_channels.h"
#include "model/mut_inf.h"
#include "ui/frame.h"
#include "ui/panel.h"

namespace {

// Gap in pixels around every cell of the grid and around the grid and button row.
constexpr int border = 5;

// FromCDouble writes the number the C locale's way, so a default shows a dot as its decimal point
// whatever the user's locale, the form SpecText passes on to the parser.
wxString number(double x) {
    return wxString::FromCDouble(x);
}

}  // namespace

StandardChannelDialog::StandardChannelDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "New from a standard channel") {
    // Each row holds three cells (a label, its control, a note); only the note column takes extra
    // width.
    auto* grid = new wxFlexGridSizer(3, 0, 0);
    grid->AddGrowableCol(2);
    // Every cell gets the border on all sides; cells are centred vertically unless a caller passes
    // its own flags, as the labels do to add right alignment.
    const auto add = [&](wxWindow* control, int flags = wxALIGN_CENTER_VERTICAL) {
        grid->Add(control, 0, flags | wxALL, border);
    };

    wxArrayString names;
    // The choice lists the library's channels in its own order; the constructor shows the first of
    // them.
    for (const StandardChannel& channel : standard_channels()) names.Add(channel.name);
    add(new wxStaticText(this, wxID_ANY, "Channel"), wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    nameChoice = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, names);
    add(nameChoice, wxEXPAND);
    summaryText = new wxStaticText(this, wxID_ANY, wxEmptyString);
    add(summaryText);
    add(new wxStaticText(this, wxID_ANY, "Dimensions"), wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    dimensionsText = new wxStaticText(this, wxID_ANY, wxEmptyString);
    add(dimensionsText);
    add(new wxStaticText(this, wxID_ANY, "of one use, input to output"));
    // All parameter_rows rows are built once; SelectChannel hides those the chosen channel does
    // not use.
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
    add(new wxStaticText(this, wxID_ANY, "J = N = D^C, K = D_out^C"));
    // An empty cell, so the checkbox lands in the control column.
    add(new wxStaticText(this, wxID_ANY, wxEmptyString));
    complementCheck = new wxCheckBox(this, wxID_ANY, "Complement");
    add(complementCheck);
    add(new wxStaticText(this, wxID_ANY, "the channel to the environment, D to M"));

    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(grid, 1, wxEXPAND | wxALL, border);
    content->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, border);
    SetSizer(content);

    nameChoice->Bind(wxEVT_CHOICE, &StandardChannelDialog::OnChannelChosen, this);
    SelectChannel(names[0]);
}

// An unknown name returns false with every control left as it was.
bool StandardChannelDialog::SelectChannel(const wxString& name) {
    const StandardChannel* channel = find_standard_channel(name.utf8_string());
    if (!channel) return false;
    nameChoice->SetStringSelection(name);
    summaryText->SetLabel(wxString::FromUTF8(channel->summary));
    dimensionsText->SetLabel(wxString::FromUTF8(channel->dimensions));
    for (int i = 0; i < parameter_rows; ++i) {
        // Row i is used when the channel has more than i parameters: a channel with one parameter
        // shows row 0 and hides row 1.
        const bool used = i < static_cast<int>(channel->parameters.size());
        parameterLabels[i]->Show(used);
        parameterTexts[i]->Show(used);
        parameterMeanings[i]->Show(used);
        if (!used) continue;
        const StandardParameter& parameter = channel->parameters[i];
        parameterLabels[i]->SetLabel(wxString::FromUTF8(parameter.name));
        // ChangeValue, unlike SetValue, sends no text event. Optional parameters show their
        // default; required ones start blank, so OK fails until they are filled.
        parameterTexts[i]->ChangeValue(parameter.optional ? number(parameter.default_value)
                                                          : wxString());
        parameterMeanings[i]->SetLabel(wxString::FromUTF8(parameter.meaning) + ", " +
                                       wxString::FromUTF8(range_text(parameter)));
    }
    // Labels change length with the channel, so the dialog is laid out and resized afresh.
    Layout();
    Fit();
    return true;
}

// Builds "name:value:value" from the chosen name and the text of each used parameter, trimmed on
// both sides: "depolarising" with " 0.2 " gives "depolarising:0.2". A name the library does not
// know yields the name alone.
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
    if (!complementCheck->GetValue()) return true;
    ChannelFile complement = complementary_channel(channel);
    // Its outcomes live on M^C, which may exceed what a run holds even where N does not.
    long long outputs = 1;
    // The product stops growing as soon as it passes MutInf::capacity, so it never overflows: a
    // factor is only multiplied in while the product is still at most capacity.
    for (int c = 0; c < complement.C && outputs <= MutInf::capacity; ++c)
        outputs *= complement.output_D();
    if (outputs > MutInf::capacity) {
        // The error is a lower-case clause; TransferDataFromWindow capitalises it and adds the
        // full stop.
        error = "the complement of " + spec.name +
                " has outputs of dimension M^C = " + std::to_string(complement.output_D()) + "^" +
                std::to_string(complement.C) + ", more than " + std::to_string(MutInf::capacity);
        return false;
    }
    channel = std::move(complement);
    return true;
}

wxString StandardChannelDialog::ChannelTitle() const {
    StandardChannelSpec spec;
    std::string error;
    // The parsed spec is written back as the library formats it; text that does not parse is shown
    // as typed.
    const std::string text = parse_standard_channel_spec(SpecText(), spec, error)
                                 ? standard_channel_spec_text(spec)
                                 : SpecText();
    const int uses = usesSpin->GetValue();
    // One use reads ", 1 use", three read ", 3 uses"; a ticked Complement puts "complement of "
    // before the spec.
    return (complementCheck->GetValue() ? "complement of " : "") + wxString::FromUTF8(text) +
           wxString::Format(uses == 1 ? ", %d use" : ", %d uses", uses);
}

bool StandardChannelDialog::TransferDataFromWindow() {
    ChannelFile channel;
    std::string error;
    // The channel is built here only to test it; returning false keeps the dialog open, and the
    // chooser builds it again after ShowModal.
    if (MakeChannel(channel, error)) return wxDialog::TransferDataFromWindow();
    std::string sentence = error + ".";
    // The appended "." makes sentence nonempty, so its first character exists even when error is
    // empty.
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
        // Cancel, or a channel that cannot be made, returns false and leaves the title untouched.
        if (dialog.ShowModal() != wxID_OK) return false;
        std::string error;
        if (!dialog.MakeChannel(channel, error)) return false;
        title = dialog.ChannelTitle();
        return true;
    };
}

void myFrame::OnStandardChannel(wxCommandEvent&) {
    // Nothing happens while a run is in progress.
    if (panel->IsRunning()) return;  // the run owns the model until it ends
    ChannelFile channel;
    wxString title;
    if (!chooseStandardChannel(this, channel, title)) return;
    panel->ApplyChannel(channel);
    // The first tab takes the channel's title, such as "depolarising:0.2, 2 uses".
    panel->notebook->SetPageText(0, title);
}
