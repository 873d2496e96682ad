// The audio thread's side of a session must never allocate: this executable
// replaces the global operator new and counts every call made while the
// audio-thread operations run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "SessionTestSupport.h"
#include "training/TrainingSessionController.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};

void* allocateOrNull(std::size_t size) noexcept {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

void* allocate(std::size_t size) {
    if (void* p = allocateOrNull(size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The synthesizer's loader allocates with the non-throwing forms.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

TEST(AudioThreadAllocations, PushInputAndMixReferenceNoteAllocateNothingWhileANoteSounds) {
    constexpr int kRate = 44100;
    constexpr int kFrames = 512;
    SynthHandle handle = loadSynth(kGeneralMidiSoundFont, kRate);
    ASSERT_NE(handle, nullptr) << kGeneralMidiSoundFont;
    SoundFontSynth* synth = handle.get();
    std::mutex synthMutex;
    TrainingSessionController controller(&synth, &synthMutex, static_cast<float>(kRate), DetectionConfig{});
    controller.presetIndex = SoundFontSynth::findPresetIndex(synth, 26, 0);
    controller.start(sessionSettings("E2", "E5", TrainingMode::Ear, false));
    ASSERT_TRUE(controller.referencePlaying);

    // Plucks, the noise floor between them, and a glitch now and then.
    std::vector<float> input = pluck(57, 1.0f, static_cast<float>(kRate));
    const std::vector<float> quiet = noiseFloor(0.5f, static_cast<float>(kRate));
    input.insert(input.end(), quiet.begin(), quiet.end());
    input[1000] = std::numeric_limits<float>::quiet_NaN();
    input[2000] = 1e20f;
    std::vector<float> left(kFrames);
    std::vector<float> right(kFrames);

    counting = true;
    delete new int(1);
    counting = false;
    ASSERT_EQ(allocations.exchange(0), 1u) << "the counter sees allocations";

    const int callbacks = 4000;  // about 46 s of stream
    float loudest = 0.0f;
    std::size_t position = 0;
    for (int i = 0; i < callbacks; ++i) {
        if (position + kFrames > input.size()) position = 0;
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        counting = true;
        controller.pushInput(input.data() + position, kFrames);
        controller.mixReferenceNote(left.data(), right.data(), kFrames);
        counting = false;
        position += kFrames;
        for (float s : left) loudest = std::max(loudest, std::fabs(s));
        // The user-interface thread's update step, every 50 ms or so, outside
        // the count; the reference note is restarted when it ends a round.
        if (i % 4 == 0) controller.update();
        if (i % 400 == 0) controller.replayReferenceNote();
    }
    EXPECT_GT(loudest, 0.01f) << "the reference note sounded";
    EXPECT_EQ(allocations.load(), 0u) << "allocations in " << callbacks << " audio callbacks";
}
