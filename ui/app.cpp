// The window program. Besides the window itself it takes a few options that drive it without a
// user, for pictures of the window and for scripts:
//   --load FILE       puts a channel file into the panel
//   --seed N          seeds every run
//   --calculate       runs Calculate once the window is shown
//   --screenshot PNG  saves a picture of the window (after the run, with --calculate), then quits
#include <stdlib.h>
#include <wx/app.h>
#include <wx/log.h>

#include <clocale>
#include <iostream>

#include "io/channel_file.h"
#include "io/message_text.h"
#include "ui/frame.h"
#include "ui/ids.h"
#include "ui/panel.h"
#include "ui/window_picture.h"

class myApp : public wxApp {
  public:
    myApp() {
        // GTK's overlay scroll bars show only while the pointer moves over them; with this
        // (unless the user chose otherwise) a column with more to show has a visible scroll
        // bar. Set before the toolkit starts.
        setenv("GTK_OVERLAY_SCROLLING", "0", 0);
    }
    bool OnInit() override;
    int OnRun() override;

  private:
    bool parseOptions();
    void takePicture();

    myFrame* frame = nullptr;
    wxString channelPath;
    wxString picturePath;
    bool calculate = false;
    long seed = -1;
    int failure = 0;  // exit status when an automated step failed
};

wxIMPLEMENT_APP(myApp);

bool myApp::OnInit() {
    // Numbers are read and written with a decimal point whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    if (!parseOptions()) return false;
    const bool automated = calculate || !channelPath.empty() || !picturePath.empty();
    // Driven by a script, the program reports on stderr rather than in dialogs nobody closes.
    if (automated) delete wxLog::SetActiveTarget(new wxLogStderr);

    ChannelReadResult channel;
    if (!channelPath.empty()) {
        channel = read_channel_file(channelPath.utf8_string());
        if (!channel.ok) {
            std::cerr << "tarnel: " << channel.error << "\n";
            return false;
        }
    }

    frame = new myFrame(_("Tarnel Version 1.0"), wxDefaultPosition, wxSize(300, 100));
    frame->Show(true);
    SetTopWindow(frame);

    myPanel* panel = frame->panel;
    if (automated) {
        panel->showMessage = [](const wxString& text, const wxString&, long, wxWindow*) {
            std::cerr << text << "\n";
        };
    }
    if (channel.ok) panel->ApplyChannel(channel.channel);
    if (seed >= 0) panel->runOptions.seed = static_cast<int>(seed);
    if (calculate) {
        panel->onRunFinished = [this](const SearchResult& result) {
            std::cout << result.message << "\n";
            if (!picturePath.empty()) CallAfter([this] { takePicture(); });
        };
        CallAfter([panel] {
            wxCommandEvent click(wxEVT_BUTTON, ID_BUTTON_CALCULATE);
            click.SetEventObject(panel->calcButton);
            panel->calcButton->ProcessWindowEvent(click);
        });
    } else if (!picturePath.empty()) {
        CallAfter([this] { takePicture(); });
    }
    return true;
}

int myApp::OnRun() {
    const int status = wxApp::OnRun();
    return failure != 0 ? failure : status;
}

bool myApp::parseOptions() {
    for (int i = 1; i < argc; ++i) {
        const wxString option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--calculate") {
            calculate = true;
        } else if (option == "--load" && hasValue) {
            channelPath = argv[++i];
        } else if (option == "--screenshot" && hasValue) {
            picturePath = argv[++i];
        } else if (option == "--seed" && hasValue && argv[i + 1].ToLong(&seed) && seed >= 0) {
            ++i;
        } else {
            std::cerr << "tarnel: unknown option or missing value: "
                      << quote_for_message(option.utf8_string()) << "\n";
            return false;
        }
    }
    return true;
}

void myApp::takePicture() {
    frame->Raise();
    frame->Refresh();
    frame->Update();
    wxYield();
    wxString error;
    if (saveWindowPicture(frame, picturePath, error)) {
        std::cout << "Saved " << picturePath << "\n";
    } else {
        std::cerr << "tarnel: " << error << "\n";
        failure = 1;
    }
    frame->Close(true);
}
