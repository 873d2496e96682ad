// What the modulators do to a sounding voice, block by block: the filter
// cutoff, the pitch step, the block gain, both LFOs and both envelopes,
// checked against the values they must have after a given number of 64-frame
// blocks. Every expected value below comes from the generator amounts of the
// case, worked out by hand from the SoundFont units, never read back from the
// synthesizer's own fields.

#include "SoundFontBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace sftest;

namespace
{

using Segment = SoundFontEnvelopeSegment;

// Output and sample rate alike, key 60 on a sample whose root is 60: an
// unmodulated voice steps exactly one sample per frame, and the default
// cutoff lies above Nyquist, so only a case that sets a cutoff is filtered.
constexpr double kRate = 22050.0;
constexpr int kBlock = 64;
constexpr uint32_t kSampleLength = 4096;
constexpr int16_t kSampleValue = 16384;

// --- the units, worked out independently ---

// Seconds of a timecent amount as output samples, truncated.
int32_t samplesOf(double seconds) { return static_cast<int32_t>(seconds * kRate); }
double timecents(int amount) { return std::pow(2.0, amount / 1200.0); }
// An envelope segment lasts whole blocks: a count ending inside a block ends
// with it.
int blocksFor(int32_t samples) { return (samples + kBlock - 1) / kBlock; }
// Triangle LFO advance per output sample for a frequency in absolute cents
// (8.176 Hz at 0): four unit slopes per period.
double lfoPerSample(int cents) { return 4.0 * 8.176 * std::pow(2.0, cents / 1200.0) / kRate; }
// The triangle after an advance of x: rises 0 to 1, falls to -1, rises to 0.
double triangle(double x)
{
    const double p = std::fmod(x, 4.0);
    return p <= 1.0 ? p : p <= 3.0 ? 2.0 - p : p - 4.0;
}
// Blocks that an LFO delay of `samples` holds the LFO at 0: it moves in the
// block in which the delay runs out.
int lfoDelayBlocks(int32_t samples) { return samples > kBlock ? (samples - kBlock + kBlock - 1) / kBlock : 0; }
double centsToStep(double cents) { return std::pow(2.0, cents / 1200.0); }

// --- what is observed ---

enum class Probe
{
    Step,          // output samples the voice advanced per frame in this block
    Gain,          // block gain: the output over the sample value and the pan
    CutoffCents,   // the low-pass cutoff this block ran at, from its coefficients
    ModLfo,        // modulation LFO value after the block
    VibLfo,        // vibrato LFO value after the block
    VolumeSegment, // volume envelope segment after the block
    VolumeLevel,
    ModSegment, // modulation envelope segment after the block
    ModLevel,
};

const char* probeName(Probe p)
{
    static const char* const names[] = {"step",          "gain",         "cutoff cents", "mod LFO",  "vib LFO",
                                        "volume segment", "volume level", "mod segment",  "mod level"};
    return names[static_cast<int>(p)];
}

// One expected value after `block` blocks (1 is the first block).
struct Check
{
    int block;
    Probe probe;
    double expected;
};

double toleranceOf(Probe p)
{
    switch (p)
    {
    case Probe::CutoffCents:
        return 0.5;
    case Probe::VolumeSegment:
    case Probe::ModSegment:
        return 0.0;
    case Probe::Step:
        return 1e-6;
    default:
        return 1e-4;
    }
}

Check segmentAt(int block, Probe probe, Segment s) { return Check{block, probe, double(static_cast<int>(s))}; }

struct ModulationCase
{
    const char* name;
    std::vector<Generator> generators; // instrument zone, besides a loop over the whole sample
    std::vector<Check> checks;
    int releaseAfter = -1; // note-off after this many blocks
};

void PrintTo(const ModulationCase& c, std::ostream* os) { *os << c.name; }

// What one block left behind.
struct BlockState
{
    double step = 0, gain = 0, cutoffCents = 0;
    double modLfo = 0, vibLfo = 0;
    Segment volumeSegment{}, modSegment{};
    double volumeLevel = 0, modLevel = 0;
};

// The cutoff a low-pass biquad of this shape runs at, from two of its
// coefficients: a1 / b0 = 2 - 2 / tan(pi c)^2 whatever the Q. Infinity when
// the filter is off.
double cutoffCentsOf(const SoundFontVoice& voice)
{
    if (!voice.filterActive)
        return std::numeric_limits<double>::infinity();
    const double t = std::sqrt(2.0 / (2.0 - voice.filterA1 / voice.filterB0));
    const double hz = std::atan(t) / M_PI * kRate;
    return 1200.0 * std::log2(hz / 8.176);
}

double sampleValue() { return kSampleValue / 32767.0; }

std::vector<BlockState> renderBlocks(const ModulationCase& c, int blocks)
{
    std::vector<Generator> generators = c.generators;
    generators.push_back(gen(kSampleModes, 1));
    SoundFontSpec spec = simpleFont(std::vector<int16_t>(kSampleLength, kSampleValue), generators);
    spec.samples[0].sampleRate = uint32_t(kRate);
    SynthPtr synth = loadFromBytes(buildSoundFont(spec));
    if (!synth)
        return {};
    SoundFontSynth::setOutput(synth.get(), SoundFontOutputMode::InterleavedStereo, int32_t(kRate), 0.0f);
    SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f);
    if (synth->voiceCount < 1)
        return {};
    const SoundFontVoice& voice = synth->voices[0];
    std::vector<BlockState> states(size_t(blocks) + 1);
    std::vector<float> buffer(2 * kBlock);
    for (int n = 1; n <= blocks; ++n)
    {
        const double before = voice.position;
        SoundFontSynth::renderFloat(synth.get(), buffer.data(), kBlock);
        if (voice.presetIndex == -1)
        {
            ADD_FAILURE() << "the voice ended in block " << n;
            return {};
        }
        BlockState& s = states[size_t(n)];
        double advance = voice.position - before;
        if (advance < 0.0)
            advance += kSampleLength; // wrapped round the loop
        s.step = advance / kBlock;
        s.gain = buffer[0] / (sampleValue() * voice.panLeft);
        s.cutoffCents = cutoffCentsOf(voice);
        s.modLfo = voice.modLfoValue;
        s.vibLfo = voice.vibLfoValue;
        s.volumeSegment = voice.volumeEnvelope.segment;
        s.modSegment = voice.modulationEnvelope.segment;
        s.volumeLevel = voice.volumeEnvelope.level;
        s.modLevel = voice.modulationEnvelope.level;
        if (n == c.releaseAfter)
            SoundFontSynth::noteOff(synth.get(), 0, 60);
    }
    return states;
}

double observed(const BlockState& s, Probe p)
{
    switch (p)
    {
    case Probe::Step:
        return s.step;
    case Probe::Gain:
        return s.gain;
    case Probe::CutoffCents:
        return s.cutoffCents;
    case Probe::ModLfo:
        return s.modLfo;
    case Probe::VibLfo:
        return s.vibLfo;
    case Probe::VolumeSegment:
        return static_cast<int>(s.volumeSegment);
    case Probe::VolumeLevel:
        return s.volumeLevel;
    case Probe::ModSegment:
        return static_cast<int>(s.modSegment);
    case Probe::ModLevel:
        return s.modLevel;
    }
    return 0.0;
}

class Modulation : public ::testing::TestWithParam<ModulationCase>
{
};

TEST_P(Modulation, ValuesAfterBlocks)
{
    const ModulationCase& c = GetParam();
    int blocks = 0;
    for (const Check& check : c.checks)
        blocks = std::max(blocks, check.block);
    const std::vector<BlockState> states = renderBlocks(c, blocks);
    ASSERT_EQ(states.size(), size_t(blocks) + 1);
    for (const Check& check : c.checks)
    {
        EXPECT_NEAR(observed(states[size_t(check.block)], check.probe), check.expected, toleranceOf(check.probe))
            << probeName(check.probe) << " after block " << check.block;
    }
}

// --- the cases ---

// Modulation envelope: no attack (starts its decay at 1), decay 0.5 s to a
// sustain of 0.5, moving the cutoff from 6000 cents by 2400 cents at full
// level.
ModulationCase modEnvelopeDecayLowersTheCutoff()
{
    const double perSample = 1.0 / samplesOf(timecents(-1200)); // the decay falls 1 over its whole time
    const int decayBlocks = blocksFor(samplesOf((1.0 - 0.5) * timecents(-1200)));
    auto level = [&](int blocksDone) { return 1.0 - blocksDone * kBlock * perSample; };
    return {"mod envelope decay lowers the cutoff",
            {gen(kFilterCutoff, 6000), gen(kModEnvToFilterCutoff, 2400), gen(kDecayModEnv, -1200),
             gen(kSustainModEnv, 500)},
            {
                {1, Probe::CutoffCents, 6000 + 2400 * 1.0},
                {41, Probe::CutoffCents, 6000 + 2400 * level(40)},
                {41, Probe::ModLevel, level(41)},
                segmentAt(decayBlocks - 1, Probe::ModSegment, Segment::Decay),
                segmentAt(decayBlocks, Probe::ModSegment, Segment::Sustain),
                {decayBlocks, Probe::ModLevel, 0.5},
                {100, Probe::CutoffCents, 6000 + 2400 * 0.5},
            }};
}

// Modulation envelope: delay 0.125 s, then an attack of 1 s that velocity
// 127 shortens to 18/144 of it.
ModulationCase modEnvelopeDelayAndAttackHoldTheCutoffBack()
{
    const int delayBlocks = blocksFor(samplesOf(timecents(-3600)));
    const int32_t attack = samplesOf(18.0 / 144.0 * timecents(0));
    const int attackBlocks = blocksFor(attack);
    return {"mod envelope delay and attack hold the cutoff back",
            {gen(kFilterCutoff, 6000), gen(kModEnvToFilterCutoff, 2400), gen(kDelayModEnv, -3600),
             gen(kAttackModEnv, 0)},
            {
                segmentAt(delayBlocks - 1, Probe::ModSegment, Segment::Delay),
                {delayBlocks, Probe::CutoffCents, 6000},
                segmentAt(delayBlocks, Probe::ModSegment, Segment::Attack),
                {delayBlocks + 12, Probe::CutoffCents, 6000 + 2400 * (11.0 * kBlock / attack)},
                segmentAt(delayBlocks + attackBlocks - 1, Probe::ModSegment, Segment::Attack),
                segmentAt(delayBlocks + attackBlocks, Probe::ModSegment, Segment::Sustain),
                {delayBlocks + attackBlocks + 2, Probe::CutoffCents, 6000 + 2400},
            }};
}

// Modulation envelope: decay 0.25 s to a sustain of 0.75; note-off after 30
// blocks starts a linear release of 0.5 s from that level to 0. The volume
// envelope releases over 1 s, so the voice outlives it.
ModulationCase modEnvelopeReleaseFallsFromItsLevel()
{
    const int decayBlocks = blocksFor(samplesOf((1.0 - 0.75) * timecents(-2400)));
    const int32_t release = samplesOf(timecents(-1200));
    auto level = [&](int releaseBlocks) { return 0.75 * (1.0 - double(releaseBlocks) * kBlock / release); };
    const int releaseBlocks = blocksFor(release);
    ModulationCase c{"mod envelope release falls from its level",
                     {gen(kFilterCutoff, 6000), gen(kModEnvToFilterCutoff, 2400), gen(kDecayModEnv, -2400),
                      gen(kSustainModEnv, 250), gen(kReleaseModEnv, -1200), gen(kReleaseVolEnv, 0)},
                     {
                         segmentAt(decayBlocks - 1, Probe::ModSegment, Segment::Decay),
                         segmentAt(decayBlocks, Probe::ModSegment, Segment::Sustain),
                         {30, Probe::ModLevel, 0.75},
                         {80, Probe::ModLevel, level(50)},
                         {81, Probe::CutoffCents, 6000 + 2400 * level(50)},
                         segmentAt(30 + releaseBlocks - 1, Probe::ModSegment, Segment::Release),
                         {30 + releaseBlocks - 1, Probe::ModLevel, level(releaseBlocks - 1)},
                         segmentAt(30 + releaseBlocks, Probe::ModSegment, Segment::Done),
                         {30 + releaseBlocks + 1, Probe::CutoffCents, 6000},
                     }};
    c.releaseAfter = 30;
    return c;
}

// Modulation envelope into pitch: an attack of 0.5 s (shortened by velocity
// 127) raises the pitch by up to an octave; the sustain holds it there.
ModulationCase modEnvelopeBendsThePitch()
{
    const int32_t attack = samplesOf(18.0 / 144.0 * timecents(-1200));
    const int attackBlocks = blocksFor(attack);
    return {"mod envelope bends the pitch",
            {gen(kModEnvToPitch, 1200), gen(kAttackModEnv, -1200)},
            {
                {1, Probe::Step, 1.0},
                {11, Probe::Step, centsToStep(1200.0 * 10 * kBlock / attack)},
                segmentAt(attackBlocks - 1, Probe::ModSegment, Segment::Attack),
                segmentAt(attackBlocks, Probe::ModSegment, Segment::Sustain),
                {attackBlocks + 1, Probe::Step, 2.0},
            }};
}

// Modulation LFO at 8.176 Hz (0 cents), a cent per unit into pitch: it
// turns at +1 in block 11 and at -1 in block 32.
ModulationCase modLfoBouncesAtBothEnds()
{
    const double perBlock = kBlock * lfoPerSample(0);
    return {"mod LFO bounces at both ends",
            {gen(kModLfoToPitch, 100), gen(kFreqModLfo, 0)},
            {
                {10, Probe::ModLfo, triangle(10 * perBlock)},
                {15, Probe::ModLfo, triangle(15 * perBlock)},
                {16, Probe::Step, centsToStep(100 * triangle(15 * perBlock))},
                {35, Probe::ModLfo, triangle(35 * perBlock)},
                {36, Probe::Step, centsToStep(100 * triangle(35 * perBlock))},
            }};
}

// The same LFO after a delay of 0.125 s: it stays at 0 and moves by a whole
// block in the block in which the delay runs out.
ModulationCase modLfoStartsAfterItsDelay()
{
    const double perBlock = kBlock * lfoPerSample(0);
    const int held = lfoDelayBlocks(samplesOf(timecents(-3600)));
    return {"mod LFO starts after its delay",
            {gen(kModLfoToPitch, 100), gen(kFreqModLfo, 0), gen(kDelayModLfo, -3600)},
            {
                {held, Probe::ModLfo, 0.0},
                {held + 1, Probe::Step, 1.0},
                {held + 1, Probe::ModLfo, perBlock},
                {held + 14, Probe::ModLfo, triangle(14 * perBlock)},
                {held + 15, Probe::Step, centsToStep(100 * triangle(14 * perBlock))},
            }};
}

// Vibrato LFO at 16.35 Hz (1200 cents), 50 cents deep, after 0.0625 s.
ModulationCase vibratoBendsThePitchByItsDepth()
{
    const double perBlock = kBlock * lfoPerSample(1200);
    const int held = lfoDelayBlocks(samplesOf(timecents(-4800)));
    return {"vibrato bends the pitch by its depth",
            {gen(kVibLfoToPitch, 50), gen(kFreqVibLfo, 1200), gen(kDelayVibLfo, -4800)},
            {
                {held, Probe::VibLfo, 0.0},
                {held + 1, Probe::Step, 1.0},
                {held + 9, Probe::VibLfo, triangle(9 * perBlock)},
                {held + 10, Probe::Step, centsToStep(50 * triangle(9 * perBlock))},
                {held + 19, Probe::VibLfo, triangle(19 * perBlock)},
                {held + 20, Probe::Step, centsToStep(50 * triangle(19 * perBlock))},
            }};
}

// Modulation LFO into the cutoff, 1200 cents deep around 7000 cents.
ModulationCase modLfoMovesTheCutoff()
{
    const double perBlock = kBlock * lfoPerSample(0);
    return {"mod LFO moves the cutoff",
            {gen(kFilterCutoff, 7000), gen(kModLfoToFilterCutoff, 1200), gen(kFreqModLfo, 0)},
            {
                {1, Probe::CutoffCents, 7000},
                {16, Probe::CutoffCents, 7000 + 1200 * triangle(15 * perBlock)},
                {36, Probe::CutoffCents, 7000 + 1200 * triangle(35 * perBlock)},
            }};
}

// Modulation LFO into the volume, 6 dB (60 centibels) deep.
ModulationCase modLfoMovesTheGain()
{
    const double perBlock = kBlock * lfoPerSample(0);
    auto gain = [](double lfo) { return std::pow(10.0, 6.0 * lfo / 20.0); };
    return {"mod LFO moves the gain",
            {gen(kModLfoToVolume, 60), gen(kFreqModLfo, 0)},
            {
                {1, Probe::Gain, 1.0},
                {11, Probe::Gain, gain(triangle(10 * perBlock))},
                {36, Probe::Gain, gain(triangle(35 * perBlock))},
            }};
}

// Volume envelope: delay 0.125 s, attack 0.0625 s, hold 0.0625 s, decay
// 0.25 s to a sustain of -6 dB. The attack rises linearly from 0; the decay
// falls exponentially, 80 dB (e^-9.226) over its whole time, and stops at
// the sustain level.
ModulationCase volumeEnvelopeRunsItsSegments()
{
    const int delay = blocksFor(samplesOf(timecents(-3600)));
    const int32_t attackSamples = samplesOf(timecents(-4800));
    const int attack = blocksFor(attackSamples);
    const int hold = blocksFor(samplesOf(timecents(-4800)));
    const int32_t decaySamples = samplesOf(timecents(-2400));
    const double sustain = std::pow(10.0, -6.0 / 20.0);
    const int decay = blocksFor(int32_t(std::log(sustain) / (-9.226 / decaySamples)));
    const int decayStart = delay + attack + hold;
    return {"volume envelope runs its segments",
            {gen(kDelayVolEnv, -3600), gen(kAttackVolEnv, -4800), gen(kHoldVolEnv, -4800), gen(kDecayVolEnv, -2400),
             gen(kSustainVolEnv, 60)},
            {
                {1, Probe::Gain, 0.0},
                {delay - 1, Probe::Gain, 0.0},
                segmentAt(delay - 1, Probe::VolumeSegment, Segment::Delay),
                segmentAt(delay, Probe::VolumeSegment, Segment::Attack),
                {delay + 1, Probe::Gain, 0.0},
                {delay + 2, Probe::Gain, double(kBlock) / attackSamples},
                {delay + 11, Probe::Gain, 10.0 * kBlock / attackSamples},
                segmentAt(delay + attack - 1, Probe::VolumeSegment, Segment::Attack),
                segmentAt(delay + attack, Probe::VolumeSegment, Segment::Hold),
                {delay + attack + 1, Probe::Gain, 1.0},
                segmentAt(decayStart - 1, Probe::VolumeSegment, Segment::Hold),
                segmentAt(decayStart, Probe::VolumeSegment, Segment::Decay),
                {decayStart + 2, Probe::Gain, std::exp(-9.226 * kBlock / decaySamples)},
                {decayStart + 4, Probe::Gain, std::exp(-9.226 * 3 * kBlock / decaySamples)},
                segmentAt(decayStart + decay - 1, Probe::VolumeSegment, Segment::Decay),
                segmentAt(decayStart + decay, Probe::VolumeSegment, Segment::Sustain),
                {decayStart + decay + 1, Probe::Gain, sustain},
            }};
}

// Scale tuning: cents per key away from the root key (100 is normal). The
// case plays key 60 on a region whose root key is `rootKey`, so the step is
// (60 - rootKey) x `centsPerKey` cents away from the sample's own pitch.
ModulationCase scaleTuningSpacesTheKeys(const char* name, int centsPerKey, int rootKey)
{
    const double step = centsToStep(double(60 - rootKey) * centsPerKey);
    return {name,
            {gen(kScaleTuning, centsPerKey), gen(kRootKey, rootKey)},
            {
                {1, Probe::Step, step},
                {20, Probe::Step, step},
            }};
}

INSTANTIATE_TEST_SUITE_P(SoundFontModulation, Modulation,
                         ::testing::Values(modEnvelopeDecayLowersTheCutoff(),
                                           modEnvelopeDelayAndAttackHoldTheCutoffBack(),
                                           modEnvelopeReleaseFallsFromItsLevel(), modEnvelopeBendsThePitch(),
                                           modLfoBouncesAtBothEnds(), modLfoStartsAfterItsDelay(),
                                           vibratoBendsThePitchByItsDepth(), modLfoMovesTheCutoff(),
                                           modLfoMovesTheGain(), volumeEnvelopeRunsItsSegments(),
                                           // every key sounds the root key's pitch
                                           scaleTuningSpacesTheKeys("scale tuning 0", 0, 64),
                                           // quarter tones: root + 2 sounds a semitone up
                                           scaleTuningSpacesTheKeys("scale tuning 50", 50, 58),
                                           // whole tones: root - 2 sounds a major third down
                                           scaleTuningSpacesTheKeys("scale tuning 200", 200, 62)),
                         [](const ::testing::TestParamInfo<ModulationCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

} // namespace
