/*
 * Copies the pixels the screen shows inside a window's rectangle into a 24-bit bitmap through a
 * screen device context, then writes that bitmap as a PNG file, reporting any failure as a clause
 * in `error`.
 */
#include "ui/window_picture.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/log.h>

bool saveWindowPicture(wxWindow* window, const wxString& path, wxString& error) {
    const wxLogNull quiet;  // failures are reported through `error`, not a log dialog
    // Pending repaints are flushed first so the copy shows the window's current content.
    window->Update();
    const wxRect rect(window->GetScreenPosition(), window->GetSize());
    wxBitmap bitmap(rect.GetSize(), 24);
    {
        // The DCs live in their own scope so the memory DC lets go of the bitmap before it is
        // converted.
        wxScreenDC screen;
        wxMemoryDC memory(bitmap);
        if (!memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y)) {
            error = "the screen could not be read";
            return false;
        }
    }
    // The PNG handler is registered on the first save only.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    if (!bitmap.ConvertToImage().SaveFile(path, wxBITMAP_TYPE_PNG)) {
        error = "the picture could not be written to " + path;
        return false;
    }
    return true;
}
