// renderFloat renders sounding voices two at a time (side by side when
// neither can reach a sample or loop end within a block). Its output must be
// exactly what rendering each voice on its own, one after the other, gives:
// compared bit for bit on two identical handles.

#include "SoundFontBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace sftest;

namespace
{

struct OrderCase
{
    const char* name;
    std::vector<Generator> generators; // instrument zone of the font's one preset
    uint32_t loopStart, loopEnd;       // in a 300-sample sine
    int32_t outputRate;
    SoundFontOutputMode mode;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

std::vector<int16_t> sine(size_t n)
{
    std::vector<int16_t> data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = static_cast<int16_t>(15000.0 * std::sin(0.21 * double(i)));
    return data;
}

SynthPtr loadCase(const OrderCase& c)
{
    SoundFontSpec spec = simpleFont(sine(300), c.generators);
    spec.samples[0].loopStart = c.loopStart;
    spec.samples[0].loopEnd = c.loopEnd;
    SynthPtr synth = loadFromBytes(buildSoundFont(spec));
    if (synth)
        SoundFontSynth::setOutput(synth.get(), c.mode, c.outputRate, -6.0f);
    return synth;
}

void strike(SoundFontSynth* synth, int32_t key)
{
    SoundFontSynth::noteOn(synth, 0, key, 0.3f + 0.1f * float(key % 7));
}

class VoiceOrder : public ::testing::TestWithParam<OrderCase>
{
};

TEST_P(VoiceOrder, AllVoicesAtOnceEqualOneAfterTheOther)
{
    const OrderCase& c = GetParam();
    SynthPtr together = loadCase(c);
    SynthPtr alone = loadCase(c);
    ASSERT_TRUE(together && alone);
    const bool mono = c.mode == SoundFontOutputMode::Mono;
    // Odd voice counts leave one voice without a partner; the frame counts
    // cut blocks short.
    const int32_t keys[] = {60, 67, 48, 72, 55};
    const int32_t frameCounts[] = {512, 100, 37, 64, 300};
    std::vector<float> a(2 * 512), b(2 * 512);
    int renders = 0;
    for (int round = 0; round < 12; ++round)
    {
        if (round < 5)
        {
            strike(together.get(), keys[round]);
            strike(alone.get(), keys[round]);
        }
        if (round == 7)
        {
            SoundFontSynth::noteOff(together.get(), 0, 60);
            SoundFontSynth::noteOff(alone.get(), 0, 60);
        }
        const int32_t frames = frameCounts[round % 5];
        SoundFontSynth::renderFloat(together.get(), a.data(), frames);
        std::fill(b.begin(), b.end(), 0.0f);
        for (int32_t i = 0; i < alone->voiceCount; ++i)
        {
            if (alone->voices[i].presetIndex != -1)
                SoundFontSynth::renderVoice(alone.get(), &alone->voices[i], b.data(), frames);
        }
        const size_t floats = mono ? size_t(frames) : 2 * size_t(frames);
        ASSERT_EQ(0, std::memcmp(a.data(), b.data(), floats * sizeof(float))) << "render " << round;
        renders += 1;
    }
    EXPECT_EQ(renders, 12);
}

INSTANTIATE_TEST_SUITE_P(
    SoundFontRender, VoiceOrder,
    ::testing::Values(
        OrderCase{"looped and filtered", {gen(kSampleModes, 1)}, 20, 280, 48000, SoundFontOutputMode::InterleavedStereo},
        OrderCase{"short loop near the end", {gen(kSampleModes, 1)}, 290, 299, 48000, SoundFontOutputMode::SplitStereo},
        OrderCase{"no loop: voices end inside a block", {gen(kSampleModes, 0)}, 0, 0, 44100,
                  SoundFontOutputMode::InterleavedStereo},
        OrderCase{"unfiltered at 22050 Hz, mono", {gen(kSampleModes, 1)}, 10, 250, 22050, SoundFontOutputMode::Mono},
        OrderCase{"low cutoff and vibrato", {gen(kSampleModes, 1), gen(kFilterCutoff, 4000), gen(kVibLfoToPitch, 80),
                                             gen(kFreqVibLfo, 500)},
                  0, 299, 22050, SoundFontOutputMode::InterleavedStereo},
        OrderCase{"loop until release, quick release", {gen(kSampleModes, 3), gen(kReleaseVolEnv, -4000)}, 30, 200,
                  48000, SoundFontOutputMode::InterleavedStereo}));

} // namespace
