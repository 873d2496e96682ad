#include "ui/AudioSettingsPage.h"

#include <string>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "ui/WrappedLabel.h"

namespace ui {

namespace {

// PortAudio host API type ids of ASIO: paASIO, and the id its ASIO host API
// reports (the one PaAsio_ShowControlPanel looks for).
constexpr std::int32_t kAsioHostApiTypes[] = {3, 18};

constexpr std::uint32_t kFramesPerBuffer = 512;

// Left and right border of the lists, the buttons and the status line.
constexpr int kSideBorder = 40;

std::string selectedText(const wxChoice& choice)
{
    const int selection = choice.GetSelection();
    return selection == wxNOT_FOUND ? std::string() : choice.GetString(selection).utf8_string();
}

// Selects the entry of that text, if the list has one; true when it did.
bool selectText(wxChoice& choice, const std::string& text)
{
    const int entry = text.empty() ? wxNOT_FOUND : choice.FindString(wxString::FromUTF8(text), true);
    if (entry != wxNOT_FOUND)
        choice.SetSelection(entry);
    return entry != wxNOT_FOUND;
}

// What the status line says when picks the user made are gone; empty when
// none is. A gone driver takes its devices with it, so only it is named.
wxString goneChoicesMessage(const std::string& driver, const std::string& input, const std::string& output)
{
    const auto quoted = [](const std::string& name) { return "'" + wxString::FromUTF8(name) + "'"; };
    if (!driver.empty())
        return "The audio driver " + quoted(driver) + " is no longer available. Choose a driver and press Apply.";
    if (!input.empty() && !output.empty())
        return "The input device " + quoted(input) + " and the output device " + quoted(output) +
               " are no longer available. Choose devices and press Apply.";
    if (!input.empty() || !output.empty())
        return (input.empty() ? "The output device " + quoted(output) : "The input device " + quoted(input)) +
               " is no longer available. Choose a device and press Apply.";
    return {};
}

} // namespace

AudioSettingsPage::AudioSettingsPage(wxWindow* parent, AudioEngine& audioEngine, AppSettings& appSettings)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER),
      audioEngine(&audioEngine), appSettings(&appSettings)
{
    // Created in tab order.
    backButton = new wxButton(this, wxID_ANY, "Back to Menu", wxDefaultPosition, wxSize(140, 30));
    backButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // With no stream running, leaving would leave the program silent and
        // deaf: try the page's selection first, whatever comes of it.
        if (this->audioEngine->stream == nullptr)
            applySettings();
        if (onBack)
            onBack();
    });

    driverLabel = new wxStaticText(this, wxID_ANY, "Audio driver");
    driverChoice = new wxChoice(this, wxID_ANY);
    driverChoice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        populateDevices();
        populateSampleRates();
    });

    inputLabel = new wxStaticText(this, wxID_ANY, "Input device");
    inputChoice = new wxChoice(this, wxID_ANY);
    inputChoice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { populateSampleRates(); });

    outputLabel = new wxStaticText(this, wxID_ANY, "Output device");
    outputChoice = new wxChoice(this, wxID_ANY);
    outputChoice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { populateSampleRates(); });

    // A picked rate takes effect at the next apply.
    sampleRateLabel = new wxStaticText(this, wxID_ANY, "Sample rate");
    sampleRateChoice = new wxChoice(this, wxID_ANY);

    asioButton = new wxButton(this, wxID_ANY, "ASIO Control Panel...");
    asioButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { openAsioControlPanel(); });
    asioButton->Show(false);

    applyButton = new wxButton(this, wxID_ANY, "Apply");
    applyButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { applySettings(); });

    statusText = new wxStaticText(this, wxID_ANY, wxEmptyString);

    auto* grid = new wxFlexGridSizer(2, 8, 12);
    grid->AddGrowableCol(1, 1);
    for (auto [label, choice] : {std::pair{driverLabel, driverChoice}, std::pair{inputLabel, inputChoice},
                                 std::pair{outputLabel, outputChoice},
                                 std::pair{sampleRateLabel, sampleRateChoice}}) {
        grid->Add(label, 0, wxALIGN_CENTER_VERTICAL, 0);
        grid->Add(choice, 1, wxEXPAND, 0);
    }

    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    buttonRow->Add(applyButton, 0, 0, 0);
    buttonRow->AddSpacer(10);
    buttonRow->Add(asioButton, 0, 0, 0);

    auto* root = new wxBoxSizer(wxVERTICAL);
    root->Add(backButton, 0, wxALL, 10);
    root->AddSpacer(20);
    root->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, kSideBorder);
    root->AddSpacer(16);
    root->Add(buttonRow, 0, wxLEFT | wxRIGHT, kSideBorder);
    root->AddSpacer(12);
    root->Add(statusText, 0, wxEXPAND | wxLEFT | wxRIGHT, kSideBorder);
    SetSizer(root);

    // Reasons and device names make long lines: the status line wraps to
    // the page's width, afresh whenever that changes.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        setWrappedLabel(*statusText, statusLabel, event.GetSize().GetWidth() - 2 * kSideBorder);
        event.Skip();
    });
}

AudioSettingsPage::~AudioSettingsPage() = default;

void AudioSettingsPage::populateDrivers()
{
    listsFilled = true;
    hostApis = audioEngine->hostApis();
    driverChoice->Clear();

    // Preselect the driver of the output device last opened.
    const PaDeviceInfo* lastOutput = nullptr;
    if (audioEngine->streamConfig.outputDevice != -1)
        lastOutput = Pa_GetDeviceInfo(audioEngine->streamConfig.outputDevice);

    int preselected = 0;
    for (std::size_t i = 0; i < hostApis.size(); ++i) {
        driverChoice->Append(wxString::FromUTF8(hostApis[i].name));
        if (lastOutput && hostApis[i].index == lastOutput->hostApi)
            preselected = static_cast<int>(i);
    }
    if (!hostApis.empty())
        driverChoice->SetSelection(preselected);

    populateDevices();
    populateSampleRates();
}

void AudioSettingsPage::populateDevices()
{
    inputChoice->Clear();
    outputChoice->Clear();

    const int driver = driverChoice->GetSelection();
    if (driver == wxNOT_FOUND || static_cast<std::size_t>(driver) >= hostApis.size())
        return;
    const HostApiInfo& hostApi = hostApis[static_cast<std::size_t>(driver)];

    const StreamConfig& last = audioEngine->streamConfig;
    inputChoice->Append("(none)");
    inputChoice->SetSelection(0);
    int defaultInput = wxNOT_FOUND;
    bool lastInputListed = false;
    for (const DeviceInfo& device : hostApi.devices) {
        if (device.maxInputChannels > 0) {
            const int entry = inputChoice->Append(wxString::FromUTF8(device.name));
            if (device.index == hostApi.defaultInputDevice || defaultInput == wxNOT_FOUND)
                defaultInput = entry;
            if (device.index == last.inputDevice) {
                inputChoice->SetSelection(entry);
                lastInputListed = true;
            }
        }
    }
    bool lastOutputListed = false;
    for (const DeviceInfo& device : hostApi.devices) {
        if (device.maxOutputChannels > 0) {
            const int entry = outputChoice->Append(wxString::FromUTF8(device.name));
            if (device.index == last.outputDevice) {
                outputChoice->SetSelection(entry);
                lastOutputListed = true;
            }
        }
    }
    if (outputChoice->GetCount() > 0 && outputChoice->GetSelection() == wxNOT_FOUND)
        outputChoice->SetSelection(0);
    // "(none)" only where the user chose it for this driver's stream: a list
    // left untouched must not leave the trainer deaf.
    const bool noInputChosen = lastOutputListed && last.inputDevice == kNoInputDevice;
    if (!lastInputListed && !noInputChosen && defaultInput != wxNOT_FOUND)
        inputChoice->SetSelection(defaultInput);

    bool isAsio = false;
    for (std::int32_t type : kAsioHostApiTypes)
        isAsio = isAsio || hostApi.type == type;
    asioButton->Show(isAsio);
    Layout();
}

void AudioSettingsPage::populateSampleRates()
{
    sampleRateChoice->Clear();
    const int output = selectedDeviceIndex(outputChoice, false);
    const int input = selectedDeviceIndex(inputChoice, true);
    for (double rate : audioEngine->supportedSampleRates(input, output)) {
        const int entry = sampleRateChoice->Append(wxString::Format("%.0f Hz", rate));
        if (rate == audioEngine->sampleRate)
            sampleRateChoice->SetSelection(entry);
    }
    if (sampleRateChoice->GetCount() > 0 && sampleRateChoice->GetSelection() == wxNOT_FOUND)
        sampleRateChoice->SetSelection(0);
}

int AudioSettingsPage::selectedDeviceIndex(wxChoice* choice, bool isInput) const
{
    const int driver = driverChoice->GetSelection();
    if (driver == wxNOT_FOUND || static_cast<std::size_t>(driver) >= hostApis.size())
        return -1;
    // By name, never by position: the lists skip the devices of the other direction.
    const std::string name = selectedText(*choice);
    for (const DeviceInfo& device : hostApis[static_cast<std::size_t>(driver)].devices) {
        const std::int32_t channels = isInput ? device.maxInputChannels : device.maxOutputChannels;
        if (channels > 0 && device.name == name)
            return device.index;
    }
    return -1; // also for "(none)"
}

bool AudioSettingsPage::refreshDevices()
{
    if (audioEngine->stream != nullptr || !audioEngine->rescanDevices() || !listsFilled)
        return true;
    // The engine's device indices have changed: fill everything again from
    // the new lists, then put the user's choices back by name. A choice that
    // cannot be put back is never traded for another device silently: the
    // user would get, and have saved, a device they did not pick.
    const std::string driver = selectedText(*driverChoice);
    const std::string input = selectedText(*inputChoice);
    const std::string output = selectedText(*outputChoice);
    const std::string rate = selectedText(*sampleRateChoice);
    populateDrivers();
    std::string goneDriver, goneInput, goneOutput;
    if (selectText(*driverChoice, driver)) {
        populateDevices();
        if (!selectText(*inputChoice, input))
            goneInput = input; // "(none)" is always there
        if (!selectText(*outputChoice, output))
            goneOutput = output;
    } else {
        goneDriver = driver; // empty when the list was
    }
    populateSampleRates();
    selectText(*sampleRateChoice, rate);

    const wxString gone = goneChoicesMessage(goneDriver, goneInput, goneOutput);
    if (gone.empty())
        return true;
    showStatus(gone);
    return false;
}

void AudioSettingsPage::showStatus(const wxString& message)
{
    // Device names and reasons are the system's texts: an "&" in them is a
    // character, not a mnemonic.
    statusLabel = wxControl::EscapeMnemonics(message);
    setWrappedLabel(*statusText, statusLabel, GetClientSize().GetWidth() - 2 * kSideBorder);
    Layout();
}

void AudioSettingsPage::reportLostStream(const std::string& reason)
{
    showStatus("Audio device lost: " + wxString::FromUTF8(reason) + " Restart Quenfor to use audio again.");
}

void AudioSettingsPage::applySettings()
{
    // The running stream would end before the new one opens anyway; ending it
    // first lets the engine look for the devices that exist now (a JACK
    // server started since), which it can only do with no stream open. The
    // lists then offer them, and the choices are found again by name.
    audioEngine->closeStream();
    if (!refreshDevices())
        return; // what the user chose is gone: open and save nothing

    StreamConfig config;
    // "(none)" means what it says: no input, an output-only stream. -1 would
    // make the engine open the default input device instead.
    const bool noInputChosen = inputChoice->GetCount() > 0 && inputChoice->GetSelection() == 0;
    config.inputDevice = noInputChosen ? kNoInputDevice : selectedDeviceIndex(inputChoice, true);
    config.outputDevice = selectedDeviceIndex(outputChoice, false);
    config.sampleRate = 0.0; // the output device's default rate unless a rate is chosen
    config.framesPerBuffer = kFramesPerBuffer;

    const wxString rateText = wxString::FromUTF8(selectedText(*sampleRateChoice)).BeforeFirst(' ');
    double rate = 0.0;
    if (rateText.ToDouble(&rate))
        config.sampleRate = rate;

    if (audioEngine->openStream(config)) {
        // What was actually opened, not the page's texts.
        appSettings->audio = audioEngine->currentSettings();
        showStatus(appSettings->save() ? "Audio settings applied and saved"
                                       : "Audio settings applied, but could not be saved");
    } else {
        showStatus("Failed to open audio device: " + wxString::FromUTF8(audioEngine->lastError));
    }
}

void AudioSettingsPage::openAsioControlPanel()
{
    int device = selectedDeviceIndex(outputChoice, false);
    if (device == -1)
        device = selectedDeviceIndex(inputChoice, true);
    if (device == -1)
        return;

    PaError result = paNotInitialized;
    if (audioEngine->initialized) {
        // The driver cannot change its settings under a running stream.
        audioEngine->closeStream();
        result = showAsioControlPanel(device, GetHandle());
        if (result != paNoError)
            audioEngine->lastError = Pa_GetErrorText(result);
    }
    if (result == paNoError) {
        showStatus("Audio is stopped while the ASIO control panel is open. Close the panel, then press Apply.");
        return;
    }

    // Keep the reason before the apply below replaces it.
    const std::string reason = audioEngine->lastError;
    applySettings();
    showStatus("Could not open the ASIO control panel: " + wxString::FromUTF8(reason));
}

} // namespace ui
