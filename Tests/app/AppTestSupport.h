#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/weakref.h>

#include <vector>

#include "GuiTestSupport.h"
#include "MainComponent.h"
#include "TempFolder.h"
#include "app/QuenforApplication.h"

// The surroundings of one program start, as a user's machine would have them:
// a working folder (with or without Resources/ and its SoundFont), a private
// settings folder, an optional detection.ini beside the running executable and
// the JACK server the audio library reaches. Everything is put back at the end.
class ProgramSurroundings {
public:
    struct Options {
        enum class SoundFont { None, Good, Damaged };
        SoundFont soundFont = SoundFont::Good;     // in the working folder
        bool goodSoundFontBesideProgram = false;   // in Resources/ beside the executable
        std::optional<std::string> detectionIni; // content; none: no file
        std::optional<std::string> settingsIni;  // content; none: no file
        bool jackServer = true;                  // false: a server name nobody runs
    };

    explicit ProgramSurroundings(const Options& options);
    ~ProgramSurroundings();
    ProgramSurroundings(const ProgramSurroundings&) = delete;
    ProgramSurroundings& operator=(const ProgramSurroundings&) = delete;

    const std::filesystem::path& workFolder() const { return work.path(); }
    std::filesystem::path soundFontPath() const;
    std::filesystem::path settingsPath() const;
    static std::filesystem::path detectionIniPath();
    static std::filesystem::path resourcesBesideProgram();

private:
    TempFolder work;
    TempFolder config;
    std::filesystem::path previousFolder;
    std::optional<ScopedEnv> xdg;
    std::optional<ScopedEnv> jack;
};

// The real main window, shown, and its main component.
struct OpenProgram {
    OpenProgram();
    ~OpenProgram(); // closes the window if the test did not

    MainWindow* window = nullptr;
    MainComponent* component = nullptr;
    wxWeakRef<wxFrame> alive;
};

// While it lives, every modal box is recorded and answered with OK instead
// of waiting for a user, so a box can never hang the run.
class BoxRecorder : public wxModalDialogHook {
public:
    struct Box {
        wxString message;
        wxString caption;
        long style = 0;
        wxWindow* parent = nullptr;
    };
    BoxRecorder() { Register(); }
    std::vector<Box> boxes;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}
};

// Records, besides each box, the windows a box without a parent would be
// given instead: the active window's frame and the application's top window.
class ParentFallbackRecorder : public BoxRecorder {
public:
    struct Fallbacks {
        wxWindow* activeFrame = nullptr;
        wxWindow* topWindow = nullptr;
    };
    std::vector<Fallbacks> fallbacks;

protected:
    int Enter(wxDialog* dialog) override;
};

// The toolkit gives a box without a usable parent to the active window, or
// else to the application's top window. While this lives another frame is
// both, so only a box given the program's window comes up over it. The
// program's window is the top window again, and the frame gone, however the
// test ends.
class OtherActiveWindow {
public:
    explicit OtherActiveWindow(wxWindow* programWindow);
    ~OtherActiveWindow();
    OtherActiveWindow(const OtherActiveWindow&) = delete;
    OtherActiveWindow& operator=(const OtherActiveWindow&) = delete;

    wxFrame* frame() const { return frame_.get(); }

private:
    wxWeakRef<wxFrame> frame_;
    wxWindow* programWindow_;
};

wxWindow* findByLabel(wxWindow& parent, const wxString& label);
void clickLabelled(wxWindow& parent, const wxString& label);
