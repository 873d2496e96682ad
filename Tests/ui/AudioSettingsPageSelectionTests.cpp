// Which devices and rate the audio settings page means by its lists: entries
// stand for devices by name, whatever their place, and the rate the stream
// runs at is the one preselected, whatever its place. On ALSA devices of a
// test-only configuration (no sound card needed) in a temporary
// XDG_CONFIG_HOME; no JACK server is reachable from these tests.

#include "GuiTestSupport.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/stattext.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioEngine.h"
#include "core/AppSettings.h"
#include "ui/AudioSettingsPage.h"

namespace {

const char* const kAlsa = "ALSA";

// Over the null PCM: one device both ways, then an output-only and an
// input-only one, so the input list's places differ from the devices'.
const char* const kAlsaDevices = R"(
pcm.quenfor_duplex { type asym playback.pcm "null" capture.pcm "null" }
pcm.quenfor_speaker { type asym playback.pcm "null" }
pcm.quenfor_mic { type asym capture.pcm "null" }
)";

std::string selection(const wxChoice& choice)
{
    return choice.GetSelection() == wxNOT_FOUND ? "<nothing>" : choice.GetStringSelection().utf8_string();
}

class AudioSettingsPageSelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quenfor-audio-selection-XXXXXX";
        configHome = mkdtemp(pattern);
        wxMkdir(configHome + "/alsa");
        std::ofstream(configHome + "/alsa/asoundrc") << kAlsaDevices;
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        setenv("JACK_DEFAULT_SERVER", "quenfor-no-server-here", 1);
        setenv("JACK_NO_START_SERVER", "1", 1);

        engine = std::make_unique<AudioEngine>();
        ASSERT_TRUE(engine->initialized) << engine->lastError;
        page = new ui::AudioSettingsPage(frame.get(), *engine, settings);
        frame.showAndSettle();
        // Controls in creation order: Back, then label and list per row, ...
        driver = uitest::childAt<wxChoice>(page, 2);
        input = uitest::childAt<wxChoice>(page, 4);
        output = uitest::childAt<wxChoice>(page, 6);
        rate = uitest::childAt<wxChoice>(page, 8);
        apply = uitest::childAt<wxButton>(page, 10);
        status = uitest::childAt<wxStaticText>(page, 11);
    }

    void TearDown() override
    {
        if (engine)
            engine->closeStream();
        wxFileName::Rmdir(configHome, wxPATH_RMDIR_RECURSIVE);
    }

    int alsaDevice(const std::string& name) const
    {
        for (const HostApiInfo& api : engine->hostApis())
            if (api.name == kAlsa)
                for (const DeviceInfo& device : api.devices)
                    if (device.name == name)
                        return device.index;
        ADD_FAILURE() << "no ALSA device " << name;
        return -1;
    }

    // The user picks an entry by its text.
    void pick(wxChoice* choice, const std::string& text)
    {
        const int index = choice->FindString(wxString::FromUTF8(text), true);
        ASSERT_NE(index, wxNOT_FOUND) << text;
        uitest::selectChoice(*choice, index);
    }

    std::string configHome;
    std::unique_ptr<AudioEngine> engine;
    AppSettings settings;
    uitest::TestFrame frame;
    ui::AudioSettingsPage* page = nullptr;
    wxChoice* driver = nullptr;
    wxChoice* input = nullptr;
    wxChoice* output = nullptr;
    wxChoice* rate = nullptr;
    wxButton* apply = nullptr;
    wxStaticText* status = nullptr;
};

TEST_F(AudioSettingsPageSelectionTest, ApplyOpensTheDevicesNamedInTheListsWhateverTheirPlaces)
{
    page->populateDrivers();
    ASSERT_EQ(selection(*driver), kAlsa);
    // The input list has "(none)" first and no output-only device, so its
    // places never match the places of the driver's devices.
    struct Case {
        const char* input;
        const char* output;
        const char* rate;
    };
    const std::vector<Case> cases = {
        {"quenfor_mic", "quenfor_speaker", "48000 Hz"},
        {"quenfor_duplex", "quenfor_speaker", "96000 Hz"},
        {"quenfor_mic", "quenfor_duplex", "44100 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " / " + c.output);
        pick(output, c.output);
        pick(input, c.input);
        pick(rate, c.rate);
        guitest::click(*apply);
        ASSERT_EQ(status->GetLabel(), "Audio settings applied and saved");
        EXPECT_EQ(engine->streamConfig.inputDevice, alsaDevice(c.input));
        EXPECT_EQ(engine->streamConfig.outputDevice, alsaDevice(c.output));
        EXPECT_EQ(engine->sampleRate, std::atof(c.rate));
        ASSERT_TRUE(settings.audio.has_value());
        EXPECT_EQ(settings.audio->inputDevice, c.input);
        EXPECT_EQ(settings.audio->outputDevice, c.output);
    }
}

TEST_F(AudioSettingsPageSelectionTest, TheRunningStreamsDevicesAndRateArePreselectedWhereverTheyStand)
{
    // Every rate of the null device's list, 44100 (entry 0) to 192000 (entry 5).
    for (double running : {48000.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(running);
        ASSERT_TRUE(engine->openStream({alsaDevice("quenfor_mic"), alsaDevice("quenfor_speaker"), running, 512}))
            << engine->lastError;
        page->populateDrivers();
        EXPECT_EQ(selection(*driver), kAlsa);
        EXPECT_EQ(selection(*input), "quenfor_mic");
        EXPECT_EQ(selection(*output), "quenfor_speaker");
        ASSERT_EQ(rate->GetCount(), 6u);
        EXPECT_EQ(selection(*rate), wxString::Format("%.0f Hz", running).utf8_string());
    }
}

} // namespace
