// The audio settings page on the real audio engine: the JACK server on the
// dummy backend (CTest fixture, one duplex device "system" at 48000 Hz), or
// one that a test starts itself under a running stream, and
// ALSA devices of a test-only configuration in a temporary XDG_CONFIG_HOME,
// which also receives the settings.ini the page saves.

#include "AudioSettingsPageFixture.h"
#include "LogRecorder.h"
#include "RealStreamSupport.h"

#include <wx/utils.h>

namespace {

using namespace audiopage;

const char* const kJack = kJackHostApiName;
// ALSA with input devices only: nothing to play on.
const char* const kAlsaInputsOnly = R"(
pcm.quenfor_mic { type asym capture.pcm "null" }
)";

class AudioSettingsPageTest : public AudioSettingsPageFixture {
protected:
    explicit AudioSettingsPageTest(const char* asoundrc = kAlsaDevices)
        : AudioSettingsPageFixture(asoundrc, QUENFOR_JACK_SERVER_48K) {}
};

// The test ALSA devices after some were unplugged.
const char* const kAlsaWithoutMic = R"(
pcm.quenfor_duplex { type asym playback.pcm "null" capture.pcm "null" }
pcm.quenfor_speaker { type asym playback.pcm "null" }
)";
const char* const kAlsaWithoutSpeaker = R"(
pcm.quenfor_duplex { type asym playback.pcm "null" capture.pcm "null" }
pcm.quenfor_mic { type asym capture.pcm "null" }
)";
const char* const kAlsaDuplexOnly = R"(
pcm.quenfor_duplex { type asym playback.pcm "null" capture.pcm "null" }
)";
const char* const kNoAlsaDevices = "\n"; // ALSA then has no devices, so it is no driver either

using Texts = std::vector<std::string>;
const Texts kAlsaInputs{"(none)", "quenfor_duplex", "quenfor_mic"};
const Texts kAlsaOutputs{"quenfor_duplex", "quenfor_speaker"};

// The same page where the first driver has nowhere to play.
class AudioSettingsPageInputsOnlyTest : public AudioSettingsPageTest {
protected:
    AudioSettingsPageInputsOnlyTest() : AudioSettingsPageTest(kAlsaInputsOnly) {}
};

// A normal desktop: ALSA devices and no JACK server yet; the test starts one
// of its own later (kept apart from the other JACK tests by their lock).
class AudioSettingsPageLateServerTest : public AudioSettingsPageFixture {
protected:
    AudioSettingsPageLateServerTest() : AudioSettingsPageFixture(kAlsaDevices, OwnJackServer::name()) {}

    void TearDown() override
    {
        AudioSettingsPageFixture::TearDown();
        engine.reset(); // its JACK clients leave before their server stops
    }

    OwnJackServer server;
};

TEST_F(AudioSettingsPageTest, StartsEmptyWithTheAsioButtonHidden)
{
    for (wxChoice* choice : {driver, input, output, rate})
        EXPECT_EQ(choice->GetCount(), 0u);
    EXPECT_FALSE(asio->IsShown());
    EXPECT_EQ(statusLine(), "");
    EXPECT_FALSE(page->populated);
    EXPECT_EQ(back->GetLabel(), "Back to Menu");
    EXPECT_EQ(asio->GetLabel(), "ASIO Control Panel...");
    EXPECT_EQ(apply->GetLabel(), "Apply");
}

TEST_F(AudioSettingsPageTest, BeforeAnyStreamTheFirstDriverItsDefaultInputAndTheFirstOutputArePreselected)
{
    page->populateDrivers();
    EXPECT_EQ(entries(*driver), (Texts{kAlsa, kJack}));
    EXPECT_EQ(selection(*driver), kAlsa);
    EXPECT_EQ(entries(*input), kAlsaInputs);
    // ALSA's default input here (no "default" device is configured) is its first.
    EXPECT_EQ(selection(*input), "quenfor_duplex");
    EXPECT_EQ(entries(*output), kAlsaOutputs);
    EXPECT_EQ(selection(*output), "quenfor_duplex");
    // The null device takes every rate of the table; 44100 is the engine's rate before any stream.
    EXPECT_EQ(entries(*rate), (Texts{"44100 Hz", "48000 Hz", "88200 Hz", "96000 Hz", "176400 Hz", "192000 Hz"}));
    EXPECT_EQ(selection(*rate), "44100 Hz");
    EXPECT_FALSE(asio->IsShown());
}

TEST_F(AudioSettingsPageTest, AfterAStreamTheListsShowItsDriverDevicesAndRate)
{
    const int jack = deviceIndex(kJack, "system");
    ASSERT_TRUE(engine->openStream({jack, jack, 48000.0, 512})) << engine->lastError;
    page->populateDrivers();
    EXPECT_EQ(selection(*driver), kJack);
    EXPECT_EQ(entries(*input), (Texts{"(none)", "system"}));
    EXPECT_EQ(selection(*input), "system");
    EXPECT_EQ(entries(*output), Texts{"system"});
    EXPECT_EQ(selection(*output), "system");
    EXPECT_EQ(entries(*rate), Texts{"48000 Hz"}); // the server's one rate
    EXPECT_EQ(selection(*rate), "48000 Hz");
    EXPECT_FALSE(asio->IsShown());
}

TEST_F(AudioSettingsPageTest, ChangingTheDriverRefillsEverythingAndADeviceOnlyTheRates)
{
    page->populateDrivers();
    pick(driver, kJack);
    EXPECT_EQ(entries(*input), (Texts{"(none)", "system"}));
    EXPECT_EQ(selection(*input), "system"); // the driver's default input, not a deaf "(none)"
    EXPECT_EQ(entries(*output), Texts{"system"});
    EXPECT_EQ(entries(*rate), Texts{"48000 Hz"});
    EXPECT_EQ(selection(*rate), "48000 Hz"); // 44100 is not offered: the first rate

    pick(driver, kAlsa);
    pick(output, "quenfor_speaker");
    pick(rate, "96000 Hz");
    pick(input, "quenfor_mic");
    EXPECT_EQ(selection(*output), "quenfor_speaker"); // the device lists stay
    EXPECT_EQ(selection(*rate), "44100 Hz");           // the rates were refilled
    EXPECT_EQ(entries(*rate).size(), 6u);
    EXPECT_EQ(engine->stream, nullptr); // nothing reached the engine
}

TEST_F(AudioSettingsPageTest, ApplyOpensTheChosenDevicesAndSavesWhatWasOpened)
{
    page->populateDrivers();
    pick(driver, kJack);
    pick(input, "system");
    guitest::click(*apply);

    EXPECT_EQ(statusLine(), "Audio settings applied and saved");
    ASSERT_NE(engine->stream, nullptr);
    const int jack = deviceIndex(kJack, "system");
    EXPECT_EQ(engine->streamConfig.inputDevice, jack);
    EXPECT_EQ(engine->streamConfig.outputDevice, jack);
    EXPECT_EQ(engine->sampleRate, 48000.0);
    EXPECT_EQ(engine->inputChannels, 2);

    ASSERT_TRUE(settings.audio.has_value());
    EXPECT_EQ(settings.audio->hostApi, kJack);
    EXPECT_EQ(settings.audio->inputDevice, "system");
    EXPECT_EQ(settings.audio->outputDevice, "system");
    EXPECT_EQ(settings.audio->sampleRate, 48000.0);

    const std::string saved = configHome.settingsText();
    EXPECT_NE(saved.find("[Audio]"), std::string::npos) << saved;
    EXPECT_NE(saved.find("HostApi=JACK Audio Connection Kit\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("InputDevice=system\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("OutputDevice=system\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("SampleRate=48000\n"), std::string::npos) << saved;

    AppSettings reloaded;
    reloaded.load();
    ASSERT_TRUE(reloaded.audio.has_value());
    EXPECT_EQ(reloaded.audio->inputDevice, "system");
}

TEST_F(AudioSettingsPageTest, NoneAsInputOpensAnOutputOnlyStreamAndSavesNoInput)
{
    page->populateDrivers();
    pick(driver, kJack);
    pick(input, "(none)"); // chosen, not left over
    guitest::click(*apply);

    EXPECT_EQ(statusLine(), "Audio settings applied and saved");
    ASSERT_NE(engine->stream, nullptr);
    EXPECT_EQ(engine->inputChannels, 0); // not the default input device
    EXPECT_EQ(engine->streamConfig.outputDevice, deviceIndex(kJack, "system"));
    ASSERT_TRUE(settings.audio.has_value());
    EXPECT_EQ(settings.audio->inputDevice, "");
    EXPECT_EQ(settings.audio->outputDevice, "system");
    EXPECT_NE(configHome.settingsText().find("InputDevice=\n"), std::string::npos);

    // Filled again, the page still shows no input.
    page->populateDrivers();
    EXPECT_EQ(selection(*driver), kJack);
    EXPECT_EQ(selection(*input), "(none)");
}

// A user who changes the driver and picks an output gets a trainer that
// hears: "(none)" stays only where it was chosen and applied for that driver.
TEST_F(AudioSettingsPageTest, AnUntouchedInputListLeadsToTheDriversDefaultInputAndAChosenNoneStays)
{
    page->populateDrivers();
    pick(driver, kJack);
    pick(input, "(none)");
    guitest::click(*apply);
    ASSERT_NE(engine->stream, nullptr);
    ASSERT_EQ(engine->inputChannels, 0);

    pick(driver, kAlsa);
    EXPECT_EQ(selection(*input), "quenfor_duplex");
    pick(output, "quenfor_speaker");
    guitest::click(*apply);
    EXPECT_EQ(statusLine(), "Audio settings applied and saved");
    EXPECT_EQ(engine->inputChannels, 2);
    EXPECT_EQ(settings.audio->inputDevice, "quenfor_duplex");
    EXPECT_NE(configHome.settingsText().find("InputDevice=quenfor_duplex\n"), std::string::npos);

    // Back on JACK, whose applied stream had no input: its default input
    // again, since the stream now running is ALSA's.
    pick(driver, kJack);
    EXPECT_EQ(selection(*input), "system");
}

TEST_F(AudioSettingsPageTest, TheRateChosenIsTheRateOpened)
{
    page->populateDrivers();
    pick(rate, "96000 Hz");
    guitest::click(*apply);
    EXPECT_EQ(statusLine(), "Audio settings applied and saved");
    EXPECT_EQ(engine->sampleRate, 96000.0);
    ASSERT_TRUE(settings.audio.has_value());
    EXPECT_EQ(settings.audio->inputDevice, "quenfor_duplex");
    EXPECT_EQ(settings.audio->hostApi, kAlsa);
    EXPECT_EQ(settings.audio->outputDevice, "quenfor_duplex");
    EXPECT_EQ(settings.audio->sampleRate, 96000.0);
}

TEST_F(AudioSettingsPageInputsOnlyTest, ADriverWithoutOutputsListsNoRatesAndApplyFailsWithTheEnginesReason)
{
    page->populateDrivers();
    EXPECT_EQ(selection(*driver), kAlsa);
    EXPECT_EQ(entries(*input), (Texts{"(none)", "quenfor_mic"}));
    EXPECT_EQ(entries(*output), Texts{});
    EXPECT_EQ(entries(*rate), Texts{});

    // A stream and saved settings from JACK first.
    pick(driver, kJack);
    guitest::click(*apply);
    ASSERT_NE(engine->stream, nullptr);
    const std::string savedBefore = configHome.settingsText();
    const AudioSettings before = *settings.audio;

    pick(driver, kAlsa);
    pick(input, "quenfor_mic");
    guitest::click(*apply);
    EXPECT_EQ(statusLine(), "Failed to open audio device: No output device available");
    EXPECT_EQ(engine->stream, nullptr);
    EXPECT_EQ(settings.audio->hostApi, before.hostApi);
    EXPECT_EQ(settings.audio->outputDevice, before.outputDevice);
    EXPECT_EQ(configHome.settingsText(), savedBefore);
}

TEST_F(AudioSettingsPageTest, ApplyThatCannotSaveSaysSoButKeepsTheStreamAndTheSettingsInMemory)
{
    // A file where the settings folder should be: the folder cannot be made.
    std::ofstream(configHome.folder + "/Quenfor") << "in the way";
    page->populateDrivers();
    LogRecorder log;
    guitest::click(*apply);
    EXPECT_EQ(statusLine(), "Audio settings applied, but could not be saved");
    // Besides the status line, one box that says which file and why.
    EXPECT_EQ(log.messages, std::vector<std::string>{"The settings could not be saved to '" + configHome.folder +
                                                     "/Quenfor/settings.ini': Not a directory."});
    EXPECT_NE(engine->stream, nullptr);
    ASSERT_TRUE(settings.audio.has_value());
    EXPECT_EQ(settings.audio->outputDevice, "quenfor_duplex");
}

TEST_F(AudioSettingsPageInputsOnlyTest, BackWithoutAStreamAppliesFirstAndLeavesEvenWhenThatFails)
{
    int backs = 0;
    page->onBack = [&] { ++backs; };
    page->populateDrivers();
    guitest::click(*back);
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(engine->stream, nullptr);
    EXPECT_EQ(statusLine(), "Failed to open audio device: No output device available");

    pick(driver, kJack);
    guitest::click(*back);
    EXPECT_EQ(backs, 2);
    EXPECT_NE(engine->stream, nullptr);
    EXPECT_EQ(statusLine(), "Audio settings applied and saved");
    EXPECT_TRUE(configHome.settingsExist());
}

TEST_F(AudioSettingsPageTest, BackWithAStreamLeavesWithoutApplying)
{
    const int jack = deviceIndex(kJack, "system");
    ASSERT_TRUE(engine->openStream({jack, jack, 48000.0, 512})) << engine->lastError;
    page->populateDrivers();
    pick(driver, kAlsa); // chosen but not applied
    guitest::click(*back); // no onBack assigned: only the apply question
    EXPECT_EQ(engine->streamConfig.outputDevice, jack);
    EXPECT_EQ(statusLine(), "");
    EXPECT_FALSE(configHome.settingsExist());
    EXPECT_EQ(selection(*driver), kAlsa); // the lists stay as the user left them
}

TEST_F(AudioSettingsPageTest, AsioPanelRefusedWhereThereIsNoAsioReopensTheStreamAndSaysWhy)
{
    page->populateDrivers();
    pick(driver, kJack);
    ASSERT_FALSE(asio->IsShown()); // hidden on every Linux driver
    // Even so, its action reports PortAudio's answer and restarts audio.
    guitest::click(*asio);
    EXPECT_EQ(statusLine(), "Could not open the ASIO control panel: " +
                                      wxString::FromUTF8(Pa_GetErrorText(paHostApiNotFound)));
    EXPECT_NE(engine->stream, nullptr);
    ASSERT_TRUE(settings.audio.has_value()); // that apply saved like any other
    EXPECT_EQ(settings.audio->hostApi, kJack);
    EXPECT_TRUE(configHome.settingsExist());
}

// Apply looks for the devices that exist now before it opens anything. A
// driver or device the user chose that is gone must not be replaced by
// another one, opened and saved as if it were the user's choice.
struct GoneChoiceCase {
    const char* name;
    const char* appliedInput; // running and saved before the unplugging
    const char* appliedOutput;
    const char* pickedOutput; // picked afterwards but not applied; nullptr: none
    const char* leftPlugged;
    const char* status;
    const char* driverThen; // the lists' usual preselection afterwards,
    const char* inputThen;  // which the next Apply opens and saves
    const char* outputThen;
};

const GoneChoiceCase kGoneChoiceCases[] = {
    {"InputGone", "quenfor_mic", "quenfor_speaker", nullptr, kAlsaWithoutMic,
     "The input device 'quenfor_mic' is no longer available. Choose a device and press Apply.", kAlsa,
     "quenfor_duplex", "quenfor_speaker"},
    {"OutputGone", "quenfor_mic", "quenfor_speaker", nullptr, kAlsaWithoutSpeaker,
     "The output device 'quenfor_speaker' is no longer available. Choose a device and press Apply.", kAlsa,
     "quenfor_mic", "quenfor_duplex"},
    {"BothGone", "quenfor_mic", "quenfor_speaker", nullptr, kAlsaDuplexOnly,
     "The input device 'quenfor_mic' and the output device 'quenfor_speaker' are no longer available. "
     "Choose devices and press Apply.",
     kAlsa, "quenfor_duplex", "quenfor_duplex"},
    {"PickedOutputGoneRunningOneThere", "quenfor_duplex", "quenfor_duplex", "quenfor_speaker",
     kAlsaWithoutSpeaker,
     "The output device 'quenfor_speaker' is no longer available. Choose a device and press Apply.", kAlsa,
     "quenfor_duplex", "quenfor_duplex"},
    {"DriverGone", "quenfor_mic", "quenfor_speaker", nullptr, kNoAlsaDevices,
     "The audio driver 'ALSA' is no longer available. Choose a driver and press Apply.", kJack, "system",
     "system"},
};

void PrintTo(const GoneChoiceCase& c, std::ostream* os) { *os << c.name; }

// One test per case: every Apply starts PortAudio afresh, which takes
// seconds under the sanitizers.
class AudioSettingsPageGoneChoiceTest : public AudioSettingsPageTest,
                                        public ::testing::WithParamInterface<GoneChoiceCase> {};

TEST_P(AudioSettingsPageGoneChoiceTest, ApplyOpensAndSavesNothingAndSaysWhichChoiceIsGone)
{
    const GoneChoiceCase& c = GetParam();
    page->populateDrivers();
    pick(input, c.appliedInput);
    pick(output, c.appliedOutput);
    guitest::click(*apply);
    ASSERT_EQ(statusLine(), "Audio settings applied and saved");
    if (c.pickedOutput)
        pick(output, c.pickedOutput);
    const std::string savedBefore = configHome.settingsText();

    configHome.setAlsaDevices(c.leftPlugged);
    guitest::click(*apply);
    EXPECT_EQ(statusLine(), c.status);
    EXPECT_EQ(engine->stream, nullptr);
    EXPECT_EQ(configHome.settingsText(), savedBefore);
    ASSERT_TRUE(settings.audio.has_value());
    EXPECT_EQ(settings.audio->hostApi, kAlsa);
    EXPECT_EQ(settings.audio->inputDevice, c.appliedInput);
    EXPECT_EQ(settings.audio->outputDevice, c.appliedOutput);
    EXPECT_EQ(selection(*driver), c.driverThen);
    EXPECT_EQ(selection(*input), c.inputThen);
    EXPECT_EQ(selection(*output), c.outputThen);

    // What the lists show now is the user's to apply.
    guitest::click(*apply);
    EXPECT_EQ(statusLine(), "Audio settings applied and saved");
    EXPECT_NE(engine->stream, nullptr);
    EXPECT_EQ(settings.audio->hostApi, c.driverThen);
    EXPECT_EQ(settings.audio->inputDevice, c.inputThen);
    EXPECT_EQ(settings.audio->outputDevice, c.outputThen);
    EXPECT_NE(configHome.settingsText().find("OutputDevice=" + std::string(c.outputThen) + "\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioSettingsPageGoneChoiceTest, ::testing::ValuesIn(kGoneChoiceCases),
                         [](const ::testing::TestParamInfo<GoneChoiceCase>& info) { return info.param.name; });

TEST_F(AudioSettingsPageTest, ADeviceThatIsGoneButWasNotChosenChangesNothing)
{
    page->populateDrivers();
    pick(input, "(none)");
    pick(output, "quenfor_speaker");
    guitest::click(*apply);
    ASSERT_NE(engine->stream, nullptr);

    configHome.setAlsaDevices(kAlsaWithoutMic);
    guitest::click(*apply);
    EXPECT_EQ(statusLine(), "Audio settings applied and saved");
    EXPECT_EQ(entries(*input), (Texts{"(none)", "quenfor_duplex"}));
    EXPECT_EQ(selection(*input), "(none)");
    EXPECT_EQ(engine->inputChannels, 0);
    EXPECT_EQ(engine->streamConfig.outputDevice, deviceIndex(kAlsa, "quenfor_speaker"));
}

// Shown while no stream runs (after the ASIO panel, say), the page looks for
// the devices too; a choice gone by then is named before Apply is pressed.
TEST_F(AudioSettingsPageTest, ShownWithoutAStreamThePageNamesAChoiceThatIsGone)
{
    page->populateDrivers();
    pick(output, "quenfor_speaker");
    guitest::click(*apply);
    engine->closeStream();
    const std::string savedBefore = configHome.settingsText();

    configHome.setAlsaDevices(kAlsaWithoutSpeaker);
    EXPECT_FALSE(page->refreshDevices());
    EXPECT_EQ(statusLine(),
              "The output device 'quenfor_speaker' is no longer available. Choose a device and press Apply.");
    EXPECT_EQ(selection(*output), "quenfor_duplex");
    EXPECT_EQ(engine->stream, nullptr);
    EXPECT_EQ(configHome.settingsText(), savedBefore);
}

// Reasons and device names make long lines: the status line wraps within
// the page at every width, wider again when the page widens, and shows every
// word, an "&" of the system's text included.
TEST_F(AudioSettingsPageTest, ALongStatusLineWrapsWithinThePageAtEveryWidth)
{
    const std::string reason = "The device 'Studio Interface Line Inputs 1 & 2 (USB Audio Class 2.0)' stopped "
                               "answering after it was unplugged from its hub.";
    page->reportLostStream(reason);
    const wxString shown = "Audio device lost: " + wxString::FromUTF8(reason) + " Restart Quenfor to use audio again.";
    std::vector<int> heights;
    for (int width : {1280, 680, 1280}) {
        SCOPED_TRACE(width);
        frame->SetClientSize(width, 600);
        guitest::pumpFor(50);
        ASSERT_EQ(page->GetClientSize().GetWidth(), width);
        EXPECT_EQ(statusLine(), shown);
        EXPECT_LE(status->GetBestSize().GetWidth(), width - 80);
        EXPECT_LE(status->GetRect().GetRight(), width - 40);
        EXPECT_GE(status->GetSize().GetHeight(), status->GetBestSize().GetHeight()); // no line cut off
        heights.push_back(status->GetBestSize().GetHeight());
    }
    EXPECT_GT(heights[1], heights[0]);
    EXPECT_EQ(heights[2], heights[0]);
}

TEST_F(AudioSettingsPageLateServerTest, AServerStartedUnderAnAlsaStreamIsOfferedAfterOneApply)
{
    page->populateDrivers();
    pick(output, "quenfor_speaker");
    pick(rate, "96000 Hz");
    guitest::click(*apply);
    ASSERT_NE(engine->stream, nullptr) << statusLine();
    ASSERT_EQ(entries(*driver), Texts{kAlsa});

    ASSERT_TRUE(server.start());
    // Shown again, the page leaves the running stream alone, so it cannot see the server yet.
    const PaStream* running = engine->stream;
    page->refreshDevices();
    EXPECT_EQ(engine->stream, running);
    EXPECT_EQ(entries(*driver), Texts{kAlsa});

    guitest::click(*apply);
    EXPECT_EQ(statusLine(), "Audio settings applied and saved");
    EXPECT_EQ(entries(*driver), (Texts{kAlsa, kJack}));
    // What was chosen is what opens, found by name among the devices found now.
    EXPECT_EQ(selection(*driver), kAlsa);
    EXPECT_EQ(selection(*input), "quenfor_duplex");
    EXPECT_EQ(selection(*output), "quenfor_speaker");
    EXPECT_EQ(selection(*rate), "96000 Hz");
    EXPECT_EQ(engine->streamConfig.inputDevice, deviceIndex(kAlsa, "quenfor_duplex"));
    EXPECT_EQ(engine->streamConfig.outputDevice, deviceIndex(kAlsa, "quenfor_speaker"));
    EXPECT_EQ(engine->sampleRate, 96000.0);

    // And the new driver opens like any other.
    pick(driver, kJack);
    guitest::click(*apply);
    EXPECT_EQ(statusLine(), "Audio settings applied and saved");
    ASSERT_NE(engine->stream, nullptr);
    EXPECT_EQ(engine->currentSettings().hostApi, kJack);
    EXPECT_EQ(engine->inputChannels, 2);
    ASSERT_TRUE(settings.audio.has_value());
    EXPECT_EQ(settings.audio->hostApi, kJack);
}

TEST_F(AudioSettingsPageTest, WithoutAWorkingEngineTheListsStayEmptyAndApplySaysWhy)
{
    engine->initialized = false; // as when PortAudio could not start
    page->populateDrivers();
    for (wxChoice* choice : {driver, input, output, rate})
        EXPECT_EQ(choice->GetCount(), 0u);
    EXPECT_FALSE(asio->IsShown());
    guitest::click(*asio); // names no device: nothing at all
    EXPECT_EQ(statusLine(), "");

    int backs = 0;
    page->onBack = [&] { ++backs; };
    guitest::click(*back);
    EXPECT_EQ(statusLine(), "Failed to open audio device: PortAudio is not initialized");
    EXPECT_EQ(backs, 1);
    EXPECT_FALSE(settings.audio.has_value());
    engine->initialized = true; // so the engine shuts PortAudio down
}

} // namespace
