// The LFOs stay triangles between -1 and 1 at every output rate, also when
// one 64-frame block moves them by more than a whole turn.

#include "SoundFontBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

using namespace sftest;

namespace
{

struct FoldResult
{
    float value, delta;
};

FoldResult fold(float value, float delta)
{
    SoundFontSynth::foldLfo(&value, &delta);
    return {value, delta};
}

// The one reflection a move of at most 2 needs, at either end.
FoldResult singleFold(float value, float delta)
{
    if (value > 1.0f)
        return {2.0f - value, -delta};
    if (value < -1.0f)
        return {-2.0f - value, -delta};
    return {value, delta};
}

TEST(SoundFontLfoFold, MovesOfAtMostTwoFoldOnceAsBefore)
{
    // Every start in [-1, 1] and every move of up to 2 either way, the ends
    // included: value and direction bit for bit as one reflection gives.
    for (int start = -8; start <= 8; ++start)
    {
        for (int step = -16; step <= 16; ++step)
        {
            for (float nudge : {0.0f, 0.001f, -0.001f})
            {
                const float move = float(step) / 8.0f + (std::fabs(step) == 16 ? 0.0f : nudge);
                const float delta = move / 64.0f;
                const float moved = float(start) / 8.0f + 64.0f * delta;
                const FoldResult expected = singleFold(moved, delta);
                const FoldResult got = fold(moved, delta);
                EXPECT_EQ(got.value, expected.value) << "start " << start / 8.0 << ", move " << move;
                EXPECT_EQ(got.delta, expected.delta) << "start " << start / 8.0 << ", move " << move;
            }
        }
    }
}

struct FarFold
{
    float moved;     // where the value got to, unfolded
    float direction; // of the move: 1 or -1
    float value;     // where a triangle of period 4 through 0 (rising) is there
    float after;     // the direction it then goes in
};

void PrintTo(const FarFold& c, std::ostream* os) { *os << "moved to " << c.moved << " going " << c.direction; }

class SoundFontLfoFarFold : public ::testing::TestWithParam<FarFold>
{
};

TEST_P(SoundFontLfoFarFold, LandsWhereATriangleIs)
{
    const FarFold& c = GetParam();
    const FoldResult got = fold(c.moved, 0.25f * c.direction);
    EXPECT_NEAR(got.value, c.value, 1e-5f);
    EXPECT_EQ(got.delta, 0.25f * c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundFontLfoFarFold,
    ::testing::Values(FarFold{3.52f, 1, -0.48f, 1},    // the fastest LFO's first block at 8000 Hz
                      FarFold{-3.52f, -1, 0.48f, -1},  // and from a falling start
                      FarFold{-3.1f, -1, 0.9f, -1},    // the second block at 11025 Hz
                      FarFold{4.5f, 1, 0.5f, 1},       // a whole turn and more
                      FarFold{-4.5f, -1, -0.5f, -1},   //
                      FarFold{6.0f, 1, 0.0f, -1},      // one and a half turns
                      FarFold{-6.0f, -1, 0.0f, 1},     //
                      FarFold{9.25f, 1, 0.75f, -1},    //
                      FarFold{28161.5f, 1, 0.5f, -1})  // a block of the fastest LFO at 1 Hz output
);

struct FastLfoCase
{
    const char* name;
    std::vector<Generator> generators;
    int32_t outputRate;
};

void PrintTo(const FastLfoCase& c, std::ostream* os) { *os << c.name << " at " << c.outputRate << " Hz"; }

class FastestLfo : public ::testing::TestWithParam<FastLfoCase>
{
};

// Half a second of a held note whose LFO runs at the fastest frequency a
// file can ask for (4500 cents, about 110 Hz).
TEST_P(FastestLfo, StaysWithinOneAndTheOutputFinite)
{
    const FastLfoCase& c = GetParam();
    std::vector<int16_t> sine(2000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<int16_t>(10000.0 * std::sin(2.0 * M_PI * 10.0 * double(i) / double(sine.size())));
    std::vector<Generator> generators = c.generators;
    generators.push_back(gen(kSampleModes, 1));
    SynthPtr synth = loadFromBytes(buildSoundFont(simpleFont(sine, generators)));
    ASSERT_TRUE(synth);
    SoundFontSynth::setOutput(synth.get(), SoundFontOutputMode::InterleavedStereo, c.outputRate, 0.0f);
    ASSERT_EQ(SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f), 1);
    const SoundFontVoice& voice = synth->voices[0];
    constexpr int32_t kFrames = 512;
    std::vector<float> buffer(2 * kFrames);
    for (int32_t done = 0; done < c.outputRate / 2; done += kFrames)
    {
        SoundFontSynth::renderFloat(synth.get(), buffer.data(), kFrames);
        ASSERT_NE(voice.presetIndex, -1) << "frame " << done;
        ASSERT_LE(std::fabs(voice.modLfoValue), 1.0f) << "frame " << done;
        ASSERT_LE(std::fabs(voice.vibLfoValue), 1.0f) << "frame " << done;
        for (float s : buffer)
            ASSERT_TRUE(std::isfinite(s)) << "frame " << done;
    }
}

const std::vector<Generator> kFastestModLfo = {gen(kFreqModLfo, 4500), gen(kModLfoToPitch, 100),
                                                gen(kModLfoToVolume, 60)};
const std::vector<Generator> kFastestVibLfo = {gen(kFreqVibLfo, 4500), gen(kVibLfoToPitch, 100)};

INSTANTIATE_TEST_SUITE_P(Rates, FastestLfo,
                         ::testing::Values(FastLfoCase{"modulation LFO", kFastestModLfo, 8000},
                                           FastLfoCase{"modulation LFO", kFastestModLfo, 11025},
                                           FastLfoCase{"vibrato LFO", kFastestVibLfo, 8000},
                                           FastLfoCase{"vibrato LFO", kFastestVibLfo, 11025}));

} // namespace
