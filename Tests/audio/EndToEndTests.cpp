// The whole road of a played note on real audio: a JACK server (dummy
// backend), the real audio engine, the real training session controller and
// the real note detector. A recording of a guitar note goes into the engine's
// input port Quenfor:in_0 while the test thread runs the 50 ms update steps,
// as the user-interface timer does.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "JackFeeder.h"
#include "RealStreamSupport.h"
#include "core/DetectionConfig.h"
#include "training/TrainingSessionController.h"

namespace {

using namespace std::chrono_literals;

TEST(EndToEnd, PlayedNoteIsJudgedCorrectInAOneNoteSession) {
    useJackServer(QUENFOR_JACK_SERVER_48K);
    SoundFontSynth* noSynth = nullptr;
    std::mutex synthMutex;
    TrainingSessionController controller(&noSynth, &synthMutex, 48000.0f, DetectionConfig{});
    int correct = 0;
    std::vector<std::string> incorrect;
    controller.onCorrect = [&] { ++correct; };
    controller.onIncorrect = [&](const std::string& played) { incorrect.push_back(played); };

    AudioEngine engine;
    ASSERT_TRUE(engine.initialized) << engine.lastError;
    const int device = findJackDevice(engine);
    ASSERT_GE(device, 0);
    engine.processor = &controller;
    engine.onStreamStarted = [&](double rate) { controller.setSampleRate(static_cast<float>(rate)); };
    ASSERT_TRUE(engine.openStream({device, device, 0.0, 512})) << engine.lastError;

    TrainingSettings settings;
    settings.mode = TrainingMode::Fretboard;
    settings.playReferenceNote = false;
    settings.rangeStart = "A3";
    settings.rangeEnd = "A3";
    controller.start(settings);
    ASSERT_EQ(controller.currentNoteName, "A3");

    const std::vector<float> note = readSoundFileChannel0(audioTestData("nyanstrat-A3-48000.wav"));
    ASSERT_FALSE(note.empty());
    JackFeeder feeder("QuenforTestFeeder", QUENFOR_JACK_SERVER_48K, 1, 0);
    ASSERT_TRUE(feeder.ok()) << feeder.error();
    ASSERT_TRUE(feeder.waitForPort("Quenfor:in_0", 5000)) << feeder.error();
    ASSERT_TRUE(feeder.feed(0, "Quenfor:in_0")) << feeder.error();
    feeder.start({note}, 0);

    // The update steps run until the round is judged, or a second after the
    // recording has ended.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    bool ended = false;
    while (correct == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        controller.update();
        if (!ended && feeder.waitFinished(0)) {
            ended = true;
            deadline = std::min(deadline, std::chrono::steady_clock::now() + 1s);
        }
    }
    EXPECT_EQ(correct, 1);
    EXPECT_TRUE(incorrect.empty()) << "first wrong note: " << incorrect.front();
    EXPECT_EQ(controller.correctCount, 1);
    EXPECT_EQ(controller.roundsCompleted, 1);

    controller.stop();
    engine.closeStream();
}

} // namespace
