// The chunk walk and its failure handling: which files load, which are
// rejected, and that nothing reads past what the file holds.

#include "SoundFontBuilder.h"

#include "synth/SoundFontMemoryStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace sftest;

namespace
{

// Eight samples, sixteen bytes of "smpl". simpleFont loops over all of them, so this is the
// smallest font most cases start from.
std::vector<int16_t> shortRamp() { return {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000}; }

// A named edit to the chunk tree of simpleFont(shortRamp()), and whether the loader must still
// return a handle after it.
struct LoadCase
{
    const char* name;
    std::function<void(RiffChunk&)> change;
    bool loads;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadCases : public ::testing::TestWithParam<LoadCase>
{
};

// The tree is rebuilt for every case, so one case's edit never carries into the next. The test
// checks only whether a handle comes back, not what it holds.
TEST_P(LoadCases, LoadsOrRejects)
{
    RiffChunk tree = soundFontTree(simpleFont(shortRamp()));
    GetParam().change(tree);
    SynthPtr synth = loadFromBytes(serialize(tree));
    EXPECT_EQ(synth != nullptr, GetParam().loads);
}

// A leaf of `size` bytes of 0xAB. Because pad defaults to true, an odd size also gets its pad byte
// written.
RiffChunk filler(const std::string& id, size_t size) { return leafChunk(id, std::vector<uint8_t>(size, 0xAB)); }

INSTANTIATE_TEST_SUITE_P(
    SoundFontChunkWalk, LoadCases,
    ::testing::Values(
        LoadCase{"complete font", [](RiffChunk&) {}, true},
        LoadCase{"LIST form sfbk", [](RiffChunk& t) { t.id = "LIST"; }, true},
        LoadCase{"bare sfbk chunk",
                 [](RiffChunk& t) {
                     // A chunk named "sfbk" whose data is the top-level walk.
                     t.id = "sfbk";
                     // With the form cleared, serialize writes `data` as the body instead of a
                     // form type and children. The body becomes the INFO, sdta and pdta lists back
                     // to back, with no "sfbk" form type in front.
                     t.form.clear();
                     for (const RiffChunk& child : t.children)
                     {
                         std::vector<uint8_t> bytes = serialize(child);
                         t.data.insert(t.data.end(), bytes.begin(), bytes.end());
                     }
                 },
                 true},
        LoadCase{"form type not sfbk", [](RiffChunk& t) { t.form = "sfbX"; }, false},
        LoadCase{"first id byte z", [](RiffChunk& t) { t.id = "zIFF"; }, false},
        LoadCase{"first id byte space", [](RiffChunk& t) { t.id = " IFF"; }, false},
        LoadCase{"RIFF size below 4", [](RiffChunk& t) { t.sizeOverride = 2; }, false},
        LoadCase{"no imod", [](RiffChunk& t) { t.remove("imod"); }, false},
        LoadCase{"no pmod", [](RiffChunk& t) { t.remove("pmod"); }, false},
        LoadCase{"no shdr", [](RiffChunk& t) { t.remove("shdr"); }, false},
        LoadCase{"no smpl", [](RiffChunk& t) { t.remove("smpl"); }, false},
        LoadCase{"smpl of 1 byte", [](RiffChunk& t) { t.find("smpl")->data = {7}; }, false},
        LoadCase{"pgen of 6 bytes", [](RiffChunk& t) { t.find("pgen")->data.resize(6); }, false},
        LoadCase{"phdr with no record", [](RiffChunk& t) { t.find("phdr")->data.clear(); }, false},
        LoadCase{"sdta missing", [](RiffChunk& t) { t.remove("sdta"); }, false},
        LoadCase{"unknown chunks skipped",
                 [](RiffChunk& t) {
                     // Three unknown chunks, one at each level: "junk" after INFO at the top,
                     // "xtra" first in pdta, and "sm24" after "smpl" in sdta. All must be stepped
                     // over by their sizes.
                     t.children.insert(t.children.begin() + 1, filler("junk", 10));
                     t.find("pdta")->children.insert(t.find("pdta")->children.begin(), filler("xtra", 6));
                     t.find("sdta")->children.push_back(filler("sm24", 4));
                 },
                 true},
        LoadCase{"odd chunk with pad byte",
                 [](RiffChunk& t) { t.children.insert(t.children.begin() + 1, filler("odd ", 5)); }, true},
        LoadCase{"odd INFO string with pad byte",
                 [](RiffChunk& t) { t.find("INFO")->children.push_back(filler("ICMT", 3)); }, true},
        LoadCase{"pdta sub-chunk running past its list abandons the rest",
                 [](RiffChunk& t) {
                     // The size of "pmod" runs past "pdta": the chunks after it are never read.
                     t.find("pmod")->sizeOverride = 100000;
                 },
                 false},
        LoadCase{"last pdta sub-chunk running past its list",
                 [](RiffChunk& t) {
                     // "tail" comes after all nine record chunks, so by the time its size runs
                     // past pdta everything needed has been read, and the font loads.
                     RiffChunk* pdta = t.find("pdta");
                     pdta->children.push_back(filler("tail", 4));
                     pdta->children.back().sizeOverride = 100000;
                 },
                 true},
        LoadCase{"top-level chunk running past the form ends the walk before pdta",
                 [](RiffChunk& t) {
                     // Index 2 puts "huge" between sdta and pdta. Its size runs past the form, so
                     // the walk stops before pdta is ever reached and the load fails.
                     t.children.insert(t.children.begin() + 2, filler("huge", 4));
                     t.children[2].sizeOverride = 0x7FFFFFFF;
                 },
                 false},
        LoadCase{"top-level chunk running past the form after pdta",
                 [](RiffChunk& t) {
                     // The same overrun, but after pdta, with a size near the 32-bit limit. The
                     // records are already in hand, so the load succeeds.
                     t.children.push_back(filler("huge", 4));
                     t.children.back().sizeOverride = 0xFFFFFFF0u;
                 },
                 true},
        LoadCase{"nested RIFF ends the walk",
                 [](RiffChunk& t) { t.children.insert(t.children.begin(), listChunk("sfbk", {}, "RIFF")); }, false},
        LoadCase{"LIST sub-chunk with size below 4 abandons pdta",
                 [](RiffChunk& t) {
                     // An empty LIST whose declared size of 2 cannot even hold its form type. The
                     // walk gives up on the rest of pdta, so the record chunks after it are
                     // missing.
                     RiffChunk* pdta = t.find("pdta");
                     pdta->children.insert(pdta->children.begin(), listChunk("abcd", {}));
                     pdta->children.front().sizeOverride = 2;
                 },
                 false},
        LoadCase{"second phdr replaces the first",
                 [](RiffChunk& t) {
                     // A copy of "phdr" goes in ahead of the original, so "phdr" is read twice;
                     // the later one replaces the first and the font still loads.
                     RiffChunk* pdta = t.find("pdta");
                     pdta->children.insert(pdta->children.begin(), *t.find("phdr"));
                 },
                 true},
        LoadCase{"form size larger than the file",
                 [](RiffChunk& t) { t.sizeOverride = 0xFFFFFFF0u; }, true}),
    [](const ::testing::TestParamInfo<LoadCase>& info) {
        // Test names may hold only letters, digits and underscores, so every other character in
        // the case name becomes '_'.
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(SoundFontLoader, ConvertsSamplesToFloatWithOneZeroAfterThem)
{
    // 32767 maps to exactly 1.0, but -32768 lands just below -1 because every value is divided by
    // 32767. Index 4 lies one past the four samples.
    SynthPtr synth = loadFromBytes(buildSoundFont(simpleFont({32767, 0, -32768, 16384})));
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->samples[0], 1.0f);
    EXPECT_EQ(synth->samples[1], 0.0f);
    EXPECT_EQ(synth->samples[2], static_cast<float>(-32768 / 32767.0));
    EXPECT_NEAR(synth->samples[2], -1.0000305f, 1e-7f);
    EXPECT_EQ(synth->samples[3], static_cast<float>(16384 / 32767.0));
    EXPECT_EQ(synth->samples[4], 0.0f); // the interpolation partner past the end
}

// 65536 values followed by three more, so the converted length is not a whole number of pieces.
TEST(SoundFontLoader, ConvertsEverySampleValueAsDividingBy32767Would)
{
    // Every 16-bit value once, then a few more so that the last piece read
    // is a partial one.
    std::vector<int16_t> data;
    for (int32_t value = -32768; value <= 32767; ++value)
        data.push_back(static_cast<int16_t>(value));
    for (int16_t value : {int16_t(-1), int16_t(1), int16_t(12345)})
        data.push_back(value);
    SynthPtr synth = loadFromBytes(buildSoundFont(simpleFont(data)));
    ASSERT_NE(synth, nullptr);
    int32_t mismatches = 0;
    // The comparison is exact, against the float of a double division, so any rounding difference
    // counts as a mismatch.
    for (std::size_t i = 0; i < data.size(); ++i)
        mismatches += synth->samples[i] != static_cast<float>(data[i] / 32767.0);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(synth->samples[data.size()], 0.0f);
}

// The second "smpl" would hold two samples of 32767. It is ignored: the samples read and the
// region's end come from the first chunk only.
TEST(SoundFontLoader, ReadsOnlyTheFirstSmplChunk)
{
    RiffChunk tree = soundFontTree(simpleFont({100, 200, 300}));
    RiffChunk second = leafChunk("smpl", {0xFF, 0x7F, 0xFF, 0x7F});
    tree.find("sdta")->children.push_back(second);
    SynthPtr synth = loadFromBytes(serialize(tree));
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->samples[0], static_cast<float>(100 / 32767.0));
    EXPECT_EQ(synth->samples[2], static_cast<float>(300 / 32767.0));
    EXPECT_EQ(synth->presets[0].regions[0].sampleEnd, 3u);
}

TEST(SoundFontLoader, OddSmplChunkKeepsWholeSamples)
{
    RiffChunk tree = soundFontTree(simpleFont({100, 200, 300}));
    // Seven bytes make three whole samples. The stray byte is dropped, so index 3 is the zero that
    // follows the last sample.
    tree.find("smpl")->data.push_back(0x55); // 7 bytes: three samples and a stray byte
    SynthPtr synth = loadFromBytes(serialize(tree));
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->samples[2], static_cast<float>(300 / 32767.0));
    EXPECT_EQ(synth->samples[3], 0.0f);
}

// With no presets, "phdr" holds only its terminal record. The font loads, but a note-on still
// returns 1 while starting no voice.
TEST(SoundFontLoader, TerminalPhdrOnlyLoadsWithoutPresets)
{
    SoundFontSpec spec = simpleFont(shortRamp());
    spec.presets.clear();
    SynthPtr synth = loadFromBytes(buildSoundFont(spec));
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->presetCount, 0);
    EXPECT_EQ(SoundFontSynth::findPresetIndex(synth.get(), 0, 0), -1);
    EXPECT_EQ(SoundFontSynth::noteOn(synth.get(), 0, 60, 1.0f), 1);
    EXPECT_EQ(synth->voiceCount, 0);
}

// These are the values before any setOutput call: no voice array yet, stereo output at 44100 Hz,
// and no gain.
TEST(SoundFontLoader, FreshHandleDefaults)
{
    SynthPtr synth = loadFromBytes(buildSoundFont(simpleFont(shortRamp())));
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->voices, nullptr);
    EXPECT_EQ(synth->voiceCount, 0);
    EXPECT_EQ(synth->voicePlayIndex, 0u);
    EXPECT_EQ(synth->outputMode, SoundFontOutputMode::InterleavedStereo);
    EXPECT_EQ(synth->outSampleRate, 44100.0f);
    EXPECT_EQ(synth->globalGainDb, 0.0f);
    EXPECT_STREQ(synth->presets[0].name, "preset");
}

TEST(SoundFontLoader, PresetNameKeepsAtMost19Characters)
{
    SoundFontSpec spec = simpleFont(shortRamp());
    // The 26 letters are cut to the 20-byte name field with no terminator. The loader keeps 19
    // characters and ends them itself.
    spec.presets[0].name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"; // 20 bytes written, no terminator
    SynthPtr synth = loadFromBytes(buildSoundFont(spec));
    ASSERT_NE(synth, nullptr);
    EXPECT_STREQ(synth->presets[0].name, "ABCDEFGHIJKLMNOPQRS");
}

TEST(SoundFontLoader, EveryTruncationFailsCleanly)
{
    // Cutting the file anywhere must neither crash nor leak; a cut inside
    // the data the loader needs must fail the load.
    std::vector<uint8_t> bytes = buildSoundFont(simpleFont(shortRamp(), {keyRange(0, 127)}));
    // Every prefix shorter than the whole file must fail. The keyRange generator adds one more
    // instrument generator record to cut through. The full file is loaded last to show that the
    // bytes themselves are good.
    for (size_t length = 0; length < bytes.size(); ++length)
    {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(loadFromBytes(cut), nullptr) << "length " << length;
    }
    EXPECT_NE(loadFromBytes(bytes), nullptr);
}

// A stream that hands out at most `limit` bytes per read, as a pipe might.
struct ChunkyMemory
{
    // A memory stream over the font, together with the cap on bytes per read.
    SoundFontMemoryStream memory;
    uint32_t limit;
};

// Passes the read through with its count clamped to `limit`, and returns whatever readMemoryStream
// reports, which may be fewer bytes than were asked for.
int32_t readChunky(void* data, void* destination, uint32_t count)
{
    auto* chunky = static_cast<ChunkyMemory*>(data);
    return readMemoryStream(&chunky->memory, destination, std::min(count, chunky->limit));
}

// Skips are not capped; only reads are.
int32_t skipChunky(void* data, uint32_t count) { return skipMemoryStream(&static_cast<ChunkyMemory*>(data)->memory, count); }

TEST(SoundFontLoader, ShortReadCountsAsFailure)
{
    std::vector<uint8_t> bytes = buildSoundFont(simpleFont(shortRamp()));
    // Reads come back at most three bytes long. The loader takes a read that returns fewer bytes
    // than it asked for as a failure, even though every byte is there.
    ChunkyMemory chunky{{bytes.data(), bytes.size(), 0}, 3};
    SoundFontStream stream{&chunky, readChunky, skipChunky};
    EXPECT_EQ(SoundFontSynth::load(&stream), nullptr);
}

TEST(SoundFontLoader, RejectsAStreamWithoutFunctions)
{
    // Neither a default-constructed stream nor a null pointer may be loaded from.
    SoundFontStream stream;
    EXPECT_EQ(SoundFontSynth::load(&stream), nullptr);
    EXPECT_EQ(SoundFontSynth::load(nullptr), nullptr);
}

TEST(SoundFontLoader, SetOutputRateBelowOneMeans44100)
{
    SynthPtr synth = loadFromBytes(buildSoundFont(simpleFont(shortRamp())));
    ASSERT_NE(synth, nullptr);
    // An output rate of 0 falls back to 44100, while the mode and the gain in dB are stored as
    // given.
    SoundFontSynth::setOutput(synth.get(), SoundFontOutputMode::Mono, 0, -6.0f);
    EXPECT_EQ(synth->outputMode, SoundFontOutputMode::Mono);
    EXPECT_EQ(synth->outSampleRate, 44100.0f);
    EXPECT_EQ(synth->globalGainDb, -6.0f);
    SoundFontSynth::setOutput(synth.get(), SoundFontOutputMode::InterleavedStereo, 48000, 0.0f);
    EXPECT_EQ(synth->outSampleRate, 48000.0f);
}

} // namespace
