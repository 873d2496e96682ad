// The audio engine on real, clocked PortAudio streams: a JACK server on the
// dummy backend (started by the CTest fixture) gives a duplex device "system"
// with 2 inputs and 2 outputs at one fixed rate. A JACK client of our own
// plays recordings into the engine's ports and records what comes out.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>

#include "JackFeeder.h"
#include "RealStreamSupport.h"
#include "SessionTestSupport.h"
#include "core/DetectionConfig.h"
#include "training/TrainingSessionController.h"

namespace {

using namespace std::chrono_literals;

// Reads every unread sample of the ring, as note detection would.
void drainRing(SampleRingBuffer& ring, std::vector<float>& into) {
    const std::int32_t count = ring.available();
    if (count <= 0) {
        return;
    }
    const std::size_t end = into.size();
    into.resize(end + static_cast<std::size_t>(count));
    ring.read(into.data() + end, count);
}

// Plays into both of the engine's inputs and records both of its outputs.
// PortAudio numbers the ports of every new stream on from the last one, so
// they are found by prefix rather than by name.
void connectToBothChannels(JackFeeder& feeder) {
    ASSERT_TRUE(feeder.ok()) << feeder.error();
    const std::vector<std::string> ins = feeder.portsMatching("^Quenfor:in_");
    const std::vector<std::string> outs = feeder.portsMatching("^Quenfor:out_");
    ASSERT_EQ(ins.size(), 2u);
    ASSERT_EQ(outs.size(), 2u);
    for (int c = 0; c < 2; ++c) {
        ASSERT_TRUE(feeder.feed(c, ins[c])) << feeder.error();
        ASSERT_TRUE(feeder.capture(c, outs[c])) << feeder.error();
    }
}

// JACK's dummy driver reports xruns of its own on a loaded machine, and a
// cycle lost to one breaks any sample-exact comparison. `run(disturbed)`
// plays one measurement and sets `disturbed` when an xrun hit it, before
// checking anything; such a run is repeated a few times.
template <typename Run>
void repeatUntilXrunFree(Run run) {
    constexpr int kAttempts = 4;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        bool disturbed = false;
        run(disturbed);
        if (!disturbed) {
            return;
        }
    }
    GTEST_SKIP() << "every run was disturbed by a JACK xrun; the machine is too busy";
}

class JackEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        useJackServer(serverName());
        engine = std::make_unique<AudioEngine>();
        ASSERT_TRUE(engine->initialized) << engine->lastError;
        jackDevice = findJackDevice(*engine);
        ASSERT_GE(jackDevice, 0) << "no JACK device: is the test server " << serverName()
                                 << " running?";
    }

    virtual const char* serverName() const { return QUENFOR_JACK_SERVER_48K; }

    StreamConfig jackStream(double rate) const {
        return {jackDevice, jackDevice, rate, 512};
    }

    // With the session as sink and with none: plays one recording into each
    // of the engine's two inputs on a fresh 48 kHz stream, records both
    // outputs until 0.1 s after the end and reads what the session's sample
    // ring received, then calls check(withSession, feeder, ring) with the
    // stream closed. A run that an xrun disturbed is repeated.
    template <typename Check>
    void playThroughTheEngine(const std::vector<std::vector<float>>& recordings, Check check) {
        for (const bool withSession : {true, false}) {
          SCOPED_TRACE(withSession ? "with the session as sink" : "without a sink");
          repeatUntilXrunFree([&](bool& disturbed) {
            engine->processor = withSession ? &controller : nullptr;
            ASSERT_TRUE(engine->openStream(jackStream(48000.0))) << engine->lastError;

            JackFeeder feeder("QuenforTestFeeder", QUENFOR_JACK_SERVER_48K, 2, 2);
            ASSERT_NO_FATAL_FAILURE(connectToBothChannels(feeder));

            if (withSession) {
                controller.start(TrainingSettings{});
            }
            std::vector<float> ring;
            feeder.start(recordings, recordings[0].size() + 4800);
            while (!feeder.waitFinished(10)) {
                drainRing(controller.inputRing, ring);
            }
            drainRing(controller.inputRing, ring);
            controller.stop();
            engine->closeStream();
            if (feeder.xruns() > 0) {
                disturbed = true;
                return;
            }
            check(withSession, feeder, ring);
          });
        }
    }

    SoundFontSynth* noSynth = nullptr;
    std::mutex synthMutex;
    TrainingSessionController controller{&noSynth, &synthMutex, 48000.0f, DetectionConfig{}};
    std::unique_ptr<AudioEngine> engine;
    int jackDevice = -1;
};

class JackEngine44100Test : public JackEngineTest {
protected:
    const char* serverName() const override { return QUENFOR_JACK_SERVER_44K; }
};

TEST_F(JackEngineTest, ListsTheJackHostApiWithItsDuplexDevice) {
    const std::vector<HostApiInfo> apis = engine->hostApis();
    const HostApiInfo* jack = nullptr;
    for (const HostApiInfo& api : apis) {
        EXPECT_FALSE(api.devices.empty()) << api.name << " is listed without devices";
        if (api.name == kJackHostApiName) {
            jack = &api;
        }
    }
    ASSERT_NE(jack, nullptr);
    EXPECT_EQ(jack->type, paJACK);
    ASSERT_EQ(jack->devices.size(), 1u);
    const DeviceInfo& system = jack->devices.front();
    EXPECT_EQ(system.name, kJackDeviceName);
    EXPECT_EQ(system.maxInputChannels, 2);
    EXPECT_EQ(system.maxOutputChannels, 2);
    EXPECT_EQ(system.defaultSampleRate, 48000.0);
    EXPECT_EQ(Pa_GetDeviceInfo(system.index)->hostApi, jack->index);
}

TEST_F(JackEngineTest, DuplexStreamRunsTheCallbackAtRealPace) {
    std::vector<double> started;
    engine->onStreamStarted = [&](double rate) { started.push_back(rate); };
    engine->processor = &controller;

    ASSERT_TRUE(engine->openStream(jackStream(48000.0))) << engine->lastError;
    EXPECT_NE(engine->stream, nullptr);
    EXPECT_EQ(engine->inputChannels, 2);
    EXPECT_EQ(engine->outputChannels, 2);
    EXPECT_EQ(engine->lastError, "");
    EXPECT_EQ(started, std::vector<double>{48000.0});
    EXPECT_EQ(engine->streamConfig.inputDevice, jackDevice);
    EXPECT_EQ(engine->streamConfig.outputDevice, jackDevice);
    EXPECT_EQ(engine->streamConfig.sampleRate, 48000.0);
    EXPECT_EQ(engine->streamConfig.framesPerBuffer, 512u);
    EXPECT_EQ(engine->sampleRate, 48000.0);

    // Every 512-frame callback hands its input to the session, which keeps one
    // peak per 256 samples: two peaks per callback.
    ASSERT_TRUE(eventually([&] { return controller.peakHistory.writeCount.load() > 0; }, 2s));
    const auto t0 = std::chrono::steady_clock::now();
    const int peaks0 = controller.peakHistory.writeCount.load(std::memory_order_acquire);
    std::this_thread::sleep_for(1500ms);
    const int peaks1 = controller.peakHistory.writeCount.load(std::memory_order_acquire);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double callbacksPerSecond = (peaks1 - peaks0) / 2.0 / seconds;
    EXPECT_NEAR(callbacksPerSecond, 48000.0 / 512.0, 10.0);

    engine->closeStream();
    EXPECT_EQ(engine->stream, nullptr);
    const int peaksAfterClose = controller.peakHistory.writeCount.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(controller.peakHistory.writeCount.load(), peaksAfterClose);
    // Closing keeps what describes the last stream.
    EXPECT_EQ(engine->streamConfig.sampleRate, 48000.0);
    EXPECT_EQ(engine->inputChannels, 2);
}

// Input 0 and input 1 reach output 0 and output 1 sample for sample, and
// input 0 reaches the session's sample ring, with or without a session sink.
TEST_F(JackEngineTest, GuitarRecordingPassesThroughBitExactAndReachesTheSampleRing) {
    std::vector<float> guitar = readSoundFileChannel0(audioTestData("nyanstrat-A3-48000.wav"));
    ASSERT_GT(guitar.size(), 38400u);
    // 0.3 s of silence and 0.5 s of the pluck: the session then runs for less
    // than one lap of the sample ring, so the test reads every sample once.
    guitar.resize(38400);
    std::vector<float> inverted(guitar.size());
    for (std::size_t i = 0; i < guitar.size(); ++i) {
        inverted[i] = -guitar[i];
    }

    playThroughTheEngine({guitar, inverted}, [&](bool withSession, const JackFeeder& feeder,
                                                 const std::vector<float>& ring) {
        EXPECT_TRUE(findExactCopy(feeder.captured(0), guitar).has_value());
        EXPECT_TRUE(findExactCopy(feeder.captured(1), inverted).has_value());
        if (withSession) {
            EXPECT_TRUE(findExactCopy(ring, guitar).has_value());
        } else {
            EXPECT_TRUE(ring.empty());
        }
    });
}

// A broken driver or cable can put single wild samples into the input. None
// of them leaves the program: every output sample is finite and within full
// scale (NaN and infinity as 0, the rest clipped), and the tone around them
// passes bit for bit, with the session as sink and without.
TEST_F(JackEngineTest, WildInputSamplesLeaveAsFiniteSamplesWithinFullScale) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Glitch {
        std::size_t at;
        float played;
        float heard;
    };
    const Glitch glitches[2][4] = {
        {{4801, 1e20f, 1.0f}, {9602, kNaN, 0.0f}, {14403, -kInfinity, 0.0f}, {19204, 3.0f, 1.0f}},
        {{4801, -1e20f, -1.0f}, {9602, kInfinity, 0.0f}, {14403, -kNaN, 0.0f}, {19204, -3.0f, -1.0f}},
    };
    // Half a second of A4 a hair below full scale, in opposite phase on the two channels.
    std::vector<std::vector<float>> played(2, std::vector<float>(24000));
    for (std::size_t i = 0; i < played[0].size(); ++i) {
        const double phase = 2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / 48000.0;
        played[0][i] = 0.99f * static_cast<float>(std::sin(phase));
        played[1][i] = -played[0][i];
    }
    std::vector<std::vector<float>> heard = played;
    for (int c = 0; c < 2; ++c) {
        for (const Glitch& glitch : glitches[c]) {
            played[c][glitch.at] = glitch.played;
            heard[c][glitch.at] = glitch.heard;
        }
    }

    playThroughTheEngine(played, [&](bool, const JackFeeder& feeder, const std::vector<float>&) {
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE("out_" + std::to_string(c));
            const std::vector<float>& captured = feeder.captured(c);
            const auto wild = std::find_if(captured.begin(), captured.end(),
                                           [](float s) { return !std::isfinite(s) || std::fabs(s) > 1.0f; });
            EXPECT_EQ(wild, captured.end())
                << "sample " << (wild - captured.begin()) << " is " << (wild != captured.end() ? *wild : 0.0f);
            EXPECT_TRUE(findExactCopy(captured, heard[c]).has_value())
                << "the tone did not come through bit for bit with its wild samples limited";
        }
    });
}

// While the reference note plays, each output is the input plus the note as
// an identical synthesizer renders it, block by block; after it stops, the
// input alone again.
TEST_F(JackEngineTest, ReferenceNoteIsAddedOnTopOfTheInput) {
  repeatUntilXrunFree([&](bool& disturbed) {
    constexpr std::uint16_t kGuitarPreset = 26;
    constexpr int kKey = 57;
    SynthHandle played = loadSynth(kGeneralMidiSoundFont, 48000);
    SynthHandle twin = loadSynth(kGeneralMidiSoundFont, 48000);
    ASSERT_TRUE(played && twin) << kGeneralMidiSoundFont;
    SoundFontSynth* synth = played.get();
    TrainingSessionController session(&synth, &synthMutex, 48000.0f, DetectionConfig{});
    session.presetIndex = SoundFontSynth::findPresetIndex(synth, kGuitarPreset, 0);
    ASSERT_GE(session.presetIndex, 0);
    engine->processor = &session;
    // A failed assertion below leaves this run early with the stream still
    // running: stop it before the session its callback feeds goes away.
    struct StreamCloser {
        AudioEngine& engine;
        ~StreamCloser() {
            engine.closeStream();
            engine.processor = nullptr;
        }
    } closeStreamOnExit{*engine};
    ASSERT_TRUE(engine->openStream(jackStream(48000.0))) << engine->lastError;

    const std::vector<float> guitar = readSoundFileChannel0(audioTestData("nyanstrat-A3-48000.wav"));
    ASSERT_FALSE(guitar.empty());
    JackFeeder feeder("QuenforTestFeeder", QUENFOR_JACK_SERVER_48K, 2, 2);
    ASSERT_NO_FATAL_FAILURE(connectToBothChannels(feeder));
    feeder.start({guitar, guitar}, guitar.size() + 4800);
    const std::uint64_t begin = feeder.cycles();
    ASSERT_TRUE(eventually([&] { return feeder.cycles() >= begin + 60; }, 5s));
    session.startReferenceNote(kKey);
    ASSERT_TRUE(eventually([&] { return feeder.cycles() >= begin + 120; }, 5s));
    session.stopReferenceNote();
    ASSERT_TRUE(feeder.waitFinished(5000));
    engine->closeStream();
    if (feeder.xruns() > 0) {
        disturbed = true;
        return;
    }

    // Where the input lies in the capture, from the pluck's first sample.
    const std::vector<float>& left = feeder.captured(0);
    const std::vector<float>& right = feeder.captured(1);
    std::size_t firstGuitar = 0;
    while (guitar[firstGuitar] == 0.0f) ++firstGuitar;
    std::size_t firstOut = 0;
    while (left[firstOut] == 0.0f) ++firstOut;
    ASSERT_GE(firstOut, firstGuitar);
    const std::size_t delay = firstOut - firstGuitar;
    auto input = [&](std::size_t i) { return i >= delay && i - delay < guitar.size() ? guitar[i - delay] : 0.0f; };

    // Callbacks cover whole 512-frame cycles of the capture.
    std::size_t firstDiff = left.size(), lastDiff = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i] != input(i) || right[i] != input(i)) {
            firstDiff = std::min(firstDiff, i);
            lastDiff = i;
        }
    }
    ASSERT_LT(firstDiff, left.size()) << "the reference note never reached the output";
    EXPECT_LT(lastDiff + 4800, left.size()) << "the note went on after it was stopped";
    const std::size_t lastBlock = lastDiff / 512;
    bool matched = false;
    // The note's first block may start in silence; try the blocks before too.
    for (std::size_t firstBlock = firstDiff / 512 + 1; firstBlock-- > 0 && !matched && firstBlock + 3 > firstDiff / 512;) {
        SynthHandle fresh = loadSynth(kGeneralMidiSoundFont, 48000);
        SoundFontSynth::noteOn(fresh.get(), session.presetIndex, kKey, 1.0f);
        std::vector<float> block(1024);
        matched = true;
        for (std::size_t b = firstBlock; b <= lastBlock && matched; ++b) {
            SoundFontSynth::renderFloat(fresh.get(), block.data(), 512);
            for (std::size_t f = 0; f < 512 && matched; ++f) {
                const std::size_t i = b * 512 + f;
                float expectedLeft = input(i);
                expectedLeft += block[2 * f];
                float expectedRight = input(i);
                expectedRight += block[2 * f + 1];
                matched = left[i] == expectedLeft && right[i] == expectedRight;
            }
        }
    }
    EXPECT_TRUE(matched) << "output is not input plus the rendered note";
  });
}

TEST_F(JackEngineTest, UnsupportedRateFailsWithPortAudiosTextAndLeavesNoStream) {
    ASSERT_TRUE(engine->openStream(jackStream(48000.0))) << engine->lastError;
    const StreamConfig running = engine->streamConfig;
    int startedCalls = 0;
    engine->onStreamStarted = [&](double) { ++startedCalls; };

    EXPECT_FALSE(engine->openStream(jackStream(44100.0)));
    EXPECT_EQ(engine->lastError, Pa_GetErrorText(paInvalidSampleRate));
    EXPECT_EQ(engine->stream, nullptr);
    EXPECT_EQ(startedCalls, 0);
    // The engine's ports are gone from the server: no stream is left behind.
    JackFeeder observer("QuenforTestObserver", QUENFOR_JACK_SERVER_48K, 0, 0);
    ASSERT_TRUE(observer.ok()) << observer.error();
    EXPECT_TRUE(observer.portsMatching("^Quenfor:").empty());
    // What describes the last stream that started stays.
    EXPECT_EQ(engine->streamConfig.inputDevice, running.inputDevice);
    EXPECT_EQ(engine->streamConfig.outputDevice, running.outputDevice);
    EXPECT_EQ(engine->streamConfig.sampleRate, 48000.0);
    EXPECT_EQ(engine->sampleRate, 48000.0);
    EXPECT_EQ(engine->currentSettings().sampleRate, 48000.0);

    // The next good open runs again and forgets the error.
    EXPECT_TRUE(engine->openStream(jackStream(48000.0)));
    EXPECT_EQ(engine->lastError, "");
    EXPECT_EQ(startedCalls, 1);
    EXPECT_EQ(observer.portsMatching("^Quenfor:out_").size(), 2u);
}

// What every port of the engine is connected to, port by port.
std::map<std::string, std::vector<std::string>> engineWiring(const JackFeeder& observer) {
    std::map<std::string, std::vector<std::string>> wiring;
    for (const std::string& port : observer.portsMatching("^Quenfor:")) {
        wiring[port] = observer.connections(port);
    }
    return wiring;
}

TEST_F(JackEngineTest, ReopeningKeepsThePortNamesAndTheConnectionsMadeByHand) {
    ASSERT_TRUE(engine->openStream(jackStream(48000.0))) << engine->lastError;
    JackFeeder guitar("QuenforTestFeeder", QUENFOR_JACK_SERVER_48K, 1, 1);
    ASSERT_TRUE(guitar.ok()) << guitar.error();
    // By hand: the feeder alone into in_0, the second capture channel into
    // in_1 as well, out_1 to the feeder besides the speaker.
    ASSERT_TRUE(guitar.feed(0, "Quenfor:in_0")) << guitar.error();
    ASSERT_TRUE(guitar.connect("system:capture_2", "Quenfor:in_1"));
    ASSERT_TRUE(guitar.connect("system:capture_1", "Quenfor:in_1"));
    ASSERT_TRUE(guitar.capture(0, "Quenfor:out_1")) << guitar.error();
    const auto byHand = engineWiring(guitar);
    using Names = std::vector<std::string>;
    ASSERT_EQ(byHand.at("Quenfor:in_0"), Names{"QuenforTestFeeder:out_0"});
    ASSERT_EQ(byHand.at("Quenfor:in_1"), (Names{"system:capture_1", "system:capture_2"}));
    ASSERT_EQ(byHand.at("Quenfor:out_1"), (Names{"QuenforTestFeeder:capture_0", "system:playback_2"}));

    for (int apply = 1; apply <= 2; ++apply) {
        SCOPED_TRACE("reopened " + std::to_string(apply) + " time(s)");
        ASSERT_TRUE(engine->openStream(jackStream(48000.0))) << engine->lastError;
        EXPECT_EQ(engineWiring(guitar), byHand);
    }

    // Another shape of stream keeps the first names but is wired by PortAudio.
    ASSERT_TRUE(engine->openStream({kNoInputDevice, jackDevice, 48000.0, 512})) << engine->lastError;
    const auto outputOnly = engineWiring(guitar);
    EXPECT_EQ(outputOnly.size(), 2u);
    EXPECT_EQ(outputOnly.count("Quenfor:out_0"), 1u);
    EXPECT_EQ(outputOnly.count("Quenfor:out_1"), 1u);
    EXPECT_EQ(outputOnly.at("Quenfor:out_1"), Names{"system:playback_2"});
}

TEST_F(JackEngineTest, SupportedSampleRatesAreExactlyTheServersRate) {
    EXPECT_EQ(engine->supportedSampleRates(jackDevice, jackDevice), std::vector<double>{48000.0});
    EXPECT_EQ(engine->supportedSampleRates(-1, jackDevice), std::vector<double>{48000.0});
    EXPECT_TRUE(engine->supportedSampleRates(jackDevice, -1).empty());
    EXPECT_TRUE(engine->supportedSampleRates(-1, -1).empty());
    EXPECT_TRUE(engine->supportedSampleRates(jackDevice, 999).empty());
}

TEST_F(JackEngineTest, ResolveStreamConfigTurnsSavedNamesIntoDeviceIndices) {
    struct Case {
        const char* what;
        AudioSettings saved;
        int input;  // J: the JACK device
        int output;
    };
    const int J = -100;
    const Case cases[] = {
        {"both names known", {kJackHostApiName, "system", "system", 48000.0}, J, J},
        {"empty input name: output only", {kJackHostApiName, "", "system", 48000.0}, kNoInputDevice, J},
        {"unknown devices", {kJackHostApiName, "Mic", "Speakers", 48000.0}, -1, -1},
        {"unknown host API", {"ASIO", "system", "system", 96000.0}, -1, -1},
        {"host API name differs in case", {"jack audio connection kit", "system", "system", 0.0}, -1, -1},
        {"device name differs in case", {kJackHostApiName, "System", "system", 0.0}, -1, J},
        {"rate 0 passes through", {kJackHostApiName, "system", "system", 0.0}, J, J},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StreamConfig config = engine->resolveStreamConfig(c.saved);
        EXPECT_EQ(config.inputDevice, c.input == J ? jackDevice : c.input);
        EXPECT_EQ(config.outputDevice, c.output == J ? jackDevice : c.output);
        EXPECT_EQ(config.sampleRate, c.saved.sampleRate);
        EXPECT_EQ(config.framesPerBuffer, 512u);
    }
}

TEST_F(JackEngineTest, CurrentSettingsNameTheOpenedDevicesAndHostApi) {
    const AudioSettings before = engine->currentSettings();
    EXPECT_EQ(before.hostApi, "");
    EXPECT_EQ(before.inputDevice, "");
    EXPECT_EQ(before.outputDevice, "");
    EXPECT_EQ(before.sampleRate, 44100.0);

    ASSERT_TRUE(engine->openStream(jackStream(48000.0))) << engine->lastError;
    const AudioSettings running = engine->currentSettings();
    EXPECT_EQ(running.hostApi, kJackHostApiName);
    EXPECT_EQ(running.inputDevice, kJackDeviceName);
    EXPECT_EQ(running.outputDevice, kJackDeviceName);
    EXPECT_EQ(running.sampleRate, 48000.0);

    // What was saved resolves back to the same stream.
    const StreamConfig again = engine->resolveStreamConfig(running);
    EXPECT_EQ(again.inputDevice, jackDevice);
    EXPECT_EQ(again.outputDevice, jackDevice);

    // Input -1 is the default input device, which is then stored and named.
    if (Pa_GetDefaultInputDevice() != jackDevice) {
        GTEST_SKIP() << "the default input device is not the JACK device on this machine";
    }
    ASSERT_TRUE(engine->openStream({-1, jackDevice, 48000.0, 512})) << engine->lastError;
    EXPECT_EQ(engine->streamConfig.inputDevice, jackDevice);
    EXPECT_EQ(engine->currentSettings().inputDevice, kJackDeviceName);
}

TEST_F(JackEngine44100Test, RateZeroOpensAtTheDevicesDefaultRate) {
    std::vector<double> started;
    engine->onStreamStarted = [&](double rate) { started.push_back(rate); };
    EXPECT_EQ(engine->supportedSampleRates(jackDevice, jackDevice), std::vector<double>{44100.0});

    ASSERT_TRUE(engine->openStream(jackStream(0.0))) << engine->lastError;
    EXPECT_EQ(engine->streamConfig.sampleRate, 44100.0);
    EXPECT_EQ(engine->sampleRate, 44100.0);
    EXPECT_EQ(started, std::vector<double>{44100.0});
    EXPECT_EQ(engine->currentSettings().sampleRate, 44100.0);

    EXPECT_FALSE(engine->openStream(jackStream(48000.0)));
    EXPECT_EQ(engine->lastError, Pa_GetErrorText(paInvalidSampleRate));
    EXPECT_EQ(engine->sampleRate, 44100.0);
}

} // namespace
