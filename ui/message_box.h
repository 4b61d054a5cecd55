#pragma once

#include <wx/string.h>
#include <wx/window.h>

#include <functional>

// Shows a modal message box. Windows hold one of these so that tests can read the text instead
// of leaving a dialog open on the screen.
using MessageBoxFunction = std::function<void(const wxString& message, const wxString& caption,
                                              long style, wxWindow* parent)>;

// Asks the user for a folder, starting at `start`; true and the folder in `chosen` when the
// user confirms. Tests replace it as they replace the message box.
using FolderChooserFunction = std::function<bool(wxWindow* parent, const wxString& message,
                                                 const wxString& start, wxString& chosen)>;

MessageBoxFunction modalMessageBox();
FolderChooserFunction modalFolderChooser();
