#pragma once

#include <wx/string.h>
#include <wx/window.h>

// Saves what the screen shows of `window` (decorations aside) as a PNG file. False, with the
// reason in `error`, when nothing could be read or written.
bool saveWindowPicture(wxWindow* window, const wxString& path, wxString& error);
