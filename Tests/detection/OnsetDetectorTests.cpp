#include "detection/OnsetDetector.h"

#include "DetectionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kLog2FrameSize = 10;
constexpr std::size_t kFrameSize = 1024;

std::vector<float> noise(std::size_t count, float amplitude, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-amplitude, amplitude);
    std::vector<float> samples(count);
    for (float& s : samples)
        s = distribution(generator);
    return samples;
}

// Fills whatever the frame still needs from `samples` and processes it.
bool feedFrame(OnsetDetector& detector, const std::vector<float>& samples)
{
    const std::size_t needed = detector.remainingFillSize();
    EXPECT_GE(samples.size(), needed);
    detector.fillFrame(samples.data(), needed);
    return detector.processFrame();
}

bool feedSilence(OnsetDetector& detector)
{
    return feedFrame(detector, std::vector<float>(kFrameSize, 0.0f));
}

OnsetDetector makeDetector(std::uint64_t smoothingWindowSize, float offset = 10.0f, float rate = 0.1f,
                           float eps = 0.001f, std::uint32_t overlapDenominator = 8)
{
    return OnsetDetector(kLog2FrameSize, overlapDenominator, eps, offset, smoothingWindowSize, rate);
}

} // namespace

TEST(OnsetDetectorWindow, IsASymmetricHannWindowWithZeroEnds)
{
    const OnsetDetector detector = makeDetector(5);
    const std::vector<float>& window = detector.window();
    ASSERT_EQ(window.size(), kFrameSize);
    EXPECT_EQ(window.front(), 0.0f);
    EXPECT_EQ(window.back(), 0.0f);
    EXPECT_NEAR(window[511], 1.0f, 1e-5f);
    for (std::size_t i = 0; i < kFrameSize; ++i)
        EXPECT_NEAR(window[i], window[kFrameSize - 1 - i], 1e-6f) << i;
}

TEST(OnsetDetectorFraming, OverlapAndHopFollowTheDenominator)
{
    struct Case {
        std::uint32_t denominator;
        std::uint32_t overlap;
    };
    // A denominator below 2 would keep the whole frame, which then never
    // advances: it counts as 2.
    for (const Case c : {Case{8, 128}, Case{2, 512}, Case{16, 64}, Case{1024, 1}, Case{1, 512}, Case{0, 512}}) {
        SCOPED_TRACE(c.denominator);
        OnsetDetector detector = makeDetector(5, 10.0f, 0.1f, 0.001f, c.denominator);
        EXPECT_EQ(detector.frameSize(), kFrameSize);
        EXPECT_EQ(detector.overlap(), c.overlap);
        EXPECT_EQ(detector.hop(), kFrameSize - c.overlap);
        EXPECT_LT(detector.overlap(), detector.frameSize());
        EXPECT_EQ(detector.remainingFillSize(), kFrameSize);
        feedSilence(detector);
        EXPECT_EQ(detector.remainingFillSize(), kFrameSize - c.overlap);
        feedSilence(detector);
        EXPECT_EQ(detector.remainingFillSize(), kFrameSize - c.overlap);
    }
}

// A frame made of one block repeated, followed by more of the same block,
// must look exactly like the frame before if the overlap was kept: its onset
// value is then 0. A block that differs gives a positive value.
TEST(OnsetDetectorFraming, KeepsTheLastOverlapSamplesForTheNextFrame)
{
    for (const std::uint32_t denominator : {2u, 8u, 1024u}) {
        SCOPED_TRACE(denominator);
        const std::size_t overlap = kFrameSize / denominator;
        const std::vector<float> block = noise(overlap, 0.5f, 7);
        std::vector<float> repeated;
        for (std::size_t i = 0; i < denominator; ++i)
            repeated.insert(repeated.end(), block.begin(), block.end());

        OnsetDetector detector = makeDetector(1, 10.0f, 0.1f, 0.001f, denominator);
        feedFrame(detector, repeated);
        feedFrame(detector, repeated);
        EXPECT_EQ(detector.smoothedValue(), 0.0f);

        feedFrame(detector, noise(kFrameSize, 0.5f, 8));
        EXPECT_GT(detector.smoothedValue(), 0.0f);
    }
}

TEST(OnsetDetectorFraming, RejectsTooManySamplesAndUnfilledFrames)
{
    OnsetDetector detector = makeDetector(5);
    const std::vector<float> samples(kFrameSize + 1, 0.25f);
    detector.fillFrame(samples.data(), 1000);
    expectThrowWithText<std::invalid_argument>([&] { detector.fillFrame(samples.data(), 25); },
                                               "'samplesCount' exceeds remaining fill size");
    EXPECT_EQ(detector.remainingFillSize(), 24u);
    expectThrowWithText<std::underflow_error>([&] { detector.processFrame(); },
                                              "Current frame has not been completely filled with samples");
    EXPECT_EQ(detector.remainingFillSize(), 24u);
    EXPECT_EQ(detector.smoothedValue(), 0.0f);
    EXPECT_FALSE(detector.isWarmedUp());
    detector.fillFrame(samples.data(), 24);
    EXPECT_NO_THROW(detector.processFrame());
}

TEST(OnsetDetectorValue, SilenceAfterSilenceAndTheFirstFrameGiveZero)
{
    OnsetDetector detector = makeDetector(1);
    // The first frame is compared with a very loud previous spectrum.
    feedFrame(detector, noise(kFrameSize, 1.0f, 1));
    EXPECT_EQ(detector.smoothedValue(), 0.0f);

    OnsetDetector quiet = makeDetector(1);
    feedSilence(quiet);
    feedSilence(quiet);
    EXPECT_EQ(quiet.smoothedValue(), 0.0f);
}

// A full-scale sine centred on FFT bin 64 after silence: with the Hann window
// and the 1/512 scaling its bin holds about 0.5 and both neighbours about
// 0.25, so with eps 0.01 the value is log2(50) + 2 log2(25).
TEST(OnsetDetectorValue, SineAfterSilenceGrowsByItsScaledMagnitudes)
{
    OnsetDetector detector = makeDetector(1, 10.0f, 0.1f, 0.01f);
    feedSilence(detector);
    feedFrame(detector, sine(64.0, static_cast<double>(kFrameSize), kFrameSize));
    EXPECT_NEAR(detector.smoothedValue(), std::log2(50.0f) + 2.0f * std::log2(25.0f), 0.1f);
}

namespace {

// Frames of noise whose loudness changes from frame to frame, so that every
// frame has its own onset value.
std::vector<std::vector<float>> changingFrames(std::size_t count)
{
    std::vector<std::vector<float>> frames;
    const float amplitudes[] = {0.01f, 0.2f, 0.05f, 0.8f, 0.1f, 0.4f, 0.02f, 0.6f};
    for (std::size_t i = 0; i < count; ++i)
        frames.push_back(noise(kFrameSize, amplitudes[i % 8], static_cast<unsigned>(10 + i)));
    return frames;
}

} // namespace

TEST(OnsetDetectorSmoothing, AveragesTheFilledHistoryAndWrapsAround)
{
    const std::vector<std::vector<float>> frames = changingFrames(8);
    // The onset value of each frame, unsmoothed.
    OnsetDetector single = makeDetector(1, 1000.0f);
    std::vector<float> values;
    for (const auto& frame : frames) {
        feedFrame(single, frame);
        values.push_back(single.smoothedValue());
    }

    const float offset = 1000.0f;
    OnsetDetector detector = makeDetector(3, offset);
    for (std::size_t n = 0; n < frames.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(feedFrame(detector, frames[n]));
        const std::size_t first = n >= 2 ? n - 2 : 0;
        float expected = 0.0f;
        for (std::size_t i = first; i <= n; ++i)
            expected += values[i];
        expected /= static_cast<float>(n - first + 1);
        EXPECT_NEAR(detector.smoothedValue(), expected, 1e-4f * (1.0f + expected));
        EXPECT_EQ(detector.isWarmedUp(), n >= 2);
        if (n < 2) {
            // While the history fills, the running mean follows the smoothed value.
            EXPECT_EQ(detector.currentThreshold(), detector.smoothedValue() + offset);
        }
    }
}

TEST(OnsetDetectorSmoothing, RunningMeanMovesByTheUpdateRate)
{
    OnsetDetector detector = makeDetector(1, 5.0f, 0.25f);
    EXPECT_EQ(detector.currentThreshold(), 5.0f);
    feedSilence(detector);
    EXPECT_EQ(detector.currentThreshold(), 5.0f);
    feedFrame(detector, noise(kFrameSize, 0.3f, 4));
    const float smoothed = detector.smoothedValue();
    EXPECT_FLOAT_EQ(detector.currentThreshold(), smoothed * 0.25f + 5.0f);
}

TEST(OnsetDetectorOnsets, WarmUpHidesOnsetsUntilTheHistoryIsFull)
{
    // A loud frame after silence is an onset whenever the history is full.
    for (const std::size_t loudFrame : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(loudFrame);
        OnsetDetector detector = makeDetector(5, 10.0f);
        bool onsetAt = false;
        for (std::size_t frame = 1; frame <= loudFrame; ++frame) {
            EXPECT_EQ(detector.isWarmedUp(), frame > 5);
            onsetAt = frame == loudFrame ? feedFrame(detector, noise(kFrameSize, 0.5f, 5)) : feedSilence(detector);
            if (frame < loudFrame) {
                EXPECT_FALSE(onsetAt);
            }
        }
        EXPECT_EQ(onsetAt, loudFrame >= 5);
    }
}

TEST(OnsetDetectorOnsets, ZeroSmoothingWindowActsAsOne)
{
    OnsetDetector detector = makeDetector(0, 10.0f);
    EXPECT_EQ(detector.smoothingWindowSize(), 1u);
    EXPECT_FALSE(detector.isWarmedUp());
    EXPECT_FALSE(feedSilence(detector));
    EXPECT_TRUE(detector.isWarmedUp());
    EXPECT_TRUE(feedFrame(detector, noise(kFrameSize, 0.5f, 6)));
}

TEST(OnsetDetectorOnsets, AValueEqualToTheThresholdIsNotAbove)
{
    // Silence gives 0, the running mean is 0 and the offset 0: 0 > 0 + 0 fails.
    OnsetDetector detector = makeDetector(1, 0.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(feedSilence(detector));
        EXPECT_EQ(detector.smoothedValue(), detector.currentThreshold());
    }
    EXPECT_TRUE(feedFrame(detector, noise(kFrameSize, 0.5f, 9)));
}

TEST(OnsetDetectorOnsets, OneOnsetPerRunAboveTheThresholdAndRearmedBelowIt)
{
    OnsetDetector detector = makeDetector(1, 10.0f, 0.1f, 1e-6f);
    EXPECT_FALSE(feedSilence(detector));
    EXPECT_TRUE(feedFrame(detector, noise(kFrameSize, 0.001f, 20)));
    // Ten times louder: still above the threshold, but the same run.
    EXPECT_FALSE(feedFrame(detector, noise(kFrameSize, 0.01f, 21)));
    EXPECT_GT(detector.smoothedValue(), 0.0f);
    EXPECT_FALSE(feedSilence(detector));
    EXPECT_TRUE(feedFrame(detector, noise(kFrameSize, 0.01f, 22)));
}

TEST(OnsetDetectorReset, ReturnsToTheStateAfterConstruction)
{
    const std::vector<std::vector<float>> frames = changingFrames(8);
    OnsetDetector fresh = makeDetector(3, 2.0f);
    OnsetDetector reused = makeDetector(3, 2.0f);
    for (const auto& frame : frames)
        feedFrame(reused, frame);
    reused.fillFrame(frames[0].data(), 100);
    reused.reset();

    EXPECT_EQ(reused.remainingFillSize(), kFrameSize);
    EXPECT_FALSE(reused.isWarmedUp());
    EXPECT_EQ(reused.smoothedValue(), 0.0f);
    EXPECT_EQ(reused.currentThreshold(), 2.0f);
    for (const auto& frame : frames) {
        EXPECT_EQ(feedFrame(reused, frame), feedFrame(fresh, frame));
        EXPECT_EQ(reused.smoothedValue(), fresh.smoothedValue());
        EXPECT_EQ(reused.currentThreshold(), fresh.currentThreshold());
    }
}

TEST(MultiplyInPlace, MultipliesElementwise)
{
    std::vector<float> values = {1.0f, 2.0f, 3.0f, 4.0f};
    const std::vector<float> factors = {0.5f, -1.0f, 0.0f, 10.0f};
    multiplyInPlace(values.data(), factors.data(), 3);
    EXPECT_EQ(values, (std::vector<float>{0.5f, -2.0f, 0.0f, 4.0f}));
}

namespace {

// One frame of the hand-computed walk below: a single impulse in the middle
// of the frame (or silence), and what the detector must make of it.
struct ImpulseFrame {
    const char* what;
    float amplitude;        // of the impulse; 0 is silence
    float value;            // onset value of the frame
    float thresholdBefore;  // pastMklMean + offset that the frame is tested against
    float smoothed;         // moving average after the frame
    bool onset;
    float thresholdAfter;   // with the running mean moved towards the average
    float tolerance;        // 0: exact
};

} // namespace

// An impulse at sample 512 of the frame has a flat spectrum: every bin holds
// amplitude x w[512] / 512. Between two such frames whose amplitudes differ by
// a power of two every bin grows by exactly that factor, so the onset value is
// 512 (bins 0 to 511, not the Nyquist bin) times the base-2 logarithm of the
// factor, and only growth counts. After silence (every bin floored to eps) it
// is 512 log2(amplitude w[512] / (512 eps)), with w[512] = cos^2(pi / 2046)
// (log2 w[512] = -3.4e-6). Smoothing over 2 frames, offset 256, update rate 0.5,
// eps 2^-20, and A = 2^-6 (bins at about 2^-15, well above eps); A / 256
// (bins at 2^-23) and A / 128 lie below eps.
TEST(OnsetDetectorWalk, HandComputedFramesPinTheValueTheAverageAndTheDecision)
{
    const float eps = 0x1p-20f;
    const float a = 0x1p-6f;
    const ImpulseFrame frames[] = {
        {"first frame: against the initial 100000s", a, 0, 256, 0, false, 256, 0},
        {"history full, nothing grew", a, 0, 256, 0, false, 256, 0},
        {"x2: average equals the threshold, not above", 2 * a, 512, 256, 256, false, 384, 0},
        {"x2 again: above, rising edge", 4 * a, 512, 384, 512, true, 576, 0},
        {"x4: still above, same run", 16 * a, 1024, 576, 768, false, 800, 0},
        {"unchanged: below, re-armed", 16 * a, 0, 800, 512, false, 784, 0},
        {"quieter: shrinking bins add nothing", 4 * a, 0, 784, 0, false, 520, 0},
        {"x16: a new onset", 64 * a, 2048, 520, 1024, true, 900, 0},
        {"silence: above by the history only", 0, 0, 900, 1024, false, 1090, 0},
        {"silence after silence", 0, 0, 1090, 0, false, 673, 0},
        {"A after silence: 512 log2(32 w[512])", a, 2559.998f, 673, 1279.999f, true, 1104.5f, 0.01f},
        {"A / 256, below eps", a / 256, 0, 1104.5f, 1279.999f, false, 1320.249f, 0.01f},
        {"A / 128: grew, but both below eps", a / 128, 0, 1320.249f, 0, false, 788.125f, 0.01f},
        {"4 A after bins below eps: 512 log2(128 w[512])", 4 * a, 3583.998f, 788.125f, 1791.999f, true,
         1418.062f, 0.01f},
    };

    OnsetDetector detector(kLog2FrameSize, 8, eps, 256.0f, 2, 0.5f);
    ASSERT_EQ(detector.overlap(), 128u);
    for (std::size_t n = 0; n < std::size(frames); ++n) {
        const ImpulseFrame& f = frames[n];
        SCOPED_TRACE(testing::Message() << "frame " << n + 1 << ": " << f.what);
        // The kept overlap (the last 128 samples) is always silent, so the
        // impulse sits at sample 512 of every frame.
        std::vector<float> fresh(detector.remainingFillSize(), 0.0f);
        fresh[fresh.size() - kFrameSize / 2] = f.amplitude;
        detector.fillFrame(fresh.data(), fresh.size());

        EXPECT_NEAR(detector.computeOnsetValue(), f.value, f.tolerance);
        EXPECT_NEAR(detector.currentThreshold(), f.thresholdBefore, f.tolerance);
        EXPECT_EQ(detector.processFrame(), f.onset);
        EXPECT_NEAR(detector.smoothedValue(), f.smoothed, f.tolerance);
        EXPECT_NEAR(detector.currentThreshold(), f.thresholdAfter, f.tolerance);
    }
}
