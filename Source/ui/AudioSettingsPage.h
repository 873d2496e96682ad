#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <wx/panel.h>

#include "audio/AudioEngine.h"
#include "core/AppSettings.h"

class wxButton;
class wxChoice;
class wxStaticText;

namespace ui {

// The "(none)" entry of the input list passes kNoInputDevice (AudioEngine.h).
using ::kNoInputDevice;

// The page on which the user picks the audio driver (PortAudio host API), the
// input and output devices and the sample rate, applies them (the stream is
// reopened and the devices actually opened are saved) and, where the driver
// is ASIO, opens the driver's own control panel. Every outcome is reported in
// the status line; the page never shows a message box and never switches
// pages itself ("Back to Menu" calls onBack). User-interface thread only.
class AudioSettingsPage : public wxPanel {
public:
    AudioSettingsPage(wxWindow* parent, AudioEngine& audioEngine, AppSettings& appSettings);
    ~AudioSettingsPage() override;

    // Fills the driver list from the engine, preselecting the driver of the
    // stream last opened, then the device and rate lists. The owner calls it
    // on the page's first show only and then sets `populated`.
    void populateDrivers();
    // With no stream open, has the engine look for the devices that exist
    // now (a JACK server started after the program) and fills the lists
    // again, keeping what the user picked where it still exists. A pick that
    // is gone (driver, input or output device) is named on the status line
    // and the lists show their usual preselection; false then. The owner
    // calls it whenever the page is shown (a running stream is left alone);
    // Apply calls it between closing the old stream and opening the new one,
    // and opens nothing when it answers false.
    bool refreshDevices();
    // Says on the status line that the running stream was lost and why.
    void reportLostStream(const std::string& reason);

    std::function<void()> onBack; // empty until the owner assigns it
    bool populated = false;

private:
    void populateDevices();
    void populateSampleRates();
    // Device index of the list's selected entry, found by name among the
    // selected driver's devices of that direction; -1 for none.
    int selectedDeviceIndex(wxChoice* choice, bool isInput) const;
    void applySettings();
    void openAsioControlPanel();
    // Puts a message on the status line, wrapped to the page's width.
    void showStatus(const wxString& message);

    AudioEngine* audioEngine;
    AppSettings* appSettings;
    std::vector<HostApiInfo> hostApis; // entry i of the driver list stands for element i
    bool listsFilled = false;          // populateDrivers has run
    wxString statusLabel;              // the status line's label before wrapping

    wxButton* backButton = nullptr;
    wxStaticText* driverLabel = nullptr;
    wxChoice* driverChoice = nullptr;
    wxStaticText* inputLabel = nullptr;
    wxChoice* inputChoice = nullptr;
    wxStaticText* outputLabel = nullptr;
    wxChoice* outputChoice = nullptr;
    wxStaticText* sampleRateLabel = nullptr;
    wxChoice* sampleRateChoice = nullptr;
    wxButton* asioButton = nullptr;
    wxButton* applyButton = nullptr;
    wxStaticText* statusText = nullptr;
};

} // namespace ui
