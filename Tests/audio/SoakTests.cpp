// Soak: the real stream runs on a JACK dummy server while a guitar recording
// loops into the input and the test thread drives the session as the user
// would: start, pause, resume, replay and stop the reference note, stop;
// with the 50 ms update step in between. Checks that the stream keeps its
// pace, that the callback never comes near a whole period (so no xrun can be
// its doing), and that memory does not grow.
//
// Xruns themselves are counted and printed but not held against the engine:
// JACK's dummy driver without real-time scheduling reports xruns of its own
// whenever its timer thread wakes late on a busy machine, with no client
// attached at all, and PortAudio's status flags on JACK come from the same
// notice. The callback's share is measured instead: PortAudio's CPU load is
// an average over callbacks, load = 0.9 * load + 0.1 * (callback time / period),
// in wall time. A callback lasting 1.25 periods lifts it above 0.125, which
// the at most two callbacks between two of our 10 ms samples decay to no less
// than 0.1. Below that bound no callback overran its period by a quarter; a
// callback merely preempted on a busy machine (the dummy server is not
// real-time) may come near one period and is not counted against it.
//
// QUENFOR_SOAK_SECONDS sets the length (default 20 s); ctest's --timeout may
// need raising for runs longer than half an hour.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "JackFeeder.h"
#include "RealStreamSupport.h"
#include "SessionTestSupport.h"
#include "core/DetectionConfig.h"
#include "training/TrainingSessionController.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kGuitarPreset = 26;

double soakSeconds() {
    const char* text = std::getenv("QUENFOR_SOAK_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 0.0;
    return seconds > 0.0 ? seconds : 20.0;
}

// Resident memory of this process in KiB.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

TEST(Soak, StreamRunsSessionsAndReferenceNotesWithinItsPeriodWithoutGrowth) {
    useJackServer(QUENFOR_JACK_SERVER_48K);
    constexpr int kRate = 48000;
    SynthHandle handle = loadSynth(kGeneralMidiSoundFont, kRate);
    ASSERT_NE(handle, nullptr) << kGeneralMidiSoundFont;
    SoundFontSynth* synth = handle.get();
    std::mutex synthMutex;
    TrainingSessionController controller(&synth, &synthMutex, static_cast<float>(kRate),
                                         DetectionConfig{});
    controller.presetIndex = SoundFontSynth::findPresetIndex(synth, kGuitarPreset, 0);
    ASSERT_GE(controller.presetIndex, 0);
    int judgedCorrect = 0;
    controller.onCorrect = [&] { ++judgedCorrect; };

    AudioEngine engine;
    ASSERT_TRUE(engine.initialized) << engine.lastError;
    const int device = findJackDevice(engine);
    ASSERT_GE(device, 0);
    engine.processor = &controller;
    ASSERT_TRUE(engine.openStream({device, device, kRate, 512})) << engine.lastError;

    const std::vector<float> note = readSoundFileChannel0(audioTestData("nyanstrat-A3-48000.wav"));
    ASSERT_FALSE(note.empty());
    JackFeeder feeder("QuenforSoakFeeder", QUENFOR_JACK_SERVER_48K, 1, 0);
    ASSERT_TRUE(feeder.ok()) << feeder.error();
    ASSERT_TRUE(feeder.waitForPort("Quenfor:in_0", 5000)) << feeder.error();
    ASSERT_TRUE(feeder.feed(0, "Quenfor:in_0")) << feeder.error();
    feeder.start({note}, 0, true);

    const TrainingSettings settings = sessionSettings("A3", "A3", TrainingMode::Fretboard, true);
    // What the user does, one step every half second, over and over.
    const std::vector<std::function<void()>> actions = {
        [&] { controller.start(settings); },
        [&] { controller.pause(); },
        [&] { controller.resume(); },
        [&] { controller.replayReferenceNote(); },
        [&] { controller.stopReferenceNote(); },
        [&] { controller.startReferenceNote(57); },
        [&] { controller.stop(); },
    };

    // Warm up one full round of actions before taking the memory baseline.
    const double seconds = soakSeconds();
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    const auto warmEnd = start + std::chrono::duration<double>(std::min(4.0, seconds / 4));
    long baselineKiB = -1;
    long peakGrowthKiB = 0;
    double maxCpuLoad = 0.0;
    int peaksAtBaseline = 0;
    auto baselineTime = start;
    std::size_t step = 0;
    std::uint64_t xrunsAtBaseline = 0;
    auto nextSample = start;
    auto nextStep = start + 50ms;
    while (Clock::now() < end) {
        nextSample += 10ms;
        std::this_thread::sleep_until(nextSample);
        maxCpuLoad = std::max(maxCpuLoad, Pa_GetStreamCpuLoad(engine.stream));
        if (Clock::now() < nextStep) {
            continue;
        }
        nextStep += 50ms;
        controller.update();
        if (step % 10 == 0) {
            actions[(step / 10) % actions.size()]();
        }
        ++step;
        if (baselineKiB < 0 && Clock::now() >= warmEnd) {
            baselineKiB = residentKiB();
            baselineTime = Clock::now();
            peaksAtBaseline = controller.peakHistory.writeCount.load();
            xrunsAtBaseline = feeder.xruns();
        } else if (baselineKiB >= 0 && step % 20 == 0) {
            peakGrowthKiB = std::max(peakGrowthKiB, residentKiB() - baselineKiB);
        }
    }
    const double measured = std::chrono::duration<double>(Clock::now() - baselineTime).count();
    const int peaks = controller.peakHistory.writeCount.load() - peaksAtBaseline;
    const double callbacksPerSecond = peaks / 2.0 / measured;
    const std::uint64_t xruns = feeder.xruns();
    const long endKiB = residentKiB();
    controller.stop();
    engine.closeStream();

    std::printf("soak: %.0f s, %zu update steps, %d rounds judged correct, %.2f callbacks/s, "
                "%llu xruns (%llu after warm-up), callback CPU load max %.4f, "
                "resident %ld KiB -> %ld KiB (largest growth %ld KiB)\n",
                seconds, step, judgedCorrect, callbacksPerSecond,
                static_cast<unsigned long long>(xruns),
                static_cast<unsigned long long>(xruns - xrunsAtBaseline), maxCpuLoad, baselineKiB,
                endKiB, peakGrowthKiB);
    EXPECT_LT(maxCpuLoad, 0.1) << "a callback overran its period";
    EXPECT_NEAR(callbacksPerSecond, 48000.0 / 512.0, 9.0);
    EXPECT_GT(judgedCorrect, 0) << "the looping note was never recognised";
    // A session builds its detector anew; the allocator may keep a few
    // blocks, but nothing may grow with time.
    EXPECT_LT(endKiB - baselineKiB, 2048);
}

} // namespace
