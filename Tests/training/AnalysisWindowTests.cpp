#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DetectionStream.h"
#include "Resample.h"
#include "SessionTestSupport.h"
#include "core/NoteNames.h"
#include "detection/ConstantQ.h"
#include "training/TrainingSessionController.h"

// Where the analysed window starts, checked sample-exactly on real
// recordings through the session as the program runs it. After an onset the
// window starts `back` = hop x ((S + 1) / 2) samples before the end of the
// onset's frame (never before the first sample the detector still holds),
// plus the skip. The cut only happens when one update step brings more than
// `back` samples (56 to 61 ms' worth at every rate): when the user-interface
// thread stalls.

namespace {

const std::string kData = std::string(QUENFOR_TEST_DATA) + "/guitar/";

// The default parameters at 44.1 and 48 kHz: frames of 1024 samples, overlap
// 1024 / 8, a skip of 4096 samples. At higher rates the frame and the skip
// last as long: they grow by the same power of two as the rate.
constexpr std::uint64_t kFramesBack = (5 + 1) / 2;

struct OnsetArithmetic {
    std::uint64_t frame;
    std::uint64_t hop;
    std::uint64_t back;
    std::uint64_t skip;
};

OnsetArithmetic onsetArithmetic(float rate) {
    const std::uint64_t scale = rate >= 176400.0f ? 4 : rate >= 88200.0f ? 2 : 1;
    const std::uint64_t frame = 1024 * scale;
    const std::uint64_t hop = frame - frame / 8;
    return {frame, hop, hop * kFramesBack, 4096 * scale};
}

struct WindowCase {
    const char* file;
    const char* note;
    int factor;          // the recording's rate is raised by this factor
    double tickSeconds;  // between update steps
    double leadIn;       // seconds of silence before the recording
};

// What the session's hooks show of one run: the first onset's arithmetic and
// the first window analysed after it.
struct WindowRun {
    std::optional<std::uint64_t> expectedStart;
    bool cut = false;  // the cut moved the start past the first sample held
    int onsetsBeforeWindow = 0;
    std::optional<std::vector<float>> magnitudes;
    std::vector<RecognisedNote> notes;
};

WindowRun runSession(const std::vector<float>& samples, float rate, double tickSeconds) {
    SoundFontSynth* noSynth = nullptr;
    std::mutex synthMutex;
    TrainingSessionController controller(&noSynth, &synthMutex, rate, DetectionConfig{});
    StreamDriver driver(controller, rate, tickSeconds);
    WindowRun run;

    // Samples the detector has consumed before the current update step, and
    // the status it left behind: outside a collection every step's samples
    // start the buffer afresh.
    std::uint64_t consumedBefore = 0;
    std::int32_t lastReadPos = 0;
    DetectorStatus statusAtEntry = DetectorStatus::WarmingUp;
    std::uint64_t frames = 0;

    controller.hooks.onOnsetValue = [&](float) { ++frames; };
    const OnsetArithmetic a = onsetArithmetic(rate);
    controller.hooks.onOnset = [&](std::int32_t) {
        if (run.magnitudes) return;
        ++run.onsetsBeforeWindow;
        ASSERT_NE(statusAtEntry, DetectorStatus::Collecting);
        const std::uint64_t frameEnd = a.frame + (frames - 1) * a.hop;
        const std::uint64_t bufferStart = consumedBefore;
        run.cut = frameEnd > bufferStart + a.back;
        run.expectedStart = std::max(bufferStart, frameEnd - std::min(frameEnd, a.back)) + a.skip;
    };
    controller.hooks.onMagnitudes = [&](const std::vector<float>& m) {
        if (!run.magnitudes && run.expectedStart) run.magnitudes = m;
    };
    controller.hooks.onTick = [&] {
        const std::int32_t readPos = controller.inputRing.readPos.load();
        consumedBefore += static_cast<std::uint64_t>(
            (readPos - lastReadPos + controller.inputRing.capacity) % controller.inputRing.capacity);
        lastReadPos = readPos;
        statusAtEntry = controller.detector->status();
    };
    controller.onDetectorActivity = [&](bool) {
        if (controller.detector->status() == DetectorStatus::NoteRecognised)
            run.notes.push_back({driver.tickTime(), controller.detector->noteName()});
    };

    TrainingSettings settings;
    settings.playReferenceNote = false;
    controller.start(settings);
    driver.play(samples);
    driver.playSilence(1.0);
    return run;
}

}  // namespace

TEST(AnalysisWindow, StartsWhereTheOnsetArithmeticPutsItAtEveryRate) {
    // The recordings' plucks come 0.3 s after their start, on a step of the
    // 50 ms clock; a lead-in of silence moves them to later within a step.
    const WindowCase cases[] = {
        {"44100-nyanstrat-A3.wav", "A3", 1, 0.05, 0.0},
        {"44100-nyanstrat-A3.wav", "A3", 1, 0.05, 0.04},
        {"44100-nyanstrat-F2.wav", "F2", 1, 0.15, 0.1},  // a stalled user-interface thread
        {"48000-nyanstrat-C5.wav", "C5", 1, 0.2, 0.0},
        {"44100-nyanstrat-F2.wav", "F2", 2, 0.05, 0.0},  // 88.2 kHz
        {"44100-nyanstrat-A3.wav", "A3", 2, 0.05, 0.035},
        {"44100-fluidr3-27-C7.wav", "C7", 2, 0.05, 0.045},
        {"48000-nyanstrat-C5.wav", "C5", 2, 0.05, 0.025},  // 96 kHz
        {"48000-nyanstrat-D6.wav", "D6", 2, 0.05, 0.0},
        {"48000-nyanstrat-C5.wav", "C5", 4, 0.05, 0.03},  // 192 kHz
        {"48000-nyanstrat-D6.wav", "D6", 4, 0.05, 0.0},
        {"44100-nyanstrat-F2.wav", "F2", 4, 0.05, 0.02},
        {"44100-nyanstrat-A3.wav", "A3", 2, 0.15, 0.0},  // stalls at 88.2 kHz
        {"48000-nyanstrat-C5.wav", "C5", 2, 0.2, 0.01},
        {"48000-nyanstrat-D6.wav", "D6", 4, 0.15, 0.0},  // and at 192 kHz
        {"44100-nyanstrat-F2.wav", "F2", 4, 0.2, 0.03},
    };
    int cuts = 0;
    int uncut = 0;
    for (const WindowCase& c : cases) {
        const Recording recording = readRecording(kData + c.file);
        const float rate = recording.sampleRate * static_cast<float>(c.factor);
        SCOPED_TRACE(testing::Message() << c.file << " at " << rate << " Hz, a step every "
                                        << c.tickSeconds << " s, " << c.leadIn << " s later");
        std::vector<float> samples(static_cast<std::size_t>(c.leadIn * rate), 0.0f);
        const auto recordedRate = static_cast<std::int64_t>(recording.sampleRate);
        const std::vector<float> raised = resample(recording.samples, recordedRate, recordedRate * c.factor);
        samples.insert(samples.end(), raised.begin(), raised.end());
        const WindowRun run = runSession(samples, rate, c.tickSeconds);

        ASSERT_TRUE(run.expectedStart.has_value()) << "no onset";
        ASSERT_TRUE(run.magnitudes.has_value()) << "no window analysed";
        ASSERT_EQ(run.onsetsBeforeWindow, 1);
        (run.cut ? cuts : uncut) += 1;

        VariableQ transform(kMinAnalysisFrequency, kMaxAnalysisFrequency, rate);
        transform.setKernel(transform.buildKernel());
        const std::uint64_t length = transform.fftLen();
        ASSERT_LE(*run.expectedStart + length, samples.size());
        std::vector<float> expected(transform.binCount());
        const float* start = samples.data() + *run.expectedStart;
        transform.computeMagnitudes(start, start + length, expected.data());
        EXPECT_EQ(*run.magnitudes, expected) << "the window did not start at sample " << *run.expectedStart;

        ASSERT_FALSE(run.notes.empty());
        EXPECT_EQ(run.notes.front().name, c.note);
    }
    // Both ways of placing the start were exercised.
    EXPECT_GE(cuts, 4);
    EXPECT_GE(uncut, 4);
}
