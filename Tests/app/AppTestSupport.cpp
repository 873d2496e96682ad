/*
 * Prepares the files and environment around one start of the program, opens and closes its real
 * main window, and records modal boxes instead of showing them. Tests build ProgramSurroundings
 * before OpenProgram, so the window starts inside those surroundings. The destructor restores the
 * previous working folder and removes what was placed beside the executable.
 */
#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <wx/msgdlg.h>
#include <wx/panel.h>

namespace fs = std::filesystem;

namespace {
const char* const kDebianSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

ProgramSurroundings::ProgramSurroundings(const Options& options)
{
    // Saved before any change, so the destructor can return to it.
    previousFolder = fs::current_path();
    if (options.soundFont == Options::SoundFont::Good) {
        fs::create_directories(soundFontPath().parent_path());
        fs::create_symlink(kDebianSoundFont, soundFontPath());
    } else if (options.soundFont == Options::SoundFont::Damaged) {
        writeFile(soundFontPath(), "RIFF\x04\0\0\0sfbk");
    }
    // These paths lie beside the executable and are shared by every test, unlike the temporary
    // folders, so anything an earlier test left there is removed first.
    fs::remove(detectionIniPath());
    fs::remove_all(resourcesBesideProgram());
    if (options.goodSoundFontBesideProgram) {
        fs::create_directories(resourcesBesideProgram());
        fs::create_symlink(kDebianSoundFont, resourcesBesideProgram() / MainComponent::kSoundFontFileName);
    }
    if (options.detectionIni)
        writeFile(detectionIniPath(), *options.detectionIni);
    if (options.settingsIni)
        writeFile(settingsPath(), *options.settingsIni);
    xdg.emplace("XDG_CONFIG_HOME", config.path().string());
    // When no server is wanted, JACK_DEFAULT_SERVER names one that no process runs.
    if (!options.jackServer)
        jack.emplace("JACK_DEFAULT_SERVER", std::string("quenfor-nobody-runs-this"));
    fs::current_path(work.path());
}

ProgramSurroundings::~ProgramSurroundings()
{
    fs::current_path(previousFolder);
    // The error_code overloads keep teardown from throwing inside a destructor.
    std::error_code ignored;
    fs::remove(detectionIniPath(), ignored);
    fs::remove_all(resourcesBesideProgram(), ignored);
}

fs::path ProgramSurroundings::soundFontPath() const
{
    return work.path() / "Resources" / MainComponent::kSoundFontFileName;
}

fs::path ProgramSurroundings::settingsPath() const
{
    return config.path() / "Quenfor" / "settings.ini";
}

fs::path ProgramSurroundings::detectionIniPath()
{
    return fs::path(executableFolder().fn_str().data()) / "detection.ini";
}

fs::path ProgramSurroundings::resourcesBesideProgram()
{
    return fs::path(executableFolder().fn_str().data()) / "Resources";
}

OpenProgram::OpenProgram()
{
    window = new MainWindow();
    window->Show();
    alive = window;
    // The main component is taken to be the window's first child; dynamic_cast yields null if that
    // child is something else.
    component = dynamic_cast<MainComponent*>(window->GetChildren().GetFirst()->GetData());
}

OpenProgram::~OpenProgram()
{
    // alive is a weak reference that becomes null once the window is destroyed. Events are pumped
    // until then, so the next test starts without the window.
    if (alive) {
        alive->Close(true);
        guitest::pumpUntil([this] { return !alive; });
    }
}

wxWindow* findByLabel(wxWindow& parent, const wxString& label)
{
    return wxWindow::FindWindowByLabel(label, &parent);
}

void clickLabelled(wxWindow& parent, const wxString& label)
{
    wxWindow* button = findByLabel(parent, label);
    // ASSERT_NE returns from this helper only; the calling test carries on after the recorded
    // failure.
    ASSERT_NE(button, nullptr) << "no control labelled " << label.utf8_string();
    guitest::click(*button);
}

int BoxRecorder::Enter(wxDialog* dialog)
{
    Box box;
    // Only message dialogs give text; any other dialog is recorded with empty fields and its
    // parent.
    if (auto* message = dynamic_cast<wxMessageDialog*>(dialog)) {
        box.message = message->GetMessage();
        box.caption = message->GetCaption();
        box.style = message->GetMessageDialogStyle();
    }
    box.parent = dialog->GetParent();
    boxes.push_back(box);
    // Returning anything other than wxID_NONE means the dialog is never shown, and ShowModal
    // returns this value.
    return wxID_OK;
}

int ParentFallbackRecorder::Enter(wxDialog* dialog)
{
    // The fallbacks are captured before the box itself is recorded, so both vectors grow together.
    fallbacks.push_back({wxGetTopLevelParent(wxGetActiveWindow()), wxTheApp->GetTopWindow()});
    return BoxRecorder::Enter(dialog);
}

OtherActiveWindow::OtherActiveWindow(wxWindow* programWindow)
    : frame_(new wxFrame(nullptr, wxID_ANY, "Another window")), programWindow_(programWindow)
{
    auto* content = new wxPanel(frame_);
    frame_->Show();
    // Becoming the top window, being raised and holding the focus make this frame both fallbacks a
    // parentless box could get.
    wxTheApp->SetTopWindow(frame_);
    frame_->Raise();
    content->SetFocus();
}

OtherActiveWindow::~OtherActiveWindow()
{
    // The top window is restored first. The pump lets the pending destroy finish before the next
    // test runs.
    wxTheApp->SetTopWindow(programWindow_);
    if (frame_)
        frame_->Destroy();
    guitest::pumpFor(50);
}
