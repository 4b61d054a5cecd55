// The Import command: a channel file's sizes and Kraus operators into the panel and the model.
#include <wx/filedlg.h>
#include <wx/notebook.h>
#include <wx/utils.h>

#include <vector>

#include "io/channel_file.h"
#include "ui/frame.h"
#include "ui/panel.h"

namespace {

const char* const import_message = "Choose a text file to import the Channels";
const char* const import_filters =
    "TXT files (*.txt)|*.txt|Data files (*.dat)|*.dat|All files (*.*)|*.*";

}  // namespace

FileChooserFunction modalFileChooser() {
    return [](wxWindow* parent, const wxString& message, const wxString& start,
              const wxString& filters, wxString& chosen) {
        // The chosen filter only narrows the list shown; every file is read the same way.
        wxFileDialog dialog(parent, message, start, wxEmptyString, filters,
                            wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (dialog.ShowModal() != wxID_OK) return false;
        chosen = dialog.GetPath();
        return true;
    };
}

void myFrame::OnImport(wxCommandEvent&) {
    if (panel->IsRunning()) return;  // the run owns the model until it ends
    wxString path;
    if (!chooseFile(this, import_message, wxGetHomeDir(), import_filters, path)) return;
    ImportFile(path);
}

void myFrame::OnUpdateImport(wxUpdateUIEvent& event) {
    event.Enable(!panel->IsRunning());
}

bool myFrame::ImportFile(const wxString& path) {
    if (panel->IsRunning()) return false;
    const wxString name = path.AfterLast('/');
    // The whole file is read and checked before anything is touched, so a refused file leaves
    // the window and the model as they were.
    const ChannelReadResult read = read_channel_file(path.utf8_string());
    if (!read.ok) {
        // A fault inside the file names its line; the file's name makes the sentence stand alone.
        // A file that cannot be read is named by the reader itself.
        showMessage(
            (read.names_line ? name + ": " : wxString()) + wxString::FromUTF8(read.error) + ".",
            "Tarnel", wxOK | wxICON_ERROR, this);
        return false;
    }
    panel->ApplyChannel(read.channel);
    panel->notebook->SetPageText(0, name);
    return true;
}

int myFrame::extractParameter(std::string& line) {
    int size = 0;
    return parse_size_line(line, size) ? size : 0;
}

bool myFrame::extractCapElement(std::string& line, int c, int m, int& D) {
    // Only an operator that the model holds at its current size and the selectors can name is
    // stored; this also keeps every write inside the model's storage.
    if (panel->IsRunning() || D != panel->mutInf->D || c < 1 ||
        c > panel->capChannelSpin->GetMax() || m < 1 || m > panel->capKrausSpin->GetMax())
        return false;
    std::vector<std::vector<Complex>> rows;  // at most D_out rows of at most D elements
    std::string fault;
    const int D_out = panel->OutputD();
    if (!parse_kraus_line(line, D_out, D, rows, fault)) return false;

    panel->capChannelSpin->SetValue(c);
    panel->capKrausSpin->SetValue(m);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        for (int col = 0; col < static_cast<int>(rows[r].size()); ++col) {
            panel->mutInf->setCapElement(c - 1, m - 1, r, col, rows[r][col].real(), 0);
            panel->mutInf->setCapElement(c - 1, m - 1, r, col, rows[r][col].imag(), 1);
        }
    }
    panel->capGrid->setGrid(panel->mutInf->getCap(c - 1, m - 1), D_out, D,
                            panel->capRealImag->GetSelection());
    return true;
}
