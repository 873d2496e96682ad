/*
 * Builds the main panel at start-up. It loads the settings, the SoundFont and the detection
 * settings, creates the training session, the audio engine and the four pages, connects their
 * callbacks and opens audio. Problems found at start-up are queued in pendingMessages and shown
 * together in one box once the event loop runs. A 50 ms timer checks for a lost stream and updates
 * the session. Every page switch goes through showPage, which stops the session whenever the
 * training page is not the target.
 */
#include "MainComponent.h"

#include <filesystem>
#include <system_error>

#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stdpaths.h>

#include "audio/AudioEngine.h"
#include "core/ProductInfo.h"
#include "synth/SoundFontFile.h"
#include "synth/SoundFontSynth.h"
#include "training/TrainingSessionController.h"
#include "ui/AboutPage.h"
#include "ui/AudioSettingsPage.h"
#include "ui/StartPage.h"
#include "ui/TrainingPage.h"

namespace fs = std::filesystem;

#ifndef QUENFOR_MAIN_COMPONENT_SOURCE
// When the build does not define it, the compiler's path of this file is used. loadSoundFont looks
// two folders up from it, beside the Source folder.
#define QUENFOR_MAIN_COMPONENT_SOURCE __FILE__
#endif

namespace {

constexpr const char* kResourcesFolder = "Resources";
constexpr const char* kDetectionFileName = "detection.ini";
// This preset is looked up in the loaded SoundFont for the reference notes. When it is missing,
// the controller falls back to preset index 0.
constexpr int kReferencePresetNumber = 26;
constexpr int kReferencePresetBank = 0;

// A path as the user reads it in a message: the file-system bytes decoded the
// way the toolkit decodes file names, then UTF-8 like every other message text.
std::string pathText(const fs::path& path)
{
    return wxString(path.c_str(), *wxConvFileName).utf8_string();
}

fs::path toPath(const wxString& text)
{
    // The reverse of pathText: the text is encoded the way the toolkit encodes file names before
    // it becomes a path.
    return fs::path(text.fn_str().data());
}

} // namespace

wxString executableFolder()
{
    return wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
}

MainComponent::MainComponent(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      timer(this)
{
    // Settings come first because the training page, the audio settings page and openAudio all
    // read them.
    appSettings.load();

    startPage = new ui::StartPage(this);
    startPage->onStartTraining = [this] { showTrainingPage(); };
    startPage->onAudioSettings = [this] { showAudioSettingsPage(); };
    startPage->onAbout = [this] { showAboutPage(); };
    startPage->onExit = [this] { requestExit(); };

    loadSoundFont();
    const DetectionConfig detectionConfig = initDetectionConfig();

    // The controller gets the addresses of soundFont and synthMutex, not copies, so it follows the
    // pointer this component holds. 44100 is only the rate until handleStreamStarted reports the
    // stream's rate.
    controller = std::make_unique<TrainingSessionController>(&soundFont, &synthMutex, 44100.0f, detectionConfig);
    if (soundFont != nullptr) {
        const int32_t index = SoundFontSynth::findPresetIndex(soundFont, kReferencePresetNumber, kReferencePresetBank);
        controller->presetIndex = index >= 0 ? index : 0;
    }

    trainingPage = new ui::TrainingPage(this, *controller, appSettings);
    trainingPage->onBack = [this] { showStartPage(); };
    trainingPage->Hide();

    // This is connected only after trainingPage exists, because the handler forwards to it.
    controller->onDetectorActivity = [this](bool active) { handleDetectorActivity(active); };

    audioEngine = std::make_unique<AudioEngine>();
    // The processor and onStreamStarted are set before openAudio runs, so the first callback
    // already feeds the controller and the synthesizer gets the stream's rate.
    audioEngine->processor = controller.get();
    audioEngine->onStreamStarted = [this](double rate) { handleStreamStarted(rate); };

    audioSettingsPage = new ui::AudioSettingsPage(this, *audioEngine, appSettings);
    audioSettingsPage->onBack = [this] { showStartPage(); };
    audioSettingsPage->Hide();

    aboutPage = new ui::AboutPage(this);
    aboutPage->onBack = [this] { showStartPage(); };
    aboutPage->Hide();

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(startPage, 1, wxEXPAND, 0);
    sizer->Add(trainingPage, 1, wxEXPAND, 0);
    sizer->Add(audioSettingsPage, 1, wxEXPAND, 0);
    sizer->Add(aboutPage, 1, wxEXPAND, 0);
    SetSizer(sizer);

    showPage(Page::Start);

    Bind(wxEVT_TIMER, &MainComponent::onTimer, this, timer.GetId());
    timer.Start(kTimerIntervalMs, wxTIMER_CONTINUOUS);

    // Audio opens last, after every page and handler exists, because a successful open calls
    // handleStreamStarted right away.
    openAudio();

    // Deferred so the box appears only after construction, once the frame is shown and the event
    // loop is running.
    CallAfter([this] { showPendingMessages(); });
}

MainComponent::~MainComponent()
{
    // The audio thread reaches the controller and the synthesizer through the
    // engine, so the engine goes first.
    timer.Stop();
    audioEngine.reset();
    controller.reset();
    // The synthesizer is closed last, when neither the audio thread nor the controller can reach
    // it any more.
    if (soundFont != nullptr) {
        SoundFontSynth::close(soundFont);
        soundFont = nullptr;
    }
}

void MainComponent::showTrainingPage()
{
    trainingPage->resetToSetup();
    showPage(Page::Training);
}

void MainComponent::showAudioSettingsPage()
{
    showPage(Page::AudioSettings);
}

void MainComponent::showAboutPage()
{
    showPage(Page::About);
}

void MainComponent::showStartPage()
{
    showPage(Page::Start);
}

void MainComponent::requestExit()
{
    if (onExitRequested)
        onExitRequested();
}

void MainComponent::showPage(Page target)
{
    // A session runs only while its page is visible.
    if (target != Page::Training)
        controller->stop();

    startPage->Show(target == Page::Start);
    trainingPage->Show(target == Page::Training);
    aboutPage->Show(target == Page::About);

    // The device lists are refreshed on every visit. The driver list is filled only once, which
    // the page's populated flag records.
    if (target == Page::AudioSettings) {
        // Without a stream the lists follow the devices that exist now.
        audioSettingsPage->refreshDevices();
        if (!audioSettingsPage->populated) {
            audioSettingsPage->populateDrivers();
            audioSettingsPage->populated = true;
        }
    }
    audioSettingsPage->Show(target == Page::AudioSettings);

    // The sizer must lay out again so the page that was just shown gets the space of the hidden
    // ones.
    Layout();
    Refresh();
}

void MainComponent::handleDetectorActivity(bool active)
{
    trainingPage->setDetectorActivity(active);
}

void MainComponent::handleStreamStarted(double sampleRate)
{
    if (soundFont != nullptr) {
        // The audio thread may already be rendering.
        std::lock_guard<std::mutex> lock(synthMutex);
        SoundFontSynth::setOutput(soundFont, SoundFontOutputMode::InterleavedStereo,
                                  static_cast<int32_t>(sampleRate), 0.0f);
    }
    if (controller)
        controller->setSampleRate(static_cast<float>(sampleRate));
}

void MainComponent::onTimer(wxTimerEvent&)
{
    // detectLostStream clears the loss reason it reports, so each loss leads to exactly one call
    // of handleLostStream.
    if (audioEngine->detectLostStream())
        handleLostStream();
    controller->update();
}

void MainComponent::handleLostStream()
{
    controller->stop();
    if (trainingPage->IsShown())
        trainingPage->resetToSetup();
    // This is copied before the deferred box, because the lambda runs later and lastError may
    // change by then.
    const std::string reason = audioEngine->lastError;
    audioSettingsPage->reportLostStream(reason);
    // After the timer's tick: the box runs a modal loop of its own.
    CallAfter([this, reason] {
        wxMessageBox(wxString::FromUTF8("The audio device was lost, so the app cannot hear your guitar any more.\n"
                                        "To use audio again, make sure the device or audio server is back, "
                                        "then restart Quenfor.\n\nDetails: " +
                                        reason),
                     wxString::FromUTF8(kAppTitle), wxOK | wxICON_WARNING, this);
    });
}

void MainComponent::loadSoundFont()
{
    // Only existence decides: a candidate that exists but fails to load is
    // reported, not passed over for the next one.
    const fs::path relative = fs::path(kResourcesFolder) / kSoundFontFileName;
    // The folders are tried in order: the working directory, the executable's folder, then the
    // project folder taken from the source path. The first one where the file exists is used.
    const fs::path candidates[] = {
        fs::current_path() / relative,
        toPath(executableFolder()) / relative,
        fs::path(QUENFOR_MAIN_COMPONENT_SOURCE).parent_path().parent_path() / relative,
    };

    const fs::path* found = nullptr;
    for (const fs::path& candidate : candidates) {
        if (fs::exists(candidate)) {
            // This pointer into candidates stays valid because the array lives until the function
            // returns.
            found = &candidate;
            break;
        }
    }
    if (found == nullptr) {
        pendingMessages.push_back("The SoundFont file " + pathText(relative) +
                                  " was not found next to the application, so reference notes cannot be played.\n"
                                  "Please re-extract the application package.");
        return;
    }

    // Something other than a regular file under that name is refused without
    // waiting on it, and reported like a file that does not load.
    soundFont = loadSoundFontFile(found->c_str());
    if (soundFont == nullptr) {
        pendingMessages.push_back("The SoundFont file " + pathText(*found) +
                                  " could not be loaded, so reference notes cannot be played.\n"
                                  "Please re-extract the application package.");
    }
}

DetectionConfig MainComponent::initDetectionConfig()
{
    // Unlike the SoundFont, this file is looked for only next to the executable.
    const wxString path = wxFileName(executableFolder(), kDetectionFileName).GetFullPath();
    std::vector<std::string> issues;
    DetectionConfig config = loadDetectionConfig(path, issues);
    if (!issues.empty()) {
        // With two issues a and b, the text reads the header line, then "\n  - a\n  - b".
        std::string text = "Some entries in " + path.utf8_string() + " were ignored:";
        for (const std::string& issue : issues)
            text += "\n  - " + issue;
        pendingMessages.push_back(text);
    }
    return config;
}

void MainComponent::openAudio()
{
    // A fallback to the default devices keeps the saved names: the user's
    // devices may simply be unplugged right now.
    if (appSettings.audio && audioEngine->openStream(audioEngine->resolveStreamConfig(*appSettings.audio)))
        return;

    // -1 for input and output means the default devices, and a rate of 0.0 means the output
    // device's default rate. The stream uses 512 frames per buffer.
    const StreamConfig defaults{-1, -1, 0.0, 512};
    if (!audioEngine->openStream(defaults)) {
        pendingMessages.push_back("No audio device could be opened, so the app cannot hear your guitar.\n"
                                  "Open Audio Settings and pick your input and output devices.\n\nDetails: " +
                                  audioEngine->lastError);
    }
}

void MainComponent::showPendingMessages()
{
    if (pendingMessages.empty())
        return;
    std::string text;
    // Messages are separated by a blank line, so three messages get two separators.
    for (size_t i = 0; i < pendingMessages.size(); ++i) {
        if (i > 0)
            text += "\n\n";
        text += pendingMessages[i];
    }
    pendingMessages.clear();
    wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(kAppTitle), wxOK | wxICON_WARNING, this);
}
