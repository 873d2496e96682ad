// The audio engine on real PortAudio streams over ALSA devices that a
// test-only user configuration ($XDG_CONFIG_HOME/alsa/asoundrc) defines: the
// "file" plugin feeds a raw float file as capture input and writes what is
// played into another; "multi" fixes a device's channel count (one output
// channel, one or three input channels), which no JACK device can show; "asym"
// makes one-direction devices. These devices are not clocked: the stream runs
// as fast as the files allow, so each test runs it only briefly.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "RealStreamSupport.h"
#include "core/DetectionConfig.h"
#include "training/TrainingSessionController.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kInputFrames = 1 << 20;

// Frame i of channel c: distinct per channel, never zero.
float inputSample(int channel, int frame) {
    return static_cast<float>(channel + 1) * 0.125f + static_cast<float>(frame % 4096) / 65536.0f;
}

std::vector<float> inputChannel(int channel, int frames) {
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        samples[static_cast<std::size_t>(i)] = inputSample(channel, i);
    }
    return samples;
}

void writeInterleavedInput(const fs::path& path, int channels) {
    std::vector<float> frames(static_cast<std::size_t>(kInputFrames * channels));
    for (int i = 0; i < kInputFrames; ++i) {
        for (int c = 0; c < channels; ++c) {
            frames[static_cast<std::size_t>(i * channels + c)] = inputSample(c, i);
        }
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(frames.data()),
               static_cast<std::streamsize>(frames.size() * sizeof(float)));
}

std::vector<std::vector<float>> readInterleaved(const fs::path& path, int channels) {
    std::ifstream file(path, std::ios::binary);
    std::vector<float> all;
    float value = 0.0f;
    while (file.read(reinterpret_cast<char*>(&value), sizeof value)) {
        all.push_back(value);
    }
    std::vector<std::vector<float>> split(static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i + static_cast<std::size_t>(channels) <= all.size(); i += channels) {
        for (int c = 0; c < channels; ++c) {
            split[static_cast<std::size_t>(c)].push_back(all[i + static_cast<std::size_t>(c)]);
        }
    }
    return split;
}

// A scratch folder with the ALSA configuration of one test; PortAudio reads
// it at Pa_Initialize, so the engine is made after.
class AlsaEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("quenfor-alsa-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "alsa");
        // No JACK server by this name: only the ALSA devices below are there.
        useJackServer("quenfor-no-such-server");
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }

    void TearDown() override {
        engine.reset();
        fs::remove_all(folder);
    }

    void writeConfig(const std::string& text) {
        std::ofstream(folder / "alsa" / "asoundrc") << text;
    }

    // quenfor_in2: two capture channels read from in2.raw; quenfor_out: a
    // stereo output written to out.raw. The "multi" devices quenfor_in1 and
    // quenfor_in3 report one and three input channels (their samples arrive
    // as silence: multi does not pull from the file plugin), quenfor_mono_out
    // one output channel. "default" pairs quenfor_in2 with quenfor_out.
    void writeFullConfig() {
        writeInterleavedInput(folder / "in2.raw", 2);
        std::string text;
        text += "pcm.quenfor_in2 { type file slave.pcm \"null\" file \"/dev/null\" infile \"" +
                (folder / "in2.raw").string() + "\" format \"raw\" }\n";
        text += "pcm.quenfor_out { type file slave.pcm \"null\" file \"" +
                (folder / "out.raw").string() + "\" format \"raw\" }\n";
        for (int channels : {1, 3}) {
            text += "pcm.quenfor_in" + std::to_string(channels) +
                    " { type multi slaves.a { pcm \"null\" channels " + std::to_string(channels) + " }";
            for (int c = 0; c < channels; ++c) {
                text += " bindings." + std::to_string(c) + " { slave a channel " +
                        std::to_string(c) + " }";
            }
            text += " }\n";
        }
        text += "pcm.quenfor_mono_out { type multi slaves.a { pcm \"null\" channels 1 }"
                " bindings.0 { slave a channel 0 } }\n";
        text += "pcm.only_out { type asym playback.pcm \"null\" }\n";
        text += "pcm.!default { type asym playback.pcm \"quenfor_out\" capture.pcm \"quenfor_in2\" }\n";
        writeConfig(text);
    }

    void makeEngine() {
        engine = std::make_unique<AudioEngine>();
        ASSERT_TRUE(engine->initialized) << engine->lastError;
    }

    int alsaDevice(const std::string& name) const { return findDevice(*engine, "ALSA", name); }

    // Runs the stream briefly and returns the recorded output channels.
    std::vector<std::vector<float>> runAndRecord(const StreamConfig& config) {
        EXPECT_TRUE(engine->openStream(config)) << engine->lastError;
        std::this_thread::sleep_for(10ms);
        engine->closeStream();
        return readInterleaved(folder / "out.raw", 2);
    }

    fs::path folder;
    std::unique_ptr<AudioEngine> engine;
    SoundFontSynth* noSynth = nullptr;
    std::mutex synthMutex;
    TrainingSessionController controller{&noSynth, &synthMutex, 44100.0f, DetectionConfig{}};
};

TEST_F(AlsaEngineTest, TwoInputChannelsReachTheTwoOutputsBitExact) {
    writeFullConfig();
    makeEngine();
    const int input = alsaDevice("quenfor_in2");
    const int output = alsaDevice("quenfor_out");
    ASSERT_GE(input, 0);
    ASSERT_GE(output, 0);
    for (const bool withSession : {false, true}) {
        SCOPED_TRACE(withSession ? "with the session as sink" : "without a sink");
        engine->processor = withSession ? &controller : nullptr;
        fs::remove(folder / "out.raw");
        const auto out = runAndRecord({input, output, 48000.0, 512});
        EXPECT_EQ(engine->inputChannels, 2);
        EXPECT_EQ(engine->outputChannels, 2);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_TRUE(findExactCopy(out[0], inputChannel(0, 8192)).has_value());
        EXPECT_TRUE(findExactCopy(out[1], inputChannel(1, 8192)).has_value());
    }
    EXPECT_GT(controller.peakHistory.writeCount.load(), 0);
}

// Devices with one and with three input channels open with one and two; what
// the callback makes of those counts is shown by calling it directly, since
// these devices deliver no samples of their own.
TEST_F(AlsaEngineTest, InputChannelCountsAreClampedAndRoutedToBothOutputs) {
    writeFullConfig();
    makeEngine();
    const int output = alsaDevice("quenfor_out");
    for (const auto& [device, opened] : {std::pair{"quenfor_in1", 1}, std::pair{"quenfor_in3", 2}}) {
        SCOPED_TRACE(device);
        const int input = alsaDevice(device);
        ASSERT_GE(input, 0);
        EXPECT_EQ(Pa_GetDeviceInfo(input)->maxInputChannels, opened == 1 ? 1 : 3);
        ASSERT_TRUE(engine->openStream({input, output, 48000.0, 512})) << engine->lastError;
        EXPECT_EQ(engine->inputChannels, opened);
        engine->closeStream();
    }

    const std::vector<float> a = inputChannel(0, 512), b = inputChannel(1, 512), c = inputChannel(2, 512);
    const float* inputs[] = {a.data(), b.data(), c.data()};
    std::vector<float> left(512, 9.0f), right(512, 9.0f);
    float* outputs[] = {left.data(), right.data()};
    engine->processor = nullptr;
    engine->outputChannels = 2;
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        engine->inputChannels = channels;
        EXPECT_EQ(AudioEngine::audioCallback(inputs, outputs, 512, nullptr, 0, engine.get()), paContinue);
        EXPECT_EQ(left, a);
        EXPECT_EQ(right, channels == 1 ? a : b);
    }
    // No input buffers: both outputs silent.
    EXPECT_EQ(AudioEngine::audioCallback(nullptr, outputs, 512, nullptr, 0, engine.get()), paContinue);
    EXPECT_EQ(left, std::vector<float>(512, 0.0f));
    EXPECT_EQ(right, std::vector<float>(512, 0.0f));
}

TEST_F(AlsaEngineTest, OneChannelOutputIsRefusedAndThePreviousStreamIsGone) {
    writeFullConfig();
    makeEngine();
    const int input = alsaDevice("quenfor_in2");
    const int stereo = alsaDevice("quenfor_out");
    const int mono = alsaDevice("quenfor_mono_out");
    ASSERT_EQ(Pa_GetDeviceInfo(mono)->maxOutputChannels, 1);
    ASSERT_GE(mono, 0);
    ASSERT_TRUE(engine->openStream({input, stereo, 48000.0, 512})) << engine->lastError;

    EXPECT_FALSE(engine->openStream({input, mono, 48000.0, 512}));
    EXPECT_EQ(engine->lastError, "Output device must provide at least 2 channels");
    EXPECT_EQ(engine->stream, nullptr);
    // The counts of the refused attempt are kept; the description of the last
    // stream that started too.
    EXPECT_EQ(engine->outputChannels, 1);
    EXPECT_EQ(engine->inputChannels, 2);
    EXPECT_EQ(engine->streamConfig.outputDevice, stereo);
    EXPECT_EQ(engine->currentSettings().outputDevice, "quenfor_out");

    // An index that names no device is refused the same way.
    EXPECT_FALSE(engine->openStream({input, 999, 48000.0, 512}));
    EXPECT_EQ(engine->lastError, "Output device must provide at least 2 channels");
    EXPECT_EQ(engine->outputChannels, 0);

    // A later good open empties the error.
    EXPECT_TRUE(engine->openStream({input, stereo, 48000.0, 512}));
    EXPECT_EQ(engine->lastError, "");
}

TEST_F(AlsaEngineTest, DefaultDevicesAndRateAreResolvedAndStored) {
    writeFullConfig();
    makeEngine();
    std::vector<double> started;
    engine->onStreamStarted = [&](double rate) { started.push_back(rate); };
    const int defaultInput = Pa_GetDefaultInputDevice();
    const int defaultOutput = Pa_GetDefaultOutputDevice();
    ASSERT_GE(defaultInput, 0);
    ASSERT_GE(defaultOutput, 0);
    const double defaultRate = Pa_GetDeviceInfo(defaultOutput)->defaultSampleRate;

    ASSERT_TRUE(engine->openStream({-1, -1, 0.0, 512})) << engine->lastError;
    EXPECT_EQ(engine->streamConfig.inputDevice, defaultInput);
    EXPECT_EQ(engine->streamConfig.outputDevice, defaultOutput);
    EXPECT_EQ(engine->streamConfig.sampleRate, defaultRate);
    EXPECT_EQ(engine->sampleRate, defaultRate);
    EXPECT_EQ(started, std::vector<double>{defaultRate});
    const AudioSettings current = engine->currentSettings();
    EXPECT_EQ(current.hostApi, "ALSA");
    EXPECT_EQ(current.inputDevice, Pa_GetDeviceInfo(defaultInput)->name);
    EXPECT_EQ(current.outputDevice, Pa_GetDeviceInfo(defaultOutput)->name);
}

TEST_F(AlsaEngineTest, QueriesOverAlsaDevices) {
    writeFullConfig();
    makeEngine();
    // Host APIs without devices (OSS here, JACK without a server) are left out.
    const std::vector<HostApiInfo> apis = engine->hostApis();
    for (PaHostApiIndex i = 0; i < Pa_GetHostApiCount(); ++i) {
        const bool listed = std::any_of(apis.begin(), apis.end(),
                                        [&](const HostApiInfo& api) { return api.index == i; });
        EXPECT_EQ(listed, Pa_GetHostApiInfo(i)->deviceCount > 0) << Pa_GetHostApiInfo(i)->name;
    }

    // A saved input name that only an output-only device carries is not matched.
    const StreamConfig resolved = engine->resolveStreamConfig({"ALSA", "only_out", "only_out", 0.0});
    EXPECT_EQ(resolved.inputDevice, -1);
    EXPECT_EQ(resolved.outputDevice, alsaDevice("only_out"));
    EXPECT_EQ(resolved.sampleRate, 0.0);

    // These plugins take every rate: the whole table, in its order. (Probing
    // a "multi" capture device for a stream hangs in ALSA, so the file one.)
    const std::vector<double> table{44100, 48000, 88200, 96000, 176400, 192000};
    EXPECT_EQ(engine->supportedSampleRates(alsaDevice("quenfor_in2"), alsaDevice("only_out")), table);
    EXPECT_EQ(engine->supportedSampleRates(-1, alsaDevice("only_out")), table);
}

TEST_F(AlsaEngineTest, WithoutAnInputDeviceTheStreamIsOutputOnly) {
    writeConfig("pcm.only_out { type asym playback.pcm \"null\" }\n"
                "pcm.!default { type asym playback.pcm \"null\" }\n");
    makeEngine();
    ASSERT_EQ(Pa_GetDefaultInputDevice(), paNoDevice);
    engine->processor = &controller;

    ASSERT_TRUE(engine->openStream({-1, -1, 48000.0, 512})) << engine->lastError;
    EXPECT_EQ(engine->inputChannels, 0);
    EXPECT_EQ(engine->streamConfig.inputDevice, -1);
    std::this_thread::sleep_for(100ms);
    engine->closeStream();
    // pushInput never ran: the level display and detection saw nothing.
    EXPECT_EQ(controller.peakHistory.writeCount.load(), 0);
    EXPECT_EQ(engine->currentSettings().inputDevice, "");
}

TEST_F(AlsaEngineTest, WithoutAnOutputDeviceNothingOpens) {
    writeInterleavedInput(folder / "in2.raw", 2);
    writeConfig("pcm.only_in { type asym capture.pcm { type file slave.pcm \"null\" file \"/dev/null\""
                " infile \"" + (folder / "in2.raw").string() + "\" format \"raw\" } }\n"
                "pcm.!default { type asym capture.pcm \"only_in\" }\n");
    makeEngine();
    ASSERT_EQ(Pa_GetDefaultOutputDevice(), paNoDevice);
    EXPECT_FALSE(engine->openStream({-1, -1, 0.0, 512}));
    EXPECT_EQ(engine->lastError, "No output device available");
    EXPECT_EQ(engine->stream, nullptr);
    EXPECT_EQ(engine->sampleRate, 44100.0);
}

TEST_F(AlsaEngineTest, UninitialisedEngineRefusesEverything) {
    writeFullConfig();
    makeEngine();
    // Pa_Initialize does not fail on demand; the flag is what every operation reads.
    engine->initialized = false;
    EXPECT_FALSE(engine->openStream({-1, -1, 0.0, 512}));
    EXPECT_EQ(engine->lastError, "PortAudio is not initialized");
    EXPECT_EQ(engine->stream, nullptr);
    EXPECT_TRUE(engine->hostApis().empty());
    EXPECT_TRUE(engine->supportedSampleRates(-1, alsaDevice("quenfor_out")).empty());
    const StreamConfig config = engine->resolveStreamConfig({"ALSA", "quenfor_in2", "quenfor_out", 96000.0});
    EXPECT_EQ(config.inputDevice, -1);
    EXPECT_EQ(config.outputDevice, -1);
    EXPECT_EQ(config.sampleRate, 96000.0);
    EXPECT_EQ(engine->currentSettings().outputDevice, "");
    engine->initialized = true; // so the destructor balances Pa_Initialize
}

TEST(AsioControlPanel, AnswersHostApiNotFoundWithoutAsio) {
    EXPECT_EQ(showAsioControlPanel(0, nullptr), paHostApiNotFound);
    EXPECT_STREQ(Pa_GetErrorText(paHostApiNotFound), "Host API not found");
}

} // namespace
