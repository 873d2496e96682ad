// Writes the fuzzer's starting corpus: small hand-built fonts covering the
// loader's edge cases and the voice features, plus, when a real SoundFont is
// given, a cut-down copy of a few of its presets (its real zone structure
// with short samples), and small versions of the crafted fonts that once
// froze loading or broke the output.
//
// Usage: quenfor-fuzz-seeds OUT_DIR [REAL.sf2]
//        quenfor-fuzz-seeds --full-size OUT_DIR
// The second form writes only the crafted fonts, each at the size at which it
// showed its fault, for timing them with quenfor-render.

#include "CraftedFonts.h"
#include "SoundFontBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using namespace sftest;

namespace
{

// Fills `length` frames with `cycles` whole sine periods at amplitude 20000, so frame `length`
// would equal frame 0 and the buffer loops without a jump; sine(256, 4) repeats every 64 frames.
std::vector<int16_t> sine(size_t length, double cycles)
{
    std::vector<int16_t> data(length);
    for (size_t i = 0; i < length; ++i)
        data[i] = static_cast<int16_t>(20000.0 * std::sin(2.0 * M_PI * cycles * double(i) / double(length)));
    return data;
}

// Every envelope stage, the filter, both LFOs and their routings.
std::vector<Generator> modulatedVoice()
{
    // gen stores each amount as its 16-bit two's-complement pattern, so negative amounts such as
    // -9000 reach the file unchanged.
    return {gen(5, 50),    gen(6, 30),   gen(7, -200), gen(8, 6000), gen(9, 120), gen(10, 1200), gen(11, -2400),
            gen(13, 60),   gen(17, 250), gen(21, -3000), gen(22, 100), gen(23, -4000), gen(24, -200),
            gen(25, -8000), gen(26, -6000), gen(27, -5000), gen(28, -1000), gen(29, 300), gen(30, -3000),
            gen(31, 50),   gen(32, -40), gen(33, -9000), gen(34, -7000), gen(35, -6000), gen(36, -2000),
            gen(37, 200),  gen(38, -4000), gen(39, 20), gen(40, -30), gen(54, 1)};
}

// Two presets sharing two instruments: global zones at both levels, key and
// velocity windows, an exclusive class, every loop mode and a fixed key.
SoundFontSpec layeredFont()
{
    SoundFontSpec spec;
    spec.sampleData = sine(2000, 20);
    std::vector<int16_t> second = sine(1000, 7);
    // Both sines share one data block: the first sine's 2000 frames, 46 zero frames, then the
    // second sine's 1000 frames. The second sample therefore runs from frame 2046 to 3046.
    spec.sampleData.insert(spec.sampleData.end(), 46, 0);
    spec.sampleData.insert(spec.sampleData.end(), second.begin(), second.end());
    // Fields are name, start, end, loop start, loop end, rate, key and correction, the order in
    // which soundFontTree writes a sample header; the first sample loops over frames 100 to 1900.
    spec.samples.push_back(SampleSpec{"first", 0, 2000, 100, 1900, 44100, 69, -12});
    spec.samples.push_back(SampleSpec{"second", 2046, 3046, 2050, 3040, 22050, 45, 30});
    // Low keys at soft velocities and high keys at any velocity play different samples, and a
    // fourth zone adds sample 0 over every key for velocities 91 to 127. Key 80 at velocity 100
    // therefore sounds two zones, and key 30 at velocity 100 sounds only the last one.
    spec.instruments.push_back(InstrumentSpec{
        "layers",
        {Zone{{gen(48, 30), gen(34, -5000)}}, // global
         Zone{{keyRange(0, 63), velRange(0, 90), gen(54, 1), sampleIdGen(0)}},
         Zone{{keyRange(64, 127), gen(54, 3), gen(57, 1), sampleIdGen(1)}},
         Zone{{velRange(91, 127), gen(54, 0), gen(46, 60), gen(47, 100), gen(58, 72), sampleIdGen(0)}}}});
    spec.instruments.push_back(InstrumentSpec{
        "offsets",
        {Zone{{gen(0, 10), gen(1, -10), gen(2, 5), gen(3, -5), gen(4, 0), gen(12, 0), gen(45, 0), gen(50, 0),
               gen(51, -12), gen(52, 33), gen(56, 50), gen(54, 1), gen(57, 1), sampleIdGen(1)}}}});
    // Key 60 at velocity 100 reaches both instruments, and key 10 at velocity 30 reaches neither.
    spec.presets.push_back(PresetSpec{
        "layered", 0, 0,
        {Zone{{gen(51, 1), gen(17, -100)}}, // global
         Zone{{keyRange(20, 100), instrumentGen(0)}}, Zone{{velRange(50, 127), gen(48, 60), instrumentGen(1)}}}});
    // Same preset number 0 as "layered" but in bank 128, so the two presets differ only by bank.
    spec.presets.push_back(PresetSpec{"drums", 0, 128, {Zone{{gen(57, 1), instrumentGen(1)}}}});
    return spec;
}

// Indices that point nowhere: an instrument and a sample past the end, a
// sample whose positions run past the data.
SoundFontSpec brokenIndicesFont()
{
    // simpleFont supplies sample 0, instrument 0 and preset 0; the pushes below add sample 1,
    // instrument 1 and preset 1.
    SoundFontSpec spec = simpleFont(sine(64, 2));
    // Sample 1 claims frames 60 to 5000 and a loop of 4000 to 4900, but the data holds only 64
    // frames; its rate is 0.
    spec.samples.push_back(SampleSpec{"past", 60, 5000, 4000, 4900, 0, 255, 127});
    // Instrument 1 names sample 7, which doesn't exist because only samples 0 and 1 do, and then
    // sample 1. Preset 1 in bank 0 names instrument 9 and then instrument 1.
    spec.instruments.push_back(InstrumentSpec{"bad", {Zone{{sampleIdGen(7)}}, Zone{{sampleIdGen(1)}}}});
    spec.presets.push_back(PresetSpec{"bad", 1, 0, {Zone{{instrumentGen(9)}}, Zone{{instrumentGen(1)}}}});
    return spec;
}

using Change = std::function<void(RiffChunk&)>;

// A seed font: a spec, plus an optional edit applied to the RIFF tree after soundFontTree builds
// it and before serialize, for faults a spec can't express.
struct Seed
{
    const char* name;
    SoundFontSpec spec;
    Change change;
};

std::vector<Seed> handBuiltSeeds()
{
    std::vector<Seed> seeds;
    seeds.push_back({"simple", simpleFont(sine(256, 4)), nullptr});
    seeds.push_back({"modulated", simpleFont(sine(512, 8), modulatedVoice()), nullptr});
    seeds.push_back({"layered", layeredFont(), nullptr});
    seeds.push_back({"broken-indices", brokenIndicesFont(), nullptr});
    seeds.push_back({"no-loop-one-sample", simpleFont({1234}, {gen(54, 0)}), nullptr});
    // Adds a second smpl chunk inside the sdta list, after the real one.
    seeds.push_back({"two-smpl", simpleFont(sine(128, 2)),
                     [](RiffChunk& t) { t.find("sdta")->children.push_back(leafChunk("smpl", {1, 2, 3, 4})); }});
    // Inserts a chunk with an odd five-byte body as the second child of the RIFF, between INFO and
    // sdta.
    seeds.push_back({"odd-chunk-padded", simpleFont(sine(128, 2)), [](RiffChunk& t) {
                         t.children.insert(t.children.begin() + 1, leafChunk("odd ", {1, 2, 3, 4, 5}));
                     }});
    // The igen header declares 4000 bytes while its body stays as written, so the declared size
    // runs past the enclosing pdta list.
    seeds.push_back({"size-past-list", simpleFont(sine(128, 2)),
                     [](RiffChunk& t) { t.find("igen")->sizeOverride = 4000; }});
    // Six bytes are one whole 4-byte generator record and half of the next.
    seeds.push_back({"pgen-6-bytes", simpleFont(sine(128, 2)), [](RiffChunk& t) { t.find("pgen")->data.resize(6); }});
    // Cuts phdr to a single 38-byte record: the font's one preset header stays, and the terminal
    // header after it is gone.
    seeds.push_back({"phdr-terminal-only", simpleFont(sine(128, 2)),
                     [](RiffChunk& t) { t.find("phdr")->data.resize(38); }});
    seeds.push_back({"no-imod", simpleFont(sine(128, 2)), [](RiffChunk& t) { t.remove("imod"); }});
    return seeds;
}

// --- the cut-down real font ---

uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b.at(at) | (b.at(at + 1) << 8)); }
// Little-endian reads through at(), so an offset past the buffer throws std::out_of_range instead
// of reading beyond it.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) { return u16(b, at) | (uint32_t(u16(b, at + 2)) << 16); }

// The leaf chunks of the file (inside its LISTs), by id; the first of each.
std::map<std::string, std::vector<uint8_t>> leafChunks(const std::vector<uint8_t>& file)
{
    std::map<std::string, std::vector<uint8_t>> chunks;
    // Walks the chunks in [at, end). RIFF and LIST bodies are entered past their 4-byte form type,
    // and any other chunk is stored by id; emplace keeps the first chunk of each id. A chunk whose
    // declared size runs past `end` stops the walk of that level.
    std::function<void(size_t, size_t)> walk = [&](size_t at, size_t end) {
        while (at + 8 <= end)
        {
            const std::string id(file.begin() + long(at), file.begin() + long(at) + 4);
            const size_t size = u32(file, at + 4);
            const size_t body = at + 8;
            if (body + size > end)
                return;
            if (id == "RIFF" || id == "LIST")
                walk(body + 4, body + size);
            else
                chunks.emplace(id, std::vector<uint8_t>(file.begin() + long(body), file.begin() + long(body + size)));
            // An odd-sized body is followed by one pad byte, so a 5-byte chunk at offset 12 puts
            // the next header at 12 + 8 + 5 + 1 = 26.
            at = body + size + (size & 1);
        }
    };
    walk(0, file.size());
    return chunks;
}

// Reads a fixed 20-byte name up to its first zero byte; a name that fills all 20 bytes has no zero
// and keeps all 20.
std::string nameAt(const std::vector<uint8_t>& b, size_t at)
{
    std::string name;
    for (size_t i = 0; i < 20 && b.at(at + i) != 0; ++i)
        name.push_back(static_cast<char>(b[at + i]));
    return name;
}

// Copies the presets `wanted` (bank, number) with the instruments and samples
// they use; every sample keeps at most `maxLength` frames.
class FontCutter
{
public:
    explicit FontCutter(std::map<std::string, std::vector<uint8_t>> c) : chunks_(std::move(c)) {}

    // cut and its helpers reach all eight chunks through operator[], which would quietly insert an
    // empty one, so main checks completeness first to reject a file missing any of them.
    bool complete() const
    {
        for (const char* id : {"smpl", "phdr", "pbag", "pgen", "inst", "ibag", "igen", "shdr"})
            if (chunks_.count(id) == 0)
                return false;
        return true;
    }

    // Scans every preset header except the last, which is the terminal. The pair built from each
    // header is (bank at offset 22, preset at offset 20), so the {0, 26} in main means bank 0,
    // preset 26. A preset's bags run from its own bag index to the next header's, which is read at
    // at + 38 + 24.
    SoundFontSpec cut(const std::vector<std::pair<uint16_t, uint16_t>>& wanted, uint32_t maxLength)
    {
        maxLength_ = maxLength;
        const std::vector<uint8_t>& phdr = chunks_["phdr"];
        for (size_t i = 0; i + 1 < phdr.size() / 38; ++i)
        {
            const size_t at = i * 38;
            const std::pair<uint16_t, uint16_t> id{u16(phdr, at + 22), u16(phdr, at + 20)};
            if (std::find(wanted.begin(), wanted.end(), id) == wanted.end())
                continue;
            PresetSpec preset{nameAt(phdr, at), id.second, id.first,
                              zones("pbag", "pgen", u16(phdr, at + 24), u16(phdr, at + 38 + 24), 41)};
            spec_.presets.push_back(preset);
        }
        return spec_;
    }

private:
    // The zones of bags [first, end); generator `link` (instrument or
    // sampleID) is renumbered into the cut font.
    std::vector<Zone> zones(const char* bagId, const char* genId, size_t first, size_t end, uint16_t link)
    {
        const std::vector<uint8_t>& bags = chunks_[bagId];
        const std::vector<uint8_t>& gens = chunks_[genId];
        std::vector<Zone> result;
        for (size_t b = first; b < end && (b + 1) * 4 + 2 <= bags.size(); ++b)
        {
            Zone zone;
            for (size_t g = u16(bags, b * 4); g < u16(bags, (b + 1) * 4) && g * 4 + 4 <= gens.size(); ++g)
            {
                Generator generator{u16(gens, g * 4), u16(gens, g * 4 + 2)};
                if (generator.number == link)
                    generator.amount = link == 41 ? instrument(generator.amount) : sample(generator.amount);
                zone.generators.push_back(generator);
            }
            result.push_back(zone);
        }
        return result;
    }

    // Copies the source instrument once, with its zones; its sample links go through 53, the
    // number sampleIdGen writes. Later references reuse the number stored in instruments_. Numbers
    // follow the order of first use, so source instruments 7 then 3 become 0 and 1.
    uint16_t instrument(uint16_t index)
    {
        auto found = instruments_.find(index);
        if (found != instruments_.end())
            return found->second;
        const std::vector<uint8_t>& inst = chunks_["inst"];
        const size_t at = size_t(index) * 22;
        InstrumentSpec spec{nameAt(inst, at), zones("ibag", "igen", u16(inst, at + 20), u16(inst, at + 22 + 20), 53)};
        const auto number = static_cast<uint16_t>(spec_.instruments.size());
        spec_.instruments.push_back(spec);
        instruments_[index] = number;
        return number;
    }

    // Copies at most maxLength_ frames from the sample's start, fewer if smpl ends first, then
    // adds 46 zero frames. The new end is newStart plus the frames actually copied.
    uint16_t sample(uint16_t index)
    {
        auto found = samples_.find(index);
        if (found != samples_.end())
            return found->second;
        const std::vector<uint8_t>& shdr = chunks_["shdr"];
        const std::vector<uint8_t>& smpl = chunks_["smpl"];
        const size_t at = size_t(index) * 46;
        const uint32_t start = u32(shdr, at + 20), end = u32(shdr, at + 24);
        // An end at or before start gives a length of 0.
        const uint32_t length = std::min(end > start ? end - start : 0, maxLength_);
        const auto newStart = static_cast<uint32_t>(spec_.sampleData.size());
        for (uint32_t i = 0; i < length && (size_t(start) + i) * 2 + 2 <= smpl.size(); ++i)
            spec_.sampleData.push_back(static_cast<int16_t>(u16(smpl, (size_t(start) + i) * 2)));
        const auto copied = static_cast<uint32_t>(spec_.sampleData.size()) - newStart;
        spec_.sampleData.insert(spec_.sampleData.end(), 46, 0);
        // Loop points become offsets from the old start, clamped to 0 when they lie before it and
        // capped at the copied length. With start 1000 and 200 frames copied, a loop of 1150 to
        // 1180 becomes 150 to 180. A loop of 1500 to 1800 becomes 200 to 200 and is replaced below
        // by 100 to 200.
        uint32_t loopStart = std::min(u32(shdr, at + 28) - std::min(u32(shdr, at + 28), start), copied);
        uint32_t loopEnd = std::min(u32(shdr, at + 32) - std::min(u32(shdr, at + 32), start), copied);
        if (loopStart + 8 > loopEnd) // the real loop was cut away: loop the second half instead
        {
            loopStart = copied / 2;
            loopEnd = copied;
        }
        spec_.samples.push_back(SampleSpec{nameAt(shdr, at), newStart, newStart + copied, newStart + loopStart,
                                           newStart + loopEnd, u32(shdr, at + 36), shdr.at(at + 40),
                                           static_cast<int8_t>(shdr.at(at + 41))});
        const auto number = static_cast<uint16_t>(spec_.samples.size() - 1);
        samples_[index] = number;
        return number;
    }

    std::map<std::string, std::vector<uint8_t>> chunks_;
    SoundFontSpec spec_;
    // Source index to cut-font index, one map for instruments and one for samples.
    std::map<uint16_t, uint16_t> instruments_, samples_;
    uint32_t maxLength_ = 0;
};

// Returns false when the file couldn't be opened or the write failed; the stream closes when it
// leaves scope.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    // --full-size counts only as the first of exactly three arguments; with any other argument
    // count main prints the usage. Without it, a third argument names the real font, and any
    // further arguments are ignored.
    const bool fullSize = argc == 3 && std::string(argv[1]) == "--full-size";
    if (argc < 2 || (std::string(argv[1]) == "--full-size" && !fullSize))
    {
        std::fprintf(stderr, "usage: %s OUT_DIR [REAL.sf2]\n       %s --full-size OUT_DIR\n", argv[0], argv[0]);
        return 2;
    }
    const std::string dir = argv[fullSize ? 2 : 1];
    int written = 0;
    // Crafted fonts are written in both modes, small ones normally and full-size ones with
    // --full-size. The first failed write ends the program with exit code 1.
    for (const CraftedFont& font : craftedFonts(fullSize))
    {
        if (!writeFile(dir + "/crafted-" + font.name + ".sf2", font.bytes))
            return 1;
        ++written;
    }
    if (fullSize)
    {
        std::printf("%d crafted fonts written to %s\n", written, dir.c_str());
        return 0;
    }
    for (Seed& seed : handBuiltSeeds())
    {
        // The seed's change edits the tree between building and serializing, so it can break
        // sizes, order or records that soundFontTree always writes consistently.
        RiffChunk tree = soundFontTree(seed.spec);
        if (seed.change)
            seed.change(tree);
        if (!writeFile(dir + "/" + seed.name + ".sf2", serialize(tree)))
            return 1;
        ++written;
    }
    if (argc > 2)
    {
        std::ifstream in(argv[2], std::ios::binary);
        // Reads the whole file. A path that can't be opened gives an empty vector, which
        // leafChunks maps to no chunks, so complete() rejects it.
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        FontCutter cutter(leafChunks(file));
        if (!cutter.complete())
        {
            std::fprintf(stderr, "%s: not a complete SoundFont\n", argv[2]);
            return 1;
        }
        // Piano, the jazz guitar and two looped sustained sounds.
        SoundFontSpec spec = cutter.cut({{0, 0}, {0, 26}, {0, 19}, {0, 48}}, 200);
        const std::vector<uint8_t> bytes = buildSoundFont(spec);
        // The cut font counts as whole only if it loads back and reports as many presets as the
        // spec holds; only then is it written.
        SynthPtr check = loadFromBytes(bytes);
        if (check == nullptr || check->presetCount != int32_t(spec.presets.size()) ||
            !writeFile(dir + "/real-cut.sf2", bytes))
        {
            std::fprintf(stderr, "%s: the cut-down font did not come out whole\n", argv[2]);
            return 1;
        }
        std::printf("real-cut.sf2: %zu presets, %zu instruments, %zu samples\n", spec.presets.size(),
                    spec.instruments.size(), spec.samples.size());
        ++written;
    }
    std::printf("%d seeds written to %s\n", written, dir.c_str());
    return 0;
}
