#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/panel.h>
#include <wx/timer.h>

#include "core/AppSettings.h"
#include "core/DetectionConfig.h"

struct SoundFontSynth;
class TrainingSessionController;
class AudioEngine;

namespace ui {
class StartPage;
class TrainingPage;
class AudioSettingsPage;
class AboutPage;
} // namespace ui

// The panel that fills the main window and owns everything long-lived: the
// user settings, the synthesizer and its mutex, the training session, the
// audio engine, the four pages and the 50 ms timer that drives detection.
// It wires them together, switches pages and tears everything down so that
// the audio thread never sees a destroyed object. GUI thread only, except
// that the audio thread renders the synthesizer under synthMutex.
class MainComponent : public wxPanel {
public:
    explicit MainComponent(wxWindow* parent);
    ~MainComponent() override;

    MainComponent(const MainComponent&) = delete;
    MainComponent& operator=(const MainComponent&) = delete;

    // Set by the main window: closes the frame.
    std::function<void()> onExitRequested;

    // Page switches, assigned to the pages' callbacks.
    void showTrainingPage();
    void showAudioSettingsPage();
    void showAboutPage();
    void showStartPage();
    void requestExit();

    void handleDetectorActivity(bool active);
    // The engine's onStreamStarted: the synthesizer and the next session
    // follow the stream's rate.
    void handleStreamStarted(double sampleRate);

    // Start-up loading. Each problem becomes one text in pendingMessages.
    void loadSoundFont();
    DetectionConfig initDetectionConfig();
    void openAudio();
    // Shows every queued text in one warning box and empties the queue.
    void showPendingMessages();
    // The running stream ended by itself (its audio server stopped, its
    // device went): the session stops as when its page is left, and the
    // user is told in one warning box and on the audio settings page.
    void handleLostStream();

    // The SoundFont's file name, always looked for in a "Resources" folder.
    static constexpr const char* kSoundFontFileName = "GeneralUser-GS_compact.sf2";

    // Read by the pages and by tests; only the component writes them.
    ui::StartPage* startPage = nullptr;
    ui::TrainingPage* trainingPage = nullptr;
    ui::AudioSettingsPage* audioSettingsPage = nullptr;
    ui::AboutPage* aboutPage = nullptr;

    AppSettings appSettings;
    std::vector<std::string> pendingMessages; // UTF-8, in the order found
    SoundFontSynth* soundFont = nullptr;      // null: no reference notes
    std::mutex synthMutex;                    // guards every call on soundFont
    std::unique_ptr<TrainingSessionController> controller;
    std::unique_ptr<AudioEngine> audioEngine;
    wxTimer timer;

    static constexpr int kTimerIntervalMs = 50;

private:
    enum class Page { Start, Training, AudioSettings, About };
    void showPage(Page target);
    void onTimer(wxTimerEvent& event);
};

// Folder of the running executable (no trailing separator).
wxString executableFolder();
