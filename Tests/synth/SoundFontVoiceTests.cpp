// Note-on, note-off, exclusive classes and the envelope segment machine.

#include "SoundFontBuilder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sftest;

namespace
{

using Segment = SoundFontEnvelopeSegment;

// Every synth in these tests renders at this rate, so seconds turn into sample counts through it:
// 0.01 s gives int32_t(220.5) = 220 samples and 0.5 s gives 11025.
constexpr float kRate = 22050.0f;

// Builds the font's bytes and loads them. It sets interleaved stereo output at kRate with an
// output gain of 0 dB, the value that HalfVelocityAndAttenuationLowerTheGain shows adding straight
// into gainDb. A failed load returns an empty pointer and skips setOutput.
SynthPtr loadSpec(const SoundFontSpec& spec)
{
    SynthPtr synth = loadFromBytes(buildSoundFont(spec));
    if (synth)
        SoundFontSynth::setOutput(synth.get(), SoundFontOutputMode::InterleavedStereo, int32_t(kRate), 0.0f);
    return synth;
}

// One preset whose single sample holds `samples` copies of the value 1000, with the given
// instrument generators.
SynthPtr loadSimple(std::vector<Generator> instrument = {}, size_t samples = 1000)
{
    return loadSpec(simpleFont(std::vector<int16_t>(samples, 1000), instrument));
}

// A slot whose presetIndex is -1 is free, so this counts sounding voices; voiceCount is the size
// of the voice array, free slots included.
int sounding(const SoundFontSynth* synth)
{
    int count = 0;
    for (int32_t i = 0; i < synth->voiceCount; ++i)
        count += synth->voices[i].presetIndex != -1;
    return count;
}

// Velocity 1.0 maps to 127 and adds no gain. The centre pan gives equal-power 0.7071 on both
// sides. The first note-on takes play index 0 and advances the counter to 1.
TEST(SoundFontVoices, VelocityOneAtFullLevelGivesZeroDecibels)
{
    SynthPtr synth = loadSimple();
    ASSERT_EQ(SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f), 1);
    ASSERT_EQ(sounding(synth.get()), 1);
    const SoundFontVoice& voice = synth->voices[0];
    EXPECT_EQ(voice.gainDb, 0.0f);
    EXPECT_NEAR(voice.panLeft, 0.70710677f, 1e-6f);
    EXPECT_NEAR(voice.panRight, 0.70710677f, 1e-6f);
    EXPECT_EQ(voice.volumeEnvelope.velocity, 127);
    EXPECT_EQ(voice.playIndex, 0u);
    EXPECT_EQ(synth->voicePlayIndex, 1u);
}

// The expected gain adds the -2 dB output gain, -3 dB from attenuation 300 and 20·log10(0.5) =
// -6.0206 dB for half velocity. Velocity 0.5 × 127 = 63.5 truncates to 63.
TEST(SoundFontVoices, HalfVelocityAndAttenuationLowerTheGain)
{
    SynthPtr synth = loadSimple({gen(kAttenuation, 300)});
    SoundFontSynth::setOutput(synth.get(), SoundFontOutputMode::InterleavedStereo, int32_t(kRate), -2.0f);
    SoundFontSynth::noteOn(synth.get(), 0, 60, 0.5f);
    EXPECT_NEAR(synth->voices[0].gainDb, -2.0f - 3.0f - 6.0206f, 1e-3f);
    EXPECT_EQ(synth->voices[0].volumeEnvelope.velocity, 63);
}

// A velocity of 0 releases the sounding note instead of starting one, and it does not advance the
// note-on counter.
TEST(SoundFontVoices, VelocityZeroReleasesLikeNoteOff)
{
    SynthPtr synth = loadSimple();
    SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f);
    SoundFontSynth::noteOn(synth.get(), 0, 60, 0.0f);
    EXPECT_EQ(synth->voices[0].volumeEnvelope.segment, Segment::Release);
    EXPECT_EQ(synth->voicePlayIndex, 1u);
}

// A note-on that matches no region still returns 1 and advances the counter, but it allocates no
// voice array.
TEST(SoundFontVoices, KeyOutsideEveryWindowStartsNothingButCounts)
{
    SynthPtr synth = loadSimple({keyRange(40, 50)});
    EXPECT_EQ(SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f), 1);
    EXPECT_EQ(synth->voiceCount, 0);
    EXPECT_EQ(synth->voicePlayIndex, 1u);
}

// Velocity 0.3 maps into the 0 to 63 window and 0.9 into the 64 to 127 window, so each note picks
// a different region.
TEST(SoundFontVoices, VelocityWindowSelectsRegions)
{
    SoundFontSpec spec = simpleFont(std::vector<int16_t>(100, 1000));
    spec.instruments[0].zones = {Zone{{velRange(0, 63), sampleIdGen(0)}}, Zone{{velRange(64, 127), sampleIdGen(0)}}};
    SynthPtr synth = loadSpec(spec);
    SoundFontSynth::noteOn(synth.get(), 0, 60, 0.3f);
    ASSERT_EQ(sounding(synth.get()), 1);
    EXPECT_EQ(synth->voices[0].region, &synth->presets[0].regions[0]);
    SoundFontSynth::noteOn(synth.get(), 0, 62, 0.9f);
    ASSERT_EQ(sounding(synth.get()), 2);
    EXPECT_EQ(synth->voices[1].region, &synth->presets[0].regions[1]);
}

// With a one-preset font, indices 1 and -1 are rejected before the counter moves. The note-off on
// preset 5 likewise changes nothing.
TEST(SoundFontVoices, OutOfRangePresetDoesNothing)
{
    SynthPtr synth = loadSimple();
    EXPECT_EQ(SoundFontSynth::noteOn(synth.get(), 1, 60, 1.0f), 1);
    EXPECT_EQ(SoundFontSynth::noteOn(synth.get(), -1, 60, 1.0f), 1);
    SoundFontSynth::noteOff(synth.get(), 5, 60);
    EXPECT_EQ(synth->voiceCount, 0);
    EXPECT_EQ(synth->voicePlayIndex, 0u);
}

// One voice leaves an array of four (see FreeVoicesAreReused); five regions sounding at once need
// eight. The voices of one note-on share its play index.
TEST(SoundFontVoices, FiveRegionsGrowTheArrayToEight)
{
    SoundFontSpec spec = simpleFont(std::vector<int16_t>(100, 1000));
    spec.instruments[0].zones.assign(5, Zone{{sampleIdGen(0)}});
    SynthPtr synth = loadSpec(spec);
    SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f);
    EXPECT_EQ(synth->voiceCount, 8);
    EXPECT_EQ(sounding(synth.get()), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(synth->voices[i].playIndex, 0u);
}

// The freed slot 0 is taken again before any new slot, so the array stays at four.
TEST(SoundFontVoices, FreeVoicesAreReused)
{
    SynthPtr synth = loadSimple();
    SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f);
    synth->voices[0].presetIndex = -1; // as rendering frees an ended voice
    SoundFontSynth::noteOn(synth.get(), 0, 62, 1.0f);
    EXPECT_EQ(synth->voiceCount, 4);
    EXPECT_EQ(synth->voices[0].key, 62);
}

// Within one note-on, a later region of the same exclusive class releases the earlier one, and
// classes 2 and 5 do not affect each other.
TEST(SoundFontVoices, ExclusiveClassKeepsOnlyTheLastRegion)
{
    SoundFontSpec spec = simpleFont(std::vector<int16_t>(100, 1000));
    spec.instruments[0].zones = {Zone{{gen(kExclusiveClass, 2), sampleIdGen(0)}},
                                 Zone{{gen(kExclusiveClass, 2), sampleIdGen(0)}},
                                 Zone{{gen(kExclusiveClass, 5), sampleIdGen(0)}}};
    SynthPtr synth = loadSpec(spec);
    SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f);
    ASSERT_EQ(sounding(synth.get()), 3);
    EXPECT_EQ(synth->voices[0].volumeEnvelope.segment, Segment::Release);
    EXPECT_EQ(synth->voices[0].modulationEnvelope.segment, Segment::Release);
    // The cut release is forced to 0.01 s, whatever the region's release.
    EXPECT_EQ(synth->voices[0].volumeEnvelope.samplesLeft, int32_t(0.01f * kRate)); // forced 0.01 s
    EXPECT_LT(synth->voices[1].volumeEnvelope.segment, Segment::Release);
    EXPECT_LT(synth->voices[2].volumeEnvelope.segment, Segment::Release);

    // A later note on another key cuts the class-2 voice of the first note.
    SoundFontSynth::noteOn(synth.get(), 0, 64, 1.0f);
    EXPECT_EQ(synth->voices[1].volumeEnvelope.segment, Segment::Release);
    EXPECT_EQ(synth->voices[2].volumeEnvelope.segment, Segment::Release); // class 5 cut by the new class 5
}

// A note-off releases one voice of the key at a time: the one with the oldest play index. Starting
// from UINT32_MAX, the two notes get UINT32_MAX and 0, and the first must still count as older
// across the wrap.
TEST(SoundFontVoices, NoteOffReleasesTheOldestNoteFirst)
{
    // From the first note-on, and with the note-on count wrapping round
    // between the two notes.
    for (uint32_t before : {0u, UINT32_MAX})
    {
        SCOPED_TRACE(before);
        SynthPtr synth = loadSimple();
        // Set before the first note-on so that its play index is this value.
        synth->voicePlayIndex = before;
        SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f);
        SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f);
        SoundFontSynth::noteOff(synth.get(), 0, 60);
        EXPECT_EQ(synth->voices[0].volumeEnvelope.segment, Segment::Release);
        EXPECT_LT(synth->voices[1].volumeEnvelope.segment, Segment::Release);
        SoundFontSynth::noteOff(synth.get(), 0, 60);
        EXPECT_EQ(synth->voices[1].volumeEnvelope.segment, Segment::Release);
    }
}

// Key 61 matches no sounding voice, so voice 0 keeps its segment.
TEST(SoundFontVoices, NoteOffOfASilentKeyDoesNothing)
{
    SynthPtr synth = loadSimple();
    SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f);
    SoundFontSynth::noteOff(synth.get(), 0, 61);
    EXPECT_LT(synth->voices[0].volumeEnvelope.segment, Segment::Release);
}

// Sample mode 1 loops, so only the envelope can end this voice, not the end of its 100 samples.
TEST(SoundFontVoices, ReleaseZeroFadesOverTenMilliseconds)
{
    SynthPtr synth = loadSimple({gen(kSampleModes, 1)}, 100);
    SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f);
    SoundFontSynth::noteOff(synth.get(), 0, 60);
    const SoundFontEnvelope& envelope = synth->voices[0].volumeEnvelope;
    // A release too short to hear is stretched to 220 samples, or 10 ms at kRate.
    EXPECT_EQ(envelope.samplesLeft, 220);
    EXPECT_NEAR(envelope.rate, std::exp(-9.226 / 220), 1e-7);
    EXPECT_TRUE(envelope.flags & SoundFontEnvelope::kExponential);
    std::vector<float> buffer(2 * 256);
    // 200 frames stay within the 220-sample release, so the voice still sounds; 64 more pass its
    // end and free it.
    SoundFontSynth::renderFloat(synth.get(), buffer.data(), 200);
    EXPECT_EQ(sounding(synth.get()), 1);
    SoundFontSynth::renderFloat(synth.get(), buffer.data(), 64);
    EXPECT_EQ(sounding(synth.get()), 0);
}

// Key-to-hold 100 shifts the hold by 100 timecents per key from key 60. Key 72 gives -1200 tc, so
// the 1 s hold halves to 0.5 s; key 48 gives +1200 tc, doubling it to 2 s.
TEST(SoundFontVoices, KeyToHoldScalesTheHoldByKey)
{
    SynthPtr synth = loadSimple({gen(kKeyToVolEnvHold, 100), gen(kHoldVolEnv, 0)});
    SoundFontSynth::noteOn(synth.get(), 0, 72, 1.0f);
    SoundFontSynth::noteOn(synth.get(), 0, 48, 1.0f);
    EXPECT_FLOAT_EQ(synth->voices[0].volumeEnvelope.params.hold, 0.5f);
    EXPECT_FLOAT_EQ(synth->voices[1].volumeEnvelope.params.hold, 2.0f);
    EXPECT_EQ(synth->voices[0].volumeEnvelope.segment, Segment::Hold);
    // 0.5 s at kRate is 11025 samples.
    EXPECT_EQ(synth->voices[0].volumeEnvelope.samplesLeft, int32_t(0.5f * kRate));
}

TEST(SoundFontVoices, EnvelopeSegmentsFollowEachOther)
{
    // attack 0.25 s (-2400 tc), hold none, decay 1 s, sustain 6 dB.
    SynthPtr synth = loadSimple({gen(kAttackVolEnv, -2400), gen(kDecayVolEnv, 0), gen(kSustainVolEnv, 60),
                                 gen(kReleaseVolEnv, -1200), gen(kAttackModEnv, 0)});
    // The attack of -2400 tc is 2^-2 = 0.25 s, or 5512 samples, ramping linearly by 1/5512 per
    // sample.
    SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f);
    SoundFontEnvelope& volume = synth->voices[0].volumeEnvelope;
    EXPECT_EQ(volume.segment, Segment::Attack);
    const int32_t attack = int32_t(0.25f * kRate);
    EXPECT_EQ(volume.samplesLeft, attack);
    EXPECT_FLOAT_EQ(volume.rate, 1.0f / attack);

    // The modulation envelope's attack shrinks with velocity: 18/144 at 127.
    EXPECT_EQ(synth->voices[0].modulationEnvelope.samplesLeft, int32_t(18.0f / 144.0f * 1.0f * kRate));

    // Decay (0 tc = 1 s) falls exponentially from level 1. samplesLeft is the number of samples
    // the per-sample factor takes to reach the sustain level: ln(sustain) divided by the
    // per-sample log step.
    SoundFontSynth::envelopeNextSegment(&volume, Segment::Attack, kRate);
    EXPECT_EQ(volume.segment, Segment::Decay);
    EXPECT_EQ(volume.level, 1.0f);
    const double perSample = -9.226 / kRate;
    EXPECT_NEAR(volume.rate, std::exp(perSample), 1e-7);
    EXPECT_EQ(volume.samplesLeft, int32_t(std::log(double(volume.params.sustain)) / perSample));

    // A sustain of 60 cB is 6 dB below full, 10^(-0.3) ≈ 0.501. INT32_MAX samples keeps the
    // segment until the note is released.
    SoundFontSynth::envelopeNextSegment(&volume, Segment::Decay, kRate);
    EXPECT_EQ(volume.segment, Segment::Sustain);
    EXPECT_NEAR(volume.level, 0.501f, 0.001f);
    EXPECT_EQ(volume.samplesLeft, INT32_MAX);

    // endVoice starts the release of -1200 tc = 0.5 s, or 11025 samples. Once it ends, the
    // envelope is Done at level 0.
    SoundFontSynth::endVoice(synth.get(), &synth->voices[0]);
    EXPECT_EQ(volume.segment, Segment::Release);
    EXPECT_EQ(volume.samplesLeft, int32_t(0.5f * kRate));
    SoundFontSynth::envelopeNextSegment(&volume, Segment::Release, kRate);
    EXPECT_EQ(volume.segment, Segment::Done);
    EXPECT_EQ(volume.level, 0.0f);
}

// Mode 3 loops until release and mode 1 loops on. Key 60 picks the first zone and key 70 the
// second.
TEST(SoundFontVoices, LoopUntilReleaseStopsLoopingAtNoteOff)
{
    SoundFontSpec spec = simpleFont(std::vector<int16_t>(100, 1000));
    spec.instruments[0].zones = {Zone{{keyRange(0, 63), gen(kSampleModes, 3), sampleIdGen(0)}},
                                 Zone{{keyRange(64, 127), gen(kSampleModes, 1), sampleIdGen(0)}}};
    spec.samples[0].loopStart = 10;
    spec.samples[0].loopEnd = 50;
    SynthPtr synth = loadSpec(spec);
    SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f);
    SoundFontSynth::noteOn(synth.get(), 0, 70, 1.0f);
    EXPECT_EQ(synth->voices[0].loopStart, 10u);
    // The stored loop end is the sample's loop end minus one: 50 becomes 49.
    EXPECT_EQ(synth->voices[0].loopEnd, 49u);
    SoundFontSynth::noteOff(synth.get(), 0, 60);
    SoundFontSynth::noteOff(synth.get(), 0, 70);
    // A note-off ends a mode-3 voice's loop by collapsing its end onto its start.
    EXPECT_EQ(synth->voices[0].loopEnd, synth->voices[0].loopStart); // no longer loops
    EXPECT_EQ(synth->voices[1].loopEnd, 49u);                        // continuous loops on
}

// A loop whose start lies after its end is dropped: both bounds become 0.
TEST(SoundFontVoices, NoLoopWhenLoopIsEmpty)
{
    SoundFontSpec spec = simpleFont(std::vector<int16_t>(100, 1000), {gen(kSampleModes, 1)});
    spec.samples[0].loopStart = 50;
    spec.samples[0].loopEnd = 40;
    SynthPtr synth = loadSpec(spec);
    SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f);
    EXPECT_EQ(synth->voices[0].loopStart, 0u);
    EXPECT_EQ(synth->voices[0].loopEnd, 0u);
}

// Here the output rate is set to 44100, so the rate ratio leaves the pitch step unchanged. The
// step is 2^(pitchCents/1200) × pitchFactor: 1.0 at the root key 60, whose pitch is 6000 cents,
// and 2.0 an octave up at key 72.
TEST(SoundFontVoices, PitchRatioIsOneAtTheRootKeyAndEqualRates)
{
    SynthPtr synth = loadSimple();
    SoundFontSynth::setOutput(synth.get(), SoundFontOutputMode::InterleavedStereo, 44100, 0.0f);
    SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f);
    SoundFontSynth::noteOn(synth.get(), 0, 72, 1.0f);
    auto step = [](const SoundFontVoice& v) { return std::pow(2.0, v.pitchCents / 1200.0) * v.pitchFactor; };
    EXPECT_NEAR(step(synth->voices[0]), 1.0, 1e-12);
    EXPECT_NEAR(step(synth->voices[1]), 2.0, 1e-12);
    EXPECT_EQ(synth->voices[0].pitchCents, 6000.0);
}

// The test passes if a huge negative key (scaled by key-to-hold 1200), a NaN velocity and a
// velocity of 1e30 all get through note-on and rendering.
TEST(SoundFontVoices, OddVelocitiesAndKeysStayDefined)
{
    // Values the system never passes, but which must not be undefined.
    SynthPtr synth = loadSimple({gen(kKeyToVolEnvHold, 1200), gen(kHoldVolEnv, 5000)});
    SoundFontSynth::noteOn(synth.get(), 0, -2000000000, 1.0f);
    SoundFontSynth::noteOn(synth.get(), 0, 60, std::nanf(""));
    SoundFontSynth::noteOn(synth.get(), 0, 60, 1e30f);
    std::vector<float> buffer(2 * 512);
    SoundFontSynth::renderFloat(synth.get(), buffer.data(), 512);
    SUCCEED();
}

} // namespace
