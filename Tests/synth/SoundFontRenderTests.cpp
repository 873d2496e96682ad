// Rendering: blocks, interpolation, looping, the end of a sample and the
// three output layouts.

#include "SoundFontBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace sftest;

namespace
{

// 22050 Hz output and sample rate: the default filter (13500 cents, about
// 19.9 kHz) lies above Nyquist there, so samples pass unfiltered.
constexpr int32_t kRate = 22050;
constexpr float kCentre = 0.70710677f;

SynthPtr loadAt22050(SoundFontSpec spec, SoundFontOutputMode mode = SoundFontOutputMode::InterleavedStereo)
{
    spec.samples[0].sampleRate = kRate;
    SynthPtr synth = loadFromBytes(buildSoundFont(spec));
    if (synth)
        SoundFontSynth::setOutput(synth.get(), mode, kRate, 0.0f);
    return synth;
}

std::vector<int16_t> ramp(size_t n, int16_t step)
{
    std::vector<int16_t> data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = static_cast<int16_t>(i * step);
    return data;
}

float sampleValue(int16_t s) { return static_cast<float>(s / 32767.0); }

TEST(SoundFontRender, NoVoiceGivesZeros)
{
    SynthPtr synth = loadAt22050(simpleFont(ramp(10, 100)));
    std::vector<float> buffer(2 * 100, 5.0f);
    SoundFontSynth::renderFloat(synth.get(), buffer.data(), 100);
    for (float v : buffer)
        ASSERT_EQ(v, 0.0f);
}

TEST(SoundFontRender, ZeroFramesWritesNothing)
{
    SynthPtr synth = loadAt22050(simpleFont(ramp(10, 100)));
    SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f);
    float buffer[4] = {5.0f, 5.0f, 5.0f, 5.0f};
    SoundFontSynth::renderFloat(synth.get(), buffer, 0);
    EXPECT_EQ(buffer[0], 5.0f);
    EXPECT_EQ(synth->voices[0].position, 0.0);
}

TEST(SoundFontRender, RootKeyAtEqualRatesStepsOneSamplePerFrame)
{
    SynthPtr synth = loadAt22050(simpleFont(ramp(200, 100)));
    SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f);
    std::vector<float> buffer(2 * 50);
    SoundFontSynth::renderFloat(synth.get(), buffer.data(), 50);
    EXPECT_EQ(synth->voices[0].position, 50.0);
    for (int k = 0; k < 50; ++k)
    {
        EXPECT_FLOAT_EQ(buffer[2 * k], sampleValue(int16_t(k * 100)) * kCentre) << k;
        EXPECT_FLOAT_EQ(buffer[2 * k + 1], sampleValue(int16_t(k * 100)) * kCentre) << k;
    }
}

TEST(SoundFontRender, InterpolatesBetweenSamples)
{
    // Key 48 is an octave below the root: half a sample per frame.
    SynthPtr synth = loadAt22050(simpleFont(ramp(100, 200)));
    SoundFontSynth::noteOn(synth.get(), 0, 48, 1.0f);
    std::vector<float> buffer(2 * 8);
    SoundFontSynth::renderFloat(synth.get(), buffer.data(), 8);
    const float expected = 0.5f * sampleValue(200) + 0.5f * sampleValue(400);
    EXPECT_NEAR(buffer[2 * 3], expected * kCentre, 1e-6f); // position 1.5
}

TEST(SoundFontRender, BlocksOf64FramesMoveTheEnvelope)
{
    // A linear attack of 1000 samples: the first block is rendered at level 0,
    // the 36 frames of the second block at the level after 64 frames.
    SynthPtr synth = loadAt22050(simpleFont(std::vector<int16_t>(500, 16384), {gen(kAttackVolEnv, -1200 * 4)}));
    SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f);
    const int32_t attack = synth->voices[0].volumeEnvelope.samplesLeft;
    std::vector<float> buffer(2 * 100);
    SoundFontSynth::renderFloat(synth.get(), buffer.data(), 100);
    EXPECT_EQ(buffer[2 * 63], 0.0f);
    const float level = 64.0f / attack;
    EXPECT_NEAR(buffer[2 * 64], sampleValue(16384) * level * kCentre, 1e-6f);
    EXPECT_NEAR(buffer[2 * 99], sampleValue(16384) * level * kCentre, 1e-6f);
    EXPECT_EQ(synth->voices[0].volumeEnvelope.samplesLeft, attack - 100);
}

TEST(SoundFontRender, OffsetAtOrPastTheEndFreesTheVoiceSilently)
{
    SynthPtr synth = loadAt22050(simpleFont(ramp(10, 100), {gen(kStartOffset, 10)}));
    SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f);
    std::vector<float> buffer(2 * 64);
    SoundFontSynth::renderFloat(synth.get(), buffer.data(), 64);
    EXPECT_EQ(synth->voices[0].presetIndex, -1);
    for (float v : buffer)
        ASSERT_EQ(v, 0.0f);
}

TEST(SoundFontRender, VoiceWithoutLoopEndsInTheBlockThatPassesTheEnd)
{
    SynthPtr synth = loadAt22050(simpleFont(std::vector<int16_t>(40, 16384)));
    SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f);
    std::vector<float> buffer(2 * 64);
    SoundFontSynth::renderFloat(synth.get(), buffer.data(), 64);
    EXPECT_EQ(synth->voices[0].presetIndex, -1);
    // sampleEnd is the sample count (40): frames 0..39 sound, frame 39 blends
    // towards the zero after the data, and the rest of the block is silent.
    EXPECT_NEAR(buffer[2 * 38], sampleValue(16384) * kCentre, 1e-6f);
    EXPECT_EQ(buffer[2 * 40], 0.0f);
    EXPECT_EQ(buffer[2 * 63], 0.0f);
}

TEST(SoundFontRender, ContinuousLoopWrapsAndInterpolatesTowardsLoopStart)
{
    SoundFontSpec spec = simpleFont(ramp(20, 1000), {gen(kSampleModes, 1)});
    spec.samples[0].loopStart = 4;
    spec.samples[0].loopEnd = 9; // loop samples 4..8
    SynthPtr synth = loadAt22050(spec);
    SoundFontSynth::noteOn(synth.get(), 0, 48, 1.0f); // half a sample per frame
    ASSERT_EQ(synth->voices[0].loopEnd, 8u);
    std::vector<float> buffer(2 * 20);
    SoundFontSynth::renderFloat(synth.get(), buffer.data(), 20);
    // Frame 17 plays position 8.5: between sample 8 and the loop start 4.
    const float expected = 0.5f * sampleValue(8000) + 0.5f * sampleValue(4000);
    EXPECT_NEAR(buffer[2 * 17], expected * kCentre, 1e-6f);
    // Position 9.0 wraps to 4.0, which frame 18 plays.
    EXPECT_NEAR(buffer[2 * 18], sampleValue(4000) * kCentre, 1e-6f);
    EXPECT_EQ(synth->voices[0].presetIndex, 0); // still sounding
}

TEST(SoundFontRender, LoopReachingTheVeryEndStaysInsideTheData)
{
    // loopEnd and sampleEnd equal to the sample count: the interpolation
    // partner of the last sample is the zero stored after the data.
    SoundFontSpec spec = simpleFont(ramp(8, 1000), {gen(kSampleModes, 1), gen(3, 100)});
    SynthPtr synth = loadAt22050(spec);
    SoundFontSynth::noteOn(synth.get(), 0, 61, 1.0f);
    ASSERT_EQ(synth->voices[0].loopEnd, 8u);
    std::vector<float> buffer(2 * 256);
    SoundFontSynth::renderFloat(synth.get(), buffer.data(), 256);
    SUCCEED();
}

TEST(SoundFontRender, PanMovesTheVoice)
{
    SynthPtr synth = loadAt22050(simpleFont(std::vector<int16_t>(100, 16384), {gen(kPan, -500)}));
    SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f);
    std::vector<float> buffer(2 * 4);
    SoundFontSynth::renderFloat(synth.get(), buffer.data(), 4);
    EXPECT_NEAR(buffer[0], sampleValue(16384), 1e-6f);
    EXPECT_EQ(buffer[1], 0.0f);
}

TEST(SoundFontRender, SplitStereoAndMonoLayouts)
{
    SynthPtr split = loadAt22050(simpleFont(ramp(100, 100), {gen(kPan, 250)}), SoundFontOutputMode::SplitStereo);
    SoundFontSynth::noteOn(split.get(), 0, 60, 1.0f);
    float buffer[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    SoundFontSynth::renderFloat(split.get(), buffer, 3);
    const float left = std::sqrt(0.25f), right = std::sqrt(0.75f);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_FLOAT_EQ(buffer[k], sampleValue(int16_t(k * 100)) * left);
        EXPECT_FLOAT_EQ(buffer[3 + k], sampleValue(int16_t(k * 100)) * right);
    }
    EXPECT_EQ(buffer[6], 9.0f);

    SynthPtr mono = loadAt22050(simpleFont(ramp(100, 100), {gen(kPan, 250)}), SoundFontOutputMode::Mono);
    SoundFontSynth::noteOn(mono.get(), 0, 60, 1.0f);
    float monoBuffer[4] = {9, 9, 9, 9};
    SoundFontSynth::renderFloat(mono.get(), monoBuffer, 3);
    EXPECT_FLOAT_EQ(monoBuffer[2], sampleValue(200));
    EXPECT_EQ(monoBuffer[3], 9.0f);
}

TEST(SoundFontRender, DefaultFilterRunsAt44100)
{
    SynthPtr synth = loadFromBytes(buildSoundFont(simpleFont(std::vector<int16_t>(1000, 16384))));
    SoundFontSynth::setOutput(synth.get(), SoundFontOutputMode::InterleavedStereo, 44100, 0.0f);
    SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f);
    EXPECT_TRUE(synth->voices[0].filterActive);
    std::vector<float> buffer(2 * 512);
    SoundFontSynth::renderFloat(synth.get(), buffer.data(), 512);
    // A constant passes a low-pass unchanged once it has settled.
    EXPECT_NEAR(buffer[2 * 500], sampleValue(16384) * kCentre, 1e-4f);
}

// The low-pass filter's resonance, as a listener hears it: a tone at the
// cutoff frequency comes out Q times as loud as it went in, Q being
// initialFilterQ in centibels (0 dB, +6 dB, +20 dB).
TEST(SoundFontRender, FilterResonanceRaisesAToneAtTheCutoffByQ)
{
    constexpr int kCutoffCents = 7200; // 8.176 Hz x 2^6 = 523.264 Hz, well below Nyquist
    const double cutoffHz = 8.176 * std::pow(2.0, kCutoffCents / 1200.0);
    constexpr size_t kLength = kRate; // one second, no loop
    constexpr double kAmplitude = 2000.0;
    std::vector<int16_t> tone(kLength);
    for (size_t i = 0; i < kLength; ++i)
        tone[i] = static_cast<int16_t>(std::lround(kAmplitude * std::sin(2.0 * M_PI * cutoffHz * i / kRate)));

    // The tone's amplitude in a stretch of output, by correlation with the
    // tone's own frequency (the stretch holds hundreds of periods).
    const auto amplitudeOf = [&](const std::vector<float>& left, size_t from, size_t to) {
        double c = 0.0, s = 0.0;
        for (size_t i = from; i < to; ++i) {
            c += left[i] * std::cos(2.0 * M_PI * cutoffHz * i / kRate);
            s += left[i] * std::sin(2.0 * M_PI * cutoffHz * i / kRate);
        }
        return 2.0 * std::hypot(c, s) / static_cast<double>(to - from);
    };

    const struct {
        int filterQ; // centibels
        double gain;
    } cases[] = {{0, 1.0}, {60, std::pow(10.0, 60 / 200.0)}, {200, 10.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("initialFilterQ " + std::to_string(c.filterQ) + " cB");
        SynthPtr synth = loadAt22050(simpleFont(tone, {gen(kFilterCutoff, kCutoffCents), gen(kFilterQ, c.filterQ)}));
        ASSERT_TRUE(synth);
        SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f);
        ASSERT_TRUE(synth->voices[0].filterActive);
        const size_t frames = kLength - 1000;
        std::vector<float> buffer(2 * frames);
        SoundFontSynth::renderFloat(synth.get(), buffer.data(), static_cast<int32_t>(frames));
        std::vector<float> left(frames);
        for (size_t i = 0; i < frames; ++i)
            left[i] = buffer[2 * i];
        // After the envelope's attack and the filter's ringing have settled.
        const double heard = amplitudeOf(left, frames / 2, frames) / (kCentre * kAmplitude / 32767.0);
        EXPECT_NEAR(heard, c.gain, 0.01 * c.gain);
    }
}

TEST(SoundFontRender, SustainedVoiceEndsAfterRelease)
{
    SynthPtr synth = loadAt22050(simpleFont(std::vector<int16_t>(100, 16384), {gen(kSampleModes, 1)}));
    SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f);
    std::vector<float> buffer(2 * 512);
    for (int i = 0; i < 20; ++i)
        SoundFontSynth::renderFloat(synth.get(), buffer.data(), 512);
    EXPECT_EQ(synth->voices[0].presetIndex, 0);
    EXPECT_GT(std::fabs(buffer[2 * 511]), 0.1f);
    SoundFontSynth::noteOff(synth.get(), 0, 60);
    SoundFontSynth::renderFloat(synth.get(), buffer.data(), 512);
    EXPECT_EQ(synth->voices[0].presetIndex, -1);
}

} // namespace
