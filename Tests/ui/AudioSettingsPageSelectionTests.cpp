// Which devices and rate the audio settings page means by its lists: entries
// stand for devices by name, whatever their place, and the rate the stream
// runs at is the one preselected, whatever its place. On ALSA devices of a
// test-only configuration (no sound card needed) in a temporary
// XDG_CONFIG_HOME; no JACK server is reachable from these tests.

#include "AudioSettingsPageFixture.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace audiopage;

class AudioSettingsPageSelectionTest : public AudioSettingsPageFixture {
protected:
    AudioSettingsPageSelectionTest() : AudioSettingsPageFixture(kAlsaDevices, "quenfor-no-server-here")
    {
        setenv("JACK_NO_START_SERVER", "1", 1);
    }

    int alsaDevice(const std::string& name) const { return deviceIndex(kAlsa, name); }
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
        ASSERT_EQ(statusLine(), "Audio settings applied and saved");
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
