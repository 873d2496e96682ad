// A note-on starts a bounded number of voices, and the voice array has a
// bound of its own: a font that layers thousands of regions on one key
// cannot make a note-on or a render take seconds.

#include "CraftedFonts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

using namespace sftest;

namespace
{

SynthPtr loadLayered(int presetLayers, int instrumentLayers)
{
    SynthPtr synth = loadFromBytes(buildSoundFont(layeredFont(presetLayers, instrumentLayers)));
    if (synth)
        SoundFontSynth::setOutput(synth.get(), SoundFontOutputMode::InterleavedStereo, 22050, 0.0f);
    return synth;
}

// Sounding voices playing `key`, or any key for -1.
int sounding(const SoundFontSynth* synth, int32_t key = -1)
{
    int count = 0;
    for (int32_t i = 0; i < synth->voiceCount; ++i)
    {
        const SoundFontVoice& voice = synth->voices[i];
        count += voice.presetIndex != -1 && (key == -1 || voice.key == key);
    }
    return count;
}

struct LayerCase
{
    int presetLayers, instrumentLayers;
    int voices; // started by one note-on
};

void PrintTo(const LayerCase& c, std::ostream* os)
{
    *os << c.presetLayers << " x " << c.instrumentLayers << " layers";
}

class LayeredNote : public ::testing::TestWithParam<LayerCase>
{
};

TEST_P(LayeredNote, StartsAtMost64VoicesForTheFirstRegions)
{
    const LayerCase& c = GetParam();
    SynthPtr synth = loadLayered(c.presetLayers, c.instrumentLayers);
    ASSERT_TRUE(synth);
    ASSERT_EQ(synth->presets[0].regionCount, c.presetLayers * c.instrumentLayers);
    EXPECT_EQ(SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f), 1);
    EXPECT_EQ(sounding(synth.get()), c.voices);
    EXPECT_EQ(synth->voiceCount, (c.voices + 3) / 4 * 4);
    // From an empty array the voices are taken in order, one per region in
    // the preset's order: the regions past the bound are the ones skipped.
    for (int i = 0; i < c.voices; ++i)
        EXPECT_EQ(synth->voices[i].region, &synth->presets[0].regions[i]) << "voice " << i;
}

INSTANTIATE_TEST_SUITE_P(Shapes, LayeredNote,
                         ::testing::Values(LayerCase{1, 63, 63}, LayerCase{1, 64, 64}, LayerCase{1, 65, 64},
                                           LayerCase{16, 16, 64}, LayerCase{256, 256, 64}));

class ManyNotes : public ::testing::TestWithParam<uint32_t>
{
};

// Notes of 64 voices each, struck one after the other and never released:
// the array stops at 256 voices, and each note-on takes the voices of the
// oldest note, so the newest note always sounds in full. The parameter is
// the note-on count before the first note; near 2^32 the count wraps round
// in the middle.
TEST_P(ManyNotes, NeverExceed256VoicesAndTheNewestNoteSounds)
{
    SynthPtr synth = loadLayered(1, 64);
    ASSERT_TRUE(synth);
    synth->voicePlayIndex = GetParam();
    constexpr int32_t kFirstKey = 40, kNotes = 20;
    for (int32_t key = kFirstKey; key < kFirstKey + kNotes; ++key)
    {
        ASSERT_EQ(SoundFontSynth::noteOn(synth.get(), 0, key, 1.0f), 1) << "key " << key;
        ASSERT_LE(synth->voiceCount, 256) << "key " << key;
        EXPECT_EQ(sounding(synth.get(), key), 64) << "key " << key;
    }
    EXPECT_EQ(synth->voiceCount, 256);
    EXPECT_EQ(sounding(synth.get()), 256);
    for (int32_t key = kFirstKey + kNotes - 4; key < kFirstKey + kNotes; ++key)
        EXPECT_EQ(sounding(synth.get(), key), 64) << "key " << key;
}

INSTANTIATE_TEST_SUITE_P(PlayCounts, ManyNotes, ::testing::Values(0u, UINT32_MAX - 9u));

} // namespace
