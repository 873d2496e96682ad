// Presets and regions: sorting, windows, global zones, generator operations,
// clamping, unit conversion, and what broken indices in the file do.

#include "CraftedFonts.h"
#include "SoundFontBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace sftest;

namespace
{

// Returns n zero-valued 16-bit samples; the tests only check regions and indices, so the sample
// content never matters.
std::vector<int16_t> silence(size_t n) { return std::vector<int16_t>(n, 0); }

// A table row's name as a test name.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    // gtest accepts only letters, digits and underscores in parameter names, so every other
    // character of the row's name becomes '_'. For example "pan clamps to 0.5" becomes
    // "pan_clamps_to_0_5". Two rows whose names differ only in punctuation would map to the same
    // test name.
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// One row of the region table: the generators for the single instrument zone, the generators for
// the single preset zone, and a check run on the one region they combine into.
struct RegionCase
{
    const char* name;
    std::vector<Generator> instrument;
    std::vector<Generator> preset;
    std::function<void(const SoundFontRegion&)> check;
};

// gtest calls this to describe the parameter in failure output; without it gtest would print the
// struct's raw bytes, including the std::function.
void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.name; }

class RegionCases : public ::testing::TestWithParam<RegionCase>
{
};

TEST_P(RegionCases, BuildsRegion)
{
    // Every row shares one sample of 100 frames whose window and loop sit inside the data. This
    // lets the clamping rows push offsets past either edge and compare the result with the sample
    // count of 100.
    SoundFontSpec spec = simpleFont(silence(100), GetParam().instrument, GetParam().preset);
    spec.samples[0].start = 10;
    spec.samples[0].end = 90;
    spec.samples[0].loopStart = 20;
    spec.samples[0].loopEnd = 80;
    // The sample's own key 57 and correction -7 are what the defaults row expects as rootKey and
    // fineTune. The tuning row adds this -7 to the summed fine tune.
    spec.samples[0].key = 57;
    spec.samples[0].correction = -7;
    SynthPtr synth = loadFromBytes(buildSoundFont(spec));
    ASSERT_NE(synth, nullptr);
    // simpleFont links one preset zone to one instrument zone, so one region is expected. The
    // check then reads regions[0] without further bounds tests.
    ASSERT_EQ(synth->presets[0].regionCount, 1);
    GetParam().check(synth->presets[0].regions[0]);
}

INSTANTIATE_TEST_SUITE_P(
    SoundFontGenerators, RegionCases,
    ::testing::Values(
        RegionCase{"defaults",
                   {},
                   {},
                   [](const SoundFontRegion& r) {
                       EXPECT_EQ(r.loopMode, SoundFontLoopMode::NoLoop);
                       EXPECT_EQ(r.sampleOffset, 10u);
                       EXPECT_EQ(r.sampleEnd, 91u); // end + 1
                       EXPECT_EQ(r.loopStart, 20u);
                       EXPECT_EQ(r.loopEnd, 79u); // last loop sample, included
                       EXPECT_EQ(r.rootKey, 57);
                       EXPECT_EQ(r.fineTune, -7);
                       EXPECT_EQ(r.scaleTuning, 100);
                       EXPECT_EQ(r.filterCutoff, 13500);
                       EXPECT_EQ(r.sampleRate, 44100u);
                       EXPECT_EQ(r.keyLow, 0);
                       EXPECT_EQ(r.keyHigh, 127);
                       EXPECT_EQ(r.volumeEnvelope.attack, 0.0f); // -12000 timecents
                       EXPECT_EQ(r.volumeEnvelope.sustain, 1.0f);
                       EXPECT_EQ(r.modulationEnvelope.sustain, 1.0f);
                       EXPECT_EQ(r.modLfoDelay, 0.0f);
                   }},
        RegionCase{"coarse and fine start offsets",
                   {gen(kStartCoarseOffset, 1), gen(kStartOffset, 5)},
                   {},
                   [](const SoundFontRegion& r) { EXPECT_EQ(r.sampleOffset, 10u + 32773u); }},
        RegionCase{"preset-level offsets add to instrument-level",
                   {gen(kStartOffset, 5)},
                   {gen(kStartOffset, 3)},
                   [](const SoundFontRegion& r) { EXPECT_EQ(r.sampleOffset, 18u); }},
        RegionCase{"sampleModes 1 continuous", {gen(kSampleModes, 1)}, {},
                   [](const SoundFontRegion& r) { EXPECT_EQ(r.loopMode, SoundFontLoopMode::Continuous); }},
        RegionCase{"sampleModes 3 until release", {gen(kSampleModes, 3)}, {},
                   [](const SoundFontRegion& r) { EXPECT_EQ(r.loopMode, SoundFontLoopMode::UntilRelease); }},
        RegionCase{"sampleModes 2 no loop", {gen(kSampleModes, 2)}, {},
                   [](const SoundFontRegion& r) { EXPECT_EQ(r.loopMode, SoundFontLoopMode::NoLoop); }},
        RegionCase{"sampleModes at preset level is ignored", {}, {gen(kSampleModes, 1)},
                   [](const SoundFontRegion& r) { EXPECT_EQ(r.loopMode, SoundFontLoopMode::NoLoop); }},
        RegionCase{"overridingRootKey 60 wins over the sample key", {gen(kRootKey, 60)}, {},
                   [](const SoundFontRegion& r) { EXPECT_EQ(r.rootKey, 60); }},
        RegionCase{"pan clamps to 0.5", {gen(kPan, 500)}, {gen(kPan, 200)},
                   [](const SoundFontRegion& r) { EXPECT_EQ(r.pan, 0.5f); }},
        RegionCase{"pan -250 alone", {gen(kPan, -250)}, {},
                   [](const SoundFontRegion& r) { EXPECT_FLOAT_EQ(r.pan, -0.25f); }},
        RegionCase{"initialAttenuation 100 gives 1.0", {gen(kAttenuation, 100)}, {},
                   [](const SoundFontRegion& r) { EXPECT_FLOAT_EQ(r.attenuation, 1.0f); }},
        RegionCase{"attenuation clamps at 14.4", {gen(kAttenuation, 1000)}, {gen(kAttenuation, 1000)},
                   [](const SoundFontRegion& r) { EXPECT_FLOAT_EQ(r.attenuation, 14.4f); }},
        RegionCase{"sustainVolEnv 1440 gives 0", {gen(kSustainVolEnv, 1440)}, {},
                   [](const SoundFontRegion& r) { EXPECT_EQ(r.volumeEnvelope.sustain, 0.0f); }},
        RegionCase{"sustainVolEnv 60 gives about 0.501", {gen(kSustainVolEnv, 60)}, {},
                   [](const SoundFontRegion& r) { EXPECT_NEAR(r.volumeEnvelope.sustain, 0.501f, 0.001f); }},
        RegionCase{"sustainModEnv 250 gives 0.75", {gen(kSustainModEnv, 250)}, {},
                   [](const SoundFontRegion& r) { EXPECT_FLOAT_EQ(r.modulationEnvelope.sustain, 0.75f); }},
        RegionCase{"attack -11950 timecents", {gen(kAttackVolEnv, -11950)}, {},
                   [](const SoundFontRegion& r) { EXPECT_NEAR(r.volumeEnvelope.attack, 0.001005f, 1e-6f); }},
        RegionCase{"attack 0 timecents is one second, preset adds 1200", {gen(kAttackVolEnv, 0)},
                   {gen(kAttackVolEnv, 1200)},
                   [](const SoundFontRegion& r) { EXPECT_FLOAT_EQ(r.volumeEnvelope.attack, 2.0f); }},
        RegionCase{"key-scaled hold stays in timecents", {gen(kKeyToVolEnvHold, 100), gen(kHoldVolEnv, 0)}, {},
                   [](const SoundFontRegion& r) {
                       // With key scaling present, hold stays in timecents, so hold 0 timecents
                       // reads back as 0 and not as one second. keyToHold keeps its raw 100.
                       EXPECT_EQ(r.volumeEnvelope.hold, 0.0f);
                       EXPECT_EQ(r.volumeEnvelope.keyToHold, 100.0f);
                   }},
        RegionCase{"filter cutoff clamps to 1500 after the preset adds", {gen(kFilterCutoff, 2000)},
                   {gen(kFilterCutoff, -1000)}, [](const SoundFontRegion& r) { EXPECT_EQ(r.filterCutoff, 1500); }},
        RegionCase{"tuning adds preset to instrument", {gen(kCoarseTune, 2), gen(kFineTune, 10)},
                   {gen(kCoarseTune, -1), gen(kFineTune, 5)},
                   [](const SoundFontRegion& r) {
                       EXPECT_EQ(r.coarseTune, 1);
                       // Fine tune sums as 10 + 5 = 15, and the sample's correction of -7 gives 8.
                       EXPECT_EQ(r.fineTune, 15 - 7);
                   }},
        RegionCase{"exclusive class", {gen(kExclusiveClass, 3)}, {},
                   [](const SoundFontRegion& r) { EXPECT_EQ(r.exclusiveClass, 3u); }},
        RegionCase{"sample end past the data clamps to the sample count", {gen(kEndOffset, 50)}, {},
                   [](const SoundFontRegion& r) { EXPECT_EQ(r.sampleEnd, 100u); }},
        RegionCase{"negative end offset wrapping below zero stays inside", {gen(kEndOffset, -1000)}, {},
                   [](const SoundFontRegion& r) { EXPECT_LE(r.sampleEnd, 100u); }},
        // Sums of values from the file saturate instead of wrapping.
        RegionCase{"start offsets before the data clamp to 0", {gen(kStartOffset, -32768), gen(kStartCoarseOffset, -1)},
                   {}, [](const SoundFontRegion& r) { EXPECT_EQ(r.sampleOffset, 0u); }},
        RegionCase{"coarse start offsets past 2^31 saturate",
                   std::vector<Generator>(5, gen(kStartCoarseOffset, 32767)),
                   std::vector<Generator>(5, gen(kStartCoarseOffset, 32767)),
                   [](const SoundFontRegion& r) { EXPECT_EQ(r.sampleOffset, 10u + uint32_t(INT32_MAX)); }},
        RegionCase{"loop start before the data clamps to 0", {gen(kStartLoopCoarseOffset, -1)}, {},
                   [](const SoundFontRegion& r) { EXPECT_EQ(r.loopStart, 0u); }},
        RegionCase{"loop end before the data clamps to 0", {gen(kEndLoopCoarseOffset, -1)}, {},
                   [](const SoundFontRegion& r) { EXPECT_EQ(r.loopEnd, 0u); }},
        RegionCase{"loop end offsets adding up to 2^32 clamp to the sample count",
                   {gen(kEndLoopCoarseOffset, 32767), gen(kEndLoopCoarseOffset, 32767), gen(kEndLoopCoarseOffset, 32767),
                    gen(kEndLoopCoarseOffset, 32767), gen(kEndLoopCoarseOffset, 4)},
                   {}, [](const SoundFontRegion& r) { EXPECT_EQ(r.loopEnd, 100u); }},
        RegionCase{"end offsets of both levels adding up to 2^32 clamp to the sample count",
                   {gen(kEndCoarseOffset, 4)}, std::vector<Generator>(4, gen(kEndCoarseOffset, 32767)),
                   [](const SoundFontRegion& r) { EXPECT_EQ(r.sampleEnd, 100u); }},
        RegionCase{"key windows intersect", {keyRange(50, 80)}, {keyRange(40, 60)},
                   [](const SoundFontRegion& r) {
                       // The region's key window is the intersection of 50-80 and 40-60.
                       EXPECT_EQ(r.keyLow, 50);
                       EXPECT_EQ(r.keyHigh, 60);
                   }},
        RegionCase{"velocity windows intersect", {velRange(0, 100)}, {velRange(64, 127)},
                   [](const SoundFontRegion& r) {
                       EXPECT_EQ(r.velocityLow, 64);
                       EXPECT_EQ(r.velocityHigh, 100);
                   }}),
    caseName<RegionCase>);

TEST(SoundFontPresets, DisjointWindowsGiveNoRegion)
{
    // Instrument keys 70-80 and preset keys 40-60 share no key. The font still loads, with a
    // preset that has no regions.
    SynthPtr synth = loadFromBytes(buildSoundFont(simpleFont(silence(10), {keyRange(70, 80)}, {keyRange(40, 60)})));
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->presets[0].regionCount, 0);
}

TEST(SoundFontPresets, SortedByBankNumberThenFileOrder)
{
    SoundFontSpec spec = simpleFont(silence(10));
    Zone zone = spec.presets[0].zones[0];
    // Fields are name, preset number and bank; bank 128 comes after bank 0 even though its preset
    // number is lower. The two "jazz" entries share bank and number, so file order decides between
    // them.
    spec.presets = {{"drums", 0, 128, {zone}}, {"jazz", 26, 0, {zone}}, {"piano", 0, 0, {zone}},
                    {"jazz again", 26, 0, {zone}}};
    SynthPtr synth = loadFromBytes(buildSoundFont(spec));
    ASSERT_NE(synth, nullptr);
    ASSERT_EQ(synth->presetCount, 4);
    EXPECT_STREQ(synth->presets[0].name, "piano");
    EXPECT_STREQ(synth->presets[1].name, "jazz");
    EXPECT_STREQ(synth->presets[2].name, "jazz again");
    EXPECT_STREQ(synth->presets[3].name, "drums");
    // findPresetIndex(synth, preset, bank) returns the first match in sorted order, so the
    // duplicate yields index 1, not 2. A combination that is absent gives -1.
    EXPECT_EQ(SoundFontSynth::findPresetIndex(synth.get(), 26, 0), 1);
    EXPECT_EQ(SoundFontSynth::findPresetIndex(synth.get(), 0, 128), 3);
    EXPECT_EQ(SoundFontSynth::findPresetIndex(synth.get(), 1, 0), -1);
}

TEST(SoundFontPresets, GlobalZonesGiveDefaultsToLaterZones)
{
    // A zone without a sampleID (or, in a preset, without an instrument) is global. Its generators
    // become defaults for the later zones of the same instrument or preset.
    SoundFontSpec spec = simpleFont(silence(10));
    // Instrument: global zone (no sampleID) with coarse tune 3, then two sample zones.
    spec.instruments[0].zones = {Zone{{gen(kCoarseTune, 3), gen(kAttenuation, 50)}},
                                 Zone{{keyRange(0, 63), sampleIdGen(0)}},
                                 Zone{{keyRange(64, 127), gen(kCoarseTune, -2), sampleIdGen(0)}}};
    // Preset: global zone (no instrument) with fine tune 20, then one instrument zone.
    spec.presets[0].zones = {Zone{{gen(kFineTune, 20)}}, Zone{{instrumentGen(0)}}};
    SynthPtr synth = loadFromBytes(buildSoundFont(spec));
    ASSERT_NE(synth, nullptr);
    ASSERT_EQ(synth->presets[0].regionCount, 2);
    const SoundFontRegion& low = synth->presets[0].regions[0];
    const SoundFontRegion& high = synth->presets[0].regions[1];
    EXPECT_EQ(low.coarseTune, 3);
    EXPECT_EQ(high.coarseTune, -2); // the zone's own value replaces the global one
    EXPECT_EQ(low.fineTune, 20);
    EXPECT_EQ(high.fineTune, 20);
    // The global attenuation of 50 reaches both sample zones as 0.5, because neither zone sets its
    // own value.
    EXPECT_FLOAT_EQ(low.attenuation, 0.5f);
    EXPECT_FLOAT_EQ(high.attenuation, 0.5f);
}

TEST(SoundFontPresets, GlobalKeyRangeNeverStoresMoreThanCounted)
{
    // Counting starts each zone at 0-127; building inherits the global
    // zone's window. Here building would find regions that counting did not
    // and the other way round; neither may overrun the array.
    SoundFontSpec spec = simpleFont(silence(10));
    // The instrument's global window 0-10 and the preset's global window 100-127 never meet.
    // Building must therefore yield no region, even though counting, which starts each zone at
    // 0-127, would see overlaps.
    spec.instruments[0].zones = {Zone{{keyRange(0, 10)}}, Zone{{sampleIdGen(0)}}, Zone{{sampleIdGen(0)}}};
    spec.presets[0].zones = {Zone{{keyRange(100, 127)}}, Zone{{instrumentGen(0)}}};
    SynthPtr synth = loadFromBytes(buildSoundFont(spec));
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->presets[0].regionCount, 0);


    // A global window beyond 127: counting sees no overlap (0-127 against
    // 150-200) and allocates nothing; building would find one region.
    spec.instruments[0].zones = {Zone{{keyRange(0, 255)}}, Zone{{sampleIdGen(0)}}};
    // The instrument's global window exceeds 127 and the preset window is 150-200, so building
    // could see an overlap in a range that counting never allocated for. The expected count of 0
    // shows no region is stored beyond what was allocated.
    spec.presets[0].zones = {Zone{{keyRange(150, 200), instrumentGen(0)}}};
    synth = loadFromBytes(buildSoundFont(spec));
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->presets[0].regionCount, 0);
}

// --- broken indices ---

void setU16(RiffChunk* chunk, size_t offset, uint16_t value)
{
    // The two bytes are written little-endian. at() throws on an offset past the chunk, so a wrong
    // offset fails the test instead of writing past the data.
    chunk->data.at(offset) = value & 0xFF;
    chunk->data.at(offset + 1) = value >> 8;
}

struct BrokenCase
{
    const char* name;
    std::function<void(RiffChunk&)> damage;
    // The number of regions preset 0 should still have after the damage. Zero means the broken
    // link was dropped rather than followed.
    int regions; // expected region count of preset 0
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenIndices : public ::testing::TestWithParam<BrokenCase>
{
};

TEST_P(BrokenIndices, LoadWithoutTouchingOutsideTheRecords)
{
    // The instrument zone gets coarseTune before its sampleID. This fixes the generator order that
    // the igen offsets in the table rely on.
    SoundFontSpec spec = simpleFont(silence(10), {gen(kCoarseTune, 1)});
    // The tree is built unserialized so a single field can be patched in place before the bytes
    // are produced.
    RiffChunk tree = soundFontTree(spec);
    GetParam().damage(tree);
    SynthPtr synth = loadFromBytes(serialize(tree));
    ASSERT_NE(synth, nullptr);
    ASSERT_EQ(synth->presetCount, 1);
    EXPECT_EQ(synth->presets[0].regionCount, GetParam().regions);
    // Playing and rendering a note after loading runs through whatever regions survived. A region
    // that pointed outside the sample data would be read here.
    SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f);
    float buffer[256];
    SoundFontSynth::renderFloat(synth.get(), buffer, 128);
}

// Offsets: phdr records are 38 bytes (bag index at 24), inst records 22 bytes
// (bag index at 20), bags 4 bytes (generator index at 0), generators 4 bytes
// (amount at 2). The simple font has one zone per level; the instrument
// zone's generators are coarseTune then sampleID.
INSTANTIATE_TEST_SUITE_P(
    SoundFontBrokenIndices, BrokenIndices,
    ::testing::Values(
        BrokenCase{"intact", [](RiffChunk&) {}, 1},
        BrokenCase{"preset bag range reversed", [](RiffChunk& t) { setU16(t.find("phdr"), 24, 2); }, 0},
        BrokenCase{"preset bag range past pbag", [](RiffChunk& t) { setU16(t.find("phdr"), 38 + 24, 500); }, 0},
        BrokenCase{"pgen range past pgen", [](RiffChunk& t) { setU16(t.find("pbag"), 4, 900); }, 0},
        BrokenCase{"pgen range reversed", [](RiffChunk& t) { setU16(t.find("pbag"), 0, 2); }, 0},
        BrokenCase{"instrument number past inst", [](RiffChunk& t) { setU16(t.find("pgen"), 2, 1); }, 0},
        BrokenCase{"instrument bag range past ibag", [](RiffChunk& t) { setU16(t.find("inst"), 22 + 20, 7000); }, 0},
        BrokenCase{"instrument bag range reversed", [](RiffChunk& t) { setU16(t.find("inst"), 20, 2); }, 0},
        BrokenCase{"igen range past igen", [](RiffChunk& t) { setU16(t.find("ibag"), 4, 40000); }, 0},
        BrokenCase{"sampleID past shdr", [](RiffChunk& t) { setU16(t.find("igen"), 4 + 2, 1); }, 0},
        BrokenCase{"sampleID far past shdr", [](RiffChunk& t) { setU16(t.find("igen"), 4 + 2, 65535); }, 0},
        BrokenCase{"empty pbag", [](RiffChunk& t) { t.find("pbag")->data.clear(); }, 0},
        BrokenCase{"empty ibag and igen",
                   [](RiffChunk& t) {
                       t.find("ibag")->data.clear();
                       t.find("igen")->data.clear();
                   },
                   0},
        BrokenCase{"empty inst and shdr",
                   [](RiffChunk& t) {
                       t.find("inst")->data.clear();
                       t.find("shdr")->data.clear();
                   },
                   0},
        BrokenCase{"sample start and loop far past the data",
                   [](RiffChunk& t) {
                       RiffChunk* shdr = t.find("shdr");
                       // Each field gets 0xFFFF in its low half and 0x7FFF in its high half,
                       // making it INT32_MAX. The region is still built, so these values are
                       // clamped rather than rejected.
                       for (size_t offset : {20u, 28u, 32u}) // start, loop start, loop end
                       {
                           setU16(shdr, offset, 0xFFFF);
                           setU16(shdr, offset + 2, 0x7FFF);
                       }
                   },
                   1}),
    caseName<BrokenCase>);

// --- crafted zone lists: every record is read once ---

struct CraftedCase
{
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
    // One expected region count per preset, in sorted order. The size also gives the expected
    // preset count.
    std::vector<int> regions; // of each preset
};

void PrintTo(const CraftedCase& c, std::ostream* os) { *os << c.name; }

class CraftedZoneLists : public ::testing::TestWithParam<CraftedCase>
{
};

TEST_P(CraftedZoneLists, LoadWithTheSoundZonesOnly)
{
    SynthPtr synth = loadFromBytes(GetParam().bytes());
    ASSERT_NE(synth, nullptr);
    // The presets themselves must all survive even when their zone lists are crafted to be
    // unusable.
    ASSERT_EQ(synth->presetCount, int32_t(GetParam().regions.size()));
    for (size_t p = 0; p < GetParam().regions.size(); ++p)
        EXPECT_EQ(synth->presets[p].regionCount, GetParam().regions[p]) << "preset " << p;
}

// Three presets (or instruments) of one zone each, whose bag indices 0, 1,
// 2, 3 become 0, 1, 0, 3: the second range is reversed, the third goes back
// over the first.
std::vector<uint8_t> headerBagsGoingBack(bool instruments)
{
    SoundFontSpec spec = simpleFont(silence(10));
    if (instruments)
    {
        // Three copies of the instrument, each linked from its own preset zone, so that the bag
        // indices of three instrument records can be bent.
        spec.instruments.assign(3, spec.instruments[0]);
        spec.presets[0].zones = {Zone{{instrumentGen(0)}}, Zone{{instrumentGen(1)}}, Zone{{instrumentGen(2)}}};
    }
    else
    {
        // Three copies of the preset, each with the single zone of the simple font.
        spec.presets.assign(3, spec.presets[0]);
    }
    RiffChunk tree = soundFontTree(spec);
    if (instruments)
        setU16(tree.find("inst"), 2 * 22 + 20, 0);
    else
        setU16(tree.find("phdr"), 2 * 38 + 24, 0);
    return serialize(tree);
}

INSTANTIATE_TEST_SUITE_P(
    SoundFontCraftedZoneLists, CraftedZoneLists,
    ::testing::Values(
        CraftedCase{"generator indices going back and forth", [] { return backAndForthBags(3, 6, 0); }, {1}},
        CraftedCase{"generator indices going back and forth over a missing sample",
                    [] { return backAndForthBags(3, 6, 1); }, {0}},
        CraftedCase{"repeated instrument and sampleID count once", [] { return repeatedLinks(5, 0); }, {1}},
        CraftedCase{"repeated links to a missing sample", [] { return repeatedLinks(5, 1); }, {0}},
        CraftedCase{"preset bag indices going back", [] { return headerBagsGoingBack(false); }, {1, 0, 0}},
        CraftedCase{"instrument bag indices going back", [] { return headerBagsGoingBack(true); }, {1}}),
    caseName<CraftedCase>);

TEST(SoundFontPresets, LargestTuningsAndOffsetsAddWithoutWrapping)
{
    // Each level stacks coarse offsets past 2^32 and the largest tunings;
    // the instrument zone repeats its sampleID, which once combined the
    // preset zone into it again for every repeat.
    SynthPtr synth = loadFromBytes(overflowingSums(3));
    // The expected values show tunings summed beyond 16 bits, start and loop start saturating at
    // INT32_MAX, and both ends clamping to the 1000-sample data. Exactly one region is expected
    // despite the repeated sampleID.
    ASSERT_NE(synth, nullptr);
    ASSERT_EQ(synth->presets[0].regionCount, 1);
    const SoundFontRegion& r = synth->presets[0].regions[0];
    EXPECT_EQ(r.coarseTune, 2 * 32767);
    EXPECT_EQ(r.fineTune, 2 * 32767 + 127);
    EXPECT_EQ(r.scaleTuning, 2 * 32767);
    EXPECT_EQ(r.sampleOffset, uint32_t(INT32_MAX));
    EXPECT_EQ(r.loopStart, uint32_t(INT32_MAX));
    EXPECT_EQ(r.sampleEnd, 1000u); // the sample count
    EXPECT_EQ(r.loopEnd, 1000u);
}

TEST(SoundFontPresets, ZonesPairedWithoutOverlapCountAgainstTheBoundToo)
{
    // No region at all, but 300 x 4000 pairs of zones to look at.
    SoundFontSpec spec = simpleFont(silence(10));
    // Instrument zones cover key 1 and preset zones key 0, so no pair overlaps. The test expects
    // the load to fail anyway, because the bound counts pairs examined and not only regions made.
    spec.instruments[0].zones.assign(4000, Zone{{keyRange(1, 1), sampleIdGen(0)}});
    spec.presets[0].zones.assign(300, Zone{{keyRange(0, 0), instrumentGen(0)}});
    EXPECT_EQ(loadFromBytes(buildSoundFont(spec)), nullptr);
}

TEST(SoundFontPresets, ZonesPointingAtEachOtherCannotDemandGigabytes)
{
    // 300 preset zones x 4000 instrument zones would be 1.2 million regions
    // from a file of a few tens of kilobytes: rejected.
    SoundFontSpec spec = simpleFont(silence(10));
    // 4000 instrument zones times 300 preset zones exceeds the limit and the load fails. With 30
    // preset zones the product of 120000 is accepted, so the limit lies between these two sizes.
    spec.instruments[0].zones.assign(4000, Zone{{sampleIdGen(0)}});
    spec.presets[0].zones.assign(300, Zone{{instrumentGen(0)}});
    EXPECT_EQ(loadFromBytes(buildSoundFont(spec)), nullptr);
    spec.presets[0].zones.assign(30, Zone{{instrumentGen(0)}});
    SynthPtr synth = loadFromBytes(buildSoundFont(spec));
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->presets[0].regionCount, 120000);
}

} // namespace
