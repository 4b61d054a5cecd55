/*
 * Checks that saveWindowPicture writes a PNG the size of the whole frame, and that a failed save
 * reports an error naming the file.
 */
#include "ui/window_picture.h"

#include <wx/frame.h>
#include <wx/image.h>

#include <cstdlib>
#include <filesystem>

#include "tests/ui/wx_test_support.h"
#include "ui/frame.h"

namespace {

TEST(WindowPicture, SavesAPngOfTheWindowsSize) {
    char folder[] = "/tmp/tarnel-ui-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::filesystem::path path = std::filesystem::path(folder) / "window.png";
    auto* frame = new myFrame("Tarnel Version 1.0", wxDefaultPosition, wxSize(300, 100));
    frame->Show();
    pumpEvents();

    wxString error;
    EXPECT_TRUE(saveWindowPicture(frame, path.string(), error)) << error;
    wxImage picture;
    ASSERT_TRUE(picture.LoadFile(path.string(), wxBITMAP_TYPE_PNG)) << "no PNG at " << path;
    EXPECT_EQ(picture.GetSize(), frame->GetSize());

    // window.png now exists as a file, so a path below it cannot be written.
    EXPECT_FALSE(saveWindowPicture(frame, (path / "no-folder.png").string(), error));
    EXPECT_TRUE(error.Contains("no-folder.png")) << "the error names the file: " << error;

    frame->Destroy();
    // Destroy defers the deletion; pumping carries it out.
    pumpEvents();
    std::filesystem::remove_all(folder);
}

}  // namespace
