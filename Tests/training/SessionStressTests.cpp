#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "SessionTestSupport.h"
#include "training/TrainingSessionController.h"

// The audio thread's side of a session (pushInput and mixReferenceNote in
// 512-frame blocks) against the user-interface side (update steps, start,
// stop, pause, resume, replay, the level display reading peaks) for a few
// seconds. Run under ThreadSanitizer, it must give no report.

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;

}  // namespace

TEST(SessionStress, AudioThreadAgainstTheUserInterfaceThread) {
    SynthHandle handle = loadSynth(kGeneralMidiSoundFont, kRate);
    ASSERT_NE(handle, nullptr);
    SoundFontSynth* synth = handle.get();
    std::mutex synthMutex;
    DetectionConfig config;
    config.notesPerSession = 2;  // sessions also end on their own
    TrainingSessionController controller(&synth, &synthMutex, static_cast<float>(kRate), config);
    controller.presetIndex = SoundFontSynth::findPresetIndex(synth, 26, 0);

    int completed = 0;
    int judged = 0;
    controller.onSessionComplete = [&](std::int32_t, std::int32_t) { ++completed; };
    controller.onCorrect = [&] { ++judged; };
    controller.onIncorrect = [&](const std::string&) { ++judged; };

    // Plucks of the target note, so that rounds are won now and then.
    const std::vector<float> input = pluck(45, 0.6f, static_cast<float>(kRate));

    std::atomic<bool> done{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        std::vector<float> left(kBlock);
        std::vector<float> right(kBlock);
        std::size_t offset = 0;
        while (!done.load()) {
            if (offset + kBlock > input.size()) offset = 0;
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            controller.pushInput(input.data() + offset, kBlock);
            controller.mixReferenceNote(left.data(), right.data(), kBlock);
            offset += kBlock;
            blocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(1500));
        }
    });

    std::mt19937 random(7);
    std::uniform_int_distribution<int> action(0, 999);
    std::vector<float> levels(64);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int starts = 0;
    while (std::chrono::steady_clock::now() < end) {
        const int a = action(random);
        if (!controller.running && a < 300) {
            controller.start(sessionSettings("A2", "A2", TrainingMode::Ear, true));
            ++starts;
        } else if (a < 4) {
            controller.stop();
        } else if (a < 20) {
            controller.pause();
        } else if (a < 50) {
            controller.resume();
        } else if (a < 80) {
            controller.replayReferenceNote();
        } else {
            controller.update();
        }
        // The input level display's read of the newest peaks.
        const std::int32_t count = controller.peakHistory.writeCount.load(std::memory_order_acquire);
        if (count >= 64)
            copyFromRing(levels.data(), controller.peakHistory.peaks.data(),
                         controller.peakHistory.capacity, (count - 64) % controller.peakHistory.capacity, 64);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    done = true;
    audio.join();
    controller.stop();

    EXPECT_GT(blocks.load(), 100);
    EXPECT_GT(starts, 1);
    EXPECT_FALSE(controller.referencePlaying);
    RecordProperty("sessionsCompleted", completed);
    RecordProperty("notesJudged", judged);
    RecordProperty("starts", starts);
    RecordProperty("blocks", static_cast<int>(blocks.load()));
}
