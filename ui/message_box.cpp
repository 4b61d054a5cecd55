/*
 * Builds the default message box and folder chooser, one wrapping wxMessageBox, the other a modal
 * wxDirDialog.
 */
#include "ui/message_box.h"

#include <wx/dirdlg.h>
#include <wx/msgdlg.h>

MessageBoxFunction modalMessageBox() {
    return [](const wxString& message, const wxString& caption, long style, wxWindow* parent) {
        wxMessageBox(message, caption, style, parent);
    };
}

FolderChooserFunction modalFolderChooser() {
    return [](wxWindow* parent, const wxString& message, const wxString& start, wxString& chosen) {
        wxDirDialog dialog(parent, message, start, 0, wxDefaultPosition, wxDefaultSize);
        // Cancelling or closing the dialog returns false and leaves `chosen` untouched.
        if (dialog.ShowModal() != wxID_OK) return false;
        chosen = dialog.GetPath();
        return true;
    };
}
