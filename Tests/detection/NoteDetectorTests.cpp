/*
 * Tests NoteDetector from its harmonic choice to full recognition of plucked notes. A detector is
 * built for a sample rate and a DetectionConfig, given an OnsetDetector, and driven by process
 * calls that read from a SampleRingBuffer. Its status goes from WarmingUp to Ready once the onset
 * history fills, to Collecting after an onset, and to NoteRecognised when a window's magnitudes
 * pass the magnitude floor and the ratio threshold. chooseHarmonicNote picks a bin from the 79
 * magnitudes by its fundamental, octave and twelfth. DetectorFeed reproduces the live timing, so
 * timing checks allow for 50 ms ticks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../training/TestSignals.h"
#include "core/SampleRing.h"
#include "detection/NoteDetector.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr std::uint32_t kWindow = 16384;  // fftLen at 44.1 kHz
// The onset frames: 1024 samples, then a hop of 896 (overlap 1024 / 8).
constexpr std::int32_t kFirstFrame = 1024;
constexpr std::int32_t kHop = 896;

// The onset detector's settings are read back from the detector's config, not from the argument,
// so any value the constructor adjusts is what the onset detector uses.
std::unique_ptr<NoteDetector> makeDetector(const DetectionConfig& config = {}, float rate = kRate) {
    auto detector = std::make_unique<NoteDetector>(rate, config);
    const DetectionConfig& c = detector->config();
    detector->installOnsetDetector(std::make_unique<OnsetDetector>(
        10, c.overlapDenominator, c.amplitudeAcceptanceThreshold, c.adaptiveThresholdOffset,
        c.smoothingWindowSize, c.pastMklMeanUpdateRate));
    return detector;
}

// Starts all 79 bins at floor and overwrites the listed ones. Bin indices must lie in 0..78.
std::vector<float> magnitudesWith(std::initializer_list<std::pair<int, float>> bins,
                                  float floor = 0.0f) {
    std::vector<float> m(79, floor);
    for (const auto& [bin, value] : bins) m[static_cast<std::size_t>(bin)] = value;
    return m;
}

// Feeds a detector the way the session does: the audio thread's 512-frame
// blocks into the ring and one process call per 50 ms tick.
class DetectorFeed {
public:
    explicit DetectorFeed(NoteDetector& detector, float rate = kRate)
        : detector_(detector), tickFrames_(static_cast<std::size_t>(rate * 0.05f)) {}

    void play(const std::vector<float>& samples) {
        for (std::size_t done = 0; done < samples.size(); done += 512) {
            // Blocks of 512 samples, with a shorter last block when the length is not a multiple
            // of 512.
            const auto n = static_cast<std::int32_t>(std::min<std::size_t>(512, samples.size() - done));
            ring.write(samples.data() + done, n);
            frames_ += static_cast<std::size_t>(n);
            // nextTick_ starts at 0, so the first block already triggers a process call. After
            // that, about 2205 / 512 ≈ 4.3 blocks pass between calls, and the extra frames carry
            // over.
            if (frames_ >= nextTick_) {
                nextTick_ += tickFrames_;
                // Only calls that report a change are recorded. frames_ keeps counting across play
                // calls, so a change's frame counts from the start of the feed.
                if (!detector_.process(ring, hooks)) continue;
                changes.push_back({frames_, detector_.status()});
                if (detector_.status() == DetectorStatus::NoteRecognised)
                    names.push_back(detector_.noteName());
            }
        }
    }

    SampleRingBuffer ring;
    DetectionHooks hooks;
    std::vector<std::pair<std::size_t, DetectorStatus>> changes;  // frame of the tick, new status
    std::vector<std::string> names;                               // in order of recognition

private:
    NoteDetector& detector_;
    std::size_t tickFrames_;
    std::size_t frames_ = 0;
    std::size_t nextTick_ = 0;
};

}  // namespace

TEST(HarmonicChoice, PicksTheNoteWithTheStrongestFundamentalOctaveAndTwelfth) {
    struct Case {
        const char* what;
        std::vector<float> magnitudes;
        int bestIndex;
        const char* name;
        float ratio;
    };
    // A bin's score multiplies it by the bins 12 and 19 above, its octave and twelfth. Bin 10 at
    // 5.0 over a floor of 0.01 scores 5 * 0.01 * 0.01 = 0.0005, which loses to bin 3's 0.3^3 =
    // 0.027. Bin 59 plus 19 is bin 78, the last one.
    const Case cases[] = {
        {"A2: 110, 220 and 330 Hz", magnitudesWith({{5, 1.0f}, {17, 0.5f}, {24, 0.25f}}, 0.001f), 5, "A2", 0.0f},
        {"D#7: the highest nameable note", magnitudesWith({{59, 1.0f}, {71, 0.5f}, {78, 0.25f}}, 0.001f), 59, "D#7", 0.0f},
        {"energy in bin 0 only", magnitudesWith({{0, 0.001f}}), 0, "E2", 1.0f},
        {"all zero", magnitudesWith({}), 0, "E2", 0.0f},
        {"two equal products: the lower wins", magnitudesWith({{2, 1.0f}, {14, 1.0f}, {21, 1.0f}, {30, 1.0f}, {42, 1.0f}, {49, 1.0f}}), 2, "F#2", 0.5f},
        {"a loud bin without harmonics loses", magnitudesWith({{10, 5.0f}, {3, 0.3f}, {15, 0.3f}, {22, 0.3f}}, 0.01f), 3, "G2", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HarmonicChoice choice = chooseHarmonicNote(c.magnitudes);
        EXPECT_EQ(choice.bestIndex, c.bestIndex);
        EXPECT_EQ(noteNameForBin(choice.bestIndex), c.name);
        // The ratio is harmonic / total. Three of six equal bins give 0.5, and energy in bin 0
        // alone is all harmonic, giving 1. A ratio of 0 in a case means the ratio is not checked.
        if (c.ratio > 0.0f) {
            EXPECT_FLOAT_EQ(choice.harmonic / choice.total, c.ratio);
        }
    }
}

TEST(NoteDetector, SkipIsLimitedToOneWindowLessOneSample) {
    for (float rate : {44100.0f, 48000.0f}) {
        DetectionConfig config;
        config.samplesToSkipAfterOnset = 65536;
        auto detector = makeDetector(config, rate);
        EXPECT_EQ(detector->windowLength(), kWindow);
        // 65536 is cut to kWindow - 1 = 16383 at both rates.
        EXPECT_EQ(detector->config().samplesToSkipAfterOnset, kWindow - 1);
        EXPECT_EQ(detector->magnitudes().size(), 79u);
    }
}

// A configured skip is a count at 44.1 and 48 kHz: at higher rates it grows
// with the rate, so that it lasts as long, and is still limited to one window
// less one sample.
TEST(NoteDetector, SkipLastsAsLongAtEveryRate) {
    struct Case {
        float rate;
        std::uint64_t configured;
        std::uint64_t skip;
    };
    // The count is kept as configured at 44.1 and 48 kHz, doubled at 88.2 and 96 kHz, and
    // quadrupled at 176.4 and 192 kHz, then cut to one window less one sample. For example, 20,000
    // at 96 kHz doubles to 40,000 and is cut to 32,767. At 8 kHz, 4096 is not scaled down, only
    // cut to 2047. The largest uint64 value still yields the limit of 65535.
    const Case cases[] = {
        {8000.0f, 4096, 2047},  // a window of 2048 samples
        {44100.0f, 4096, 4096},
        {48000.0f, 4096, 4096},
        {88200.0f, 4096, 8192},
        {96000.0f, 4096, 8192},
        {96000.0f, 20000, 32767},  // a window of 32768 samples
        {176400.0f, 4096, 16384},
        {192000.0f, 4096, 16384},
        {192000.0f, 0, 0},
        {192000.0f, 65536, 65535},
        {192000.0f, std::numeric_limits<std::uint64_t>::max(), 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.configured << " at " << c.rate << " Hz");
        DetectionConfig config;
        config.samplesToSkipAfterOnset = c.configured;
        const NoteDetector detector(c.rate, config);
        EXPECT_EQ(detector.config().samplesToSkipAfterOnset, c.skip);
    }
}

TEST(NoteDetector, EmptyRingChangesNothing) {
    auto detector = makeDetector();
    SampleRingBuffer ring;
    // With nothing to read, process reports no change and leaves readPos at 0.
    EXPECT_FALSE(detector->process(ring, {}));
    EXPECT_EQ(detector->status(), DetectorStatus::WarmingUp);
    EXPECT_EQ(ring.readPos.load(), 0);
}

TEST(NoteDetector, WholeWindowWaitingResetsDetectionAndEmptiesTheRingByItsReadPosition) {
    auto detector = makeDetector();
    SampleRingBuffer ring;
    const std::vector<float> quiet = noiseFloor(1.0f, kRate);

    // Just under a window is read and processed in full, which is enough to finish warm-up.
    ring.write(quiet.data(), kWindow - 1);  // just under a window: processed
    detector->process(ring, {});
    EXPECT_EQ(ring.available(), 0);
    EXPECT_EQ(detector->status(), DetectorStatus::Ready);

    // A whole window or more waiting counts as backlog. Detection returns to WarmingUp, and the
    // reader jumps to the writer's position instead of processing the samples.
    ring.write(quiet.data(), kWindow);  // a whole window: backlog
    const std::int32_t writePos = ring.writePos.load();
    EXPECT_FALSE(detector->process(ring, {}));
    EXPECT_EQ(detector->status(), DetectorStatus::WarmingUp);
    EXPECT_EQ(ring.available(), 0);
    EXPECT_EQ(ring.writePos.load(), writePos);  // the producer's position is not touched
    EXPECT_EQ(ring.readPos.load(), writePos);
}

TEST(NoteDetector, CallThatFillsTheOnsetHistoryReportsReady) {
    auto detector = makeDetector();
    SampleRingBuffer ring;
    const std::vector<float> quiet = noiseFloor(1.0f, kRate);
    // 1024 + 4 * 896 = 4608 samples complete five onset frames. One sample fewer leaves the fifth
    // frame unfinished.
    const std::int32_t warmUp = kFirstFrame + 4 * kHop;  // five frames for the smoothing window
    ring.write(quiet.data(), warmUp - 1);
    EXPECT_FALSE(detector->process(ring, {}));
    EXPECT_EQ(detector->status(), DetectorStatus::WarmingUp);
    ring.write(quiet.data(), 1);
    // process returns true on the call whose status changed.
    EXPECT_TRUE(detector->process(ring, {}));
    EXPECT_EQ(detector->status(), DetectorStatus::Ready);
}

TEST(NoteDetector, SilenceNeverLeavesReady) {
    auto detector = makeDetector();
    DetectorFeed feed(*detector);
    int onsets = 0;
    feed.hooks.onOnset = [&](std::int32_t) { ++onsets; };
    feed.play(noiseFloor(3.0f, kRate));
    EXPECT_EQ(onsets, 0);
    EXPECT_EQ(detector->status(), DetectorStatus::Ready);
    // Exactly one change is expected: noise at the floor must never raise an onset.
    ASSERT_EQ(feed.changes.size(), 1u);  // WarmingUp to Ready, once
}

TEST(NoteDetector, RecognisesPlucksAcrossTheRange) {
    // MIDI 40 to 99, E2 to D#7, are bins 0 to 59, the ends of the nameable range in the harmonic
    // choice test.
    for (const auto& [midi, name] : {std::pair{40, "E2"}, {45, "A2"}, {64, "E4"}, {81, "A5"}, {99, "D#7"}}) {
        for (float rate : {44100.0f, 48000.0f}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(rate));
            auto detector = makeDetector({}, rate);
            DetectorFeed feed(*detector, rate);
            // Half a second of noise floor, 22050 samples at 44.1 kHz, is far more than the 4608
            // needed, so warm-up ends before the pluck.
            feed.play(noiseFloor(0.5f, rate));
            feed.play(pluck(midi, 1.0f, rate));
            EXPECT_EQ(feed.names, std::vector<std::string>{name});
        }
    }
}

TEST(NoteDetector, NoteIsDecidedAboutFourTenthsOfASecondAfterTheOnset) {
    auto detector = makeDetector();
    DetectorFeed feed(*detector);
    std::vector<std::int32_t> framesBack;
    std::vector<std::size_t> windows;
    feed.hooks.onOnset = [&](std::int32_t back) { framesBack.push_back(back); };
    feed.hooks.onMagnitudes = [&](const std::vector<float>& m) { windows.push_back(m.size()); };
    feed.play(noiseFloor(0.5f, kRate));
    feed.play(pluck(57, 1.0f, kRate));
    EXPECT_EQ(framesBack, std::vector<std::int32_t>{3});  // (5 + 1) / 2
    // Exactly one window of 79 magnitudes is analysed per pluck.
    EXPECT_EQ(windows, std::vector<std::size_t>{79});
    ASSERT_FALSE(feed.changes.empty());
    const auto [frame, status] = feed.changes.back();
    EXPECT_EQ(status, DetectorStatus::NoteRecognised);
    // The onset fires on the first frame whose smoothed value crosses the
    // threshold, which ends one to three hops (20 to 61 ms) after the pluck;
    // the window starts 1408 samples after that and lasts 16384 (0.40 s in
    // all); the decision comes at the next 50 ms tick.
    const double afterPluck = static_cast<double>(frame) / kRate - 0.5;
    EXPECT_GT(afterPluck, 0.40);
    EXPECT_LT(afterPluck, 0.40 + 0.061 + 0.05);
}

TEST(NoteDetector, NewOnsetRestartsCollectionAndKeepsTheOldNameUntilTheNextRecognition) {
    auto detector = makeDetector();
    DetectorFeed feed(*detector);
    feed.play(noiseFloor(0.5f, kRate));
    feed.play(pluck(45, 1.0f, kRate));
    ASSERT_EQ(detector->status(), DetectorStatus::NoteRecognised);
    // Clearing changes keeps only the second pluck's transitions, while names keeps the first
    // note, so "A2" stays first.
    feed.changes.clear();
    feed.play(pluck(60, 1.0f, kRate));
    ASSERT_GE(feed.changes.size(), 2u);
    // The new onset first shows as Collecting, and the status only later becomes NoteRecognised
    // for C4.
    EXPECT_EQ(feed.changes[0].second, DetectorStatus::Collecting);
    EXPECT_EQ(feed.changes[1].second, DetectorStatus::NoteRecognised);
    EXPECT_EQ(feed.names, (std::vector<std::string>{"A2", "C4"}));
}

TEST(NoteDetector, WindowIsRejectedBelowTheMagnitudeFloorOrTheRatioThreshold) {
    struct Case {
        const char* what;
        float gain;
        float noise;
        float ratioThreshold;
        bool recognised;
    };
    const Case cases[] = {
        {"tiny pluck: clear maximum, total below 0.0001", 1e-5f, 0.0f, 0.3f, false},
        {"ratio threshold 1: a real tone never reaches it", 1.0f, 1e-4f, 1.0f, false},
        {"ratio threshold 0: anything above the floor passes", 1.0f, 1e-4f, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DetectionConfig config;
        config.amplitudeAcceptanceThreshold = 1e-9f;  // let the onset detector see tiny signals
        config.noteToNoiseRatioThreshold = c.ratioThreshold;
        auto detector = makeDetector(config);
        DetectorFeed feed(*detector);
        int windows = 0;
        feed.hooks.onMagnitudes = [&](const std::vector<float>&) { ++windows; };
        feed.play(noiseFloor(0.5f, kRate, 7, c.noise));
        feed.play(pluck(57, 1.0f, kRate, c.gain, c.noise));
        // Each case must reach window analysis, so a rejection comes from the floor or the ratio
        // check, not from a missed onset.
        EXPECT_GE(windows, 1);
        EXPECT_EQ(!feed.names.empty(), c.recognised);
        // A rejected window leaves the detector in Ready with no name, because no earlier note was
        // recognised.
        if (!c.recognised) {
            EXPECT_EQ(detector->status(), DetectorStatus::Ready);
            EXPECT_TRUE(detector->noteName().empty());
        }
    }
}

TEST(NoteDetector, WithoutASkipTheWindowStartsBeforeTheEndOfTheOnsetFrame) {
    // The same pluck with the default skip and with none: the decision comes
    // 4096 samples (93 ms) sooner without, give or take one 50 ms tick.
    std::vector<double> decided;
    for (std::uint64_t skip : {std::uint64_t{4096}, std::uint64_t{0}}) {
        DetectionConfig config;
        config.samplesToSkipAfterOnset = skip;
        auto detector = makeDetector(config);
        DetectorFeed feed(*detector);
        feed.play(noiseFloor(0.5f, kRate));
        feed.play(pluck(57, 1.0f, kRate));
        EXPECT_EQ(feed.names, std::vector<std::string>{"A3"});
        ASSERT_FALSE(feed.changes.empty());
        // The last change recorded is the recognition, so its frame gives the moment of the
        // decision.
        decided.push_back(static_cast<double>(feed.changes.back().first) / kRate);
    }
    // 4096 / 44100 ≈ 0.0929 s, with 0.05 s either way because each decision is rounded to a tick.
    const double sooner = decided[0] - decided[1];
    EXPECT_GT(sooner, 4096.0 / kRate - 0.05);
    EXPECT_LT(sooner, 4096.0 / kRate + 0.05);
}

// The share of the chosen note's three bins in the window's total magnitude
// is compared with the threshold; a share equal to the threshold is enough.
// The share of one real window is measured first, then the same window is
// judged against thresholds around it.
TEST(NoteDetector, ShareEqualToTheRatioThresholdIsAccepted) {
    std::vector<float> measured;
    {
        DetectionConfig config;
        config.noteToNoiseRatioThreshold = 0.0f;
        auto detector = makeDetector(config);
        DetectorFeed feed(*detector);
        // A threshold of 0 accepts any window above the floor, so the window is captured whatever
        // its share.
        feed.hooks.onMagnitudes = [&](const std::vector<float>& m) { measured = m; };
        feed.play(noiseFloor(0.5f, kRate));
        feed.play(pluck(57, 1.0f, kRate));
        ASSERT_EQ(feed.names, std::vector<std::string>{"A3"});
    }
    const HarmonicChoice choice = chooseHarmonicNote(measured);
    const float share = choice.harmonic / choice.total;
    // The share must lie strictly between 0.3 and 1, so the value just above it and the threshold
    // of 1 are both real rejections.
    ASSERT_GT(share, 0.3f);
    ASSERT_LT(share, 1.0f);

    struct Case {
        const char* what;
        float threshold;
        bool recognised;
    };
    const Case cases[] = {
        {"well below the share", share / 2, true},
        {"just below the share", std::nextafter(share, 0.0f), true},
        {"equal to the share", share, true},
        {"just above the share", std::nextafter(share, 1.0f), false},
        {"1", 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DetectionConfig config;
        config.noteToNoiseRatioThreshold = c.threshold;
        auto detector = makeDetector(config);
        DetectorFeed feed(*detector);
        std::vector<float> magnitudes;
        feed.hooks.onMagnitudes = [&](const std::vector<float>& m) { magnitudes = m; };
        feed.play(noiseFloor(0.5f, kRate));
        feed.play(pluck(57, 1.0f, kRate));
        // The signal is the same in every run, so each case analyses exactly the measured window
        // and only the threshold differs.
        ASSERT_EQ(magnitudes, measured) << "the same window is judged";
        EXPECT_EQ(feed.names, c.recognised ? std::vector<std::string>{"A3"} : std::vector<std::string>{});
    }
}
