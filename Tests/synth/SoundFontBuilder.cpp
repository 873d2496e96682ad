/*
 * Turns a SoundFontSpec into SoundFont bytes in two steps. soundFontTree lays out the sample data
 * and the preset, instrument and sample header tables as a RIFF tree. serialize then writes that
 * tree little-endian, computing each list's size from its children. Tests can edit the tree in
 * between through find, remove, leafChunk, bagChunk and generatorChunk, and loadFromBytes hands
 * the bytes to the synthesizer through a memory stream.
 */
#include "SoundFontBuilder.h"

#include "synth/SoundFontFile.h"
#include "synth/SoundFontMemoryStream.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace sftest
{
namespace
{

// Keeps at most the first 4 characters and pads shorter ids with spaces, so "odd" is written as
// "odd ".
void putId(std::vector<uint8_t>& out, const std::string& id)
{
    for (size_t i = 0; i < 4; ++i)
        out.push_back(i < id.size() ? static_cast<uint8_t>(id[i]) : ' ');
}

// Low byte first, as RIFF stores numbers: 0x1234 is written 34 12; putU32 follows the same order
// over four bytes.
void putU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(value & 0xFF);
    out.push_back(value >> 8);
}

void putU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back((value >> (8 * i)) & 0xFF);
}

// A fixed 20-byte, zero-filled name field; a name of 20 or more characters keeps its first 20 with
// no zero after them.
void putName(std::vector<uint8_t>& out, const std::string& name)
{
    for (size_t i = 0; i < 20; ++i)
        out.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}

// A chunk with a form is a list: its body is the form id followed by every child serialized in
// turn, so the list's size includes its children's headers and padding. The size field is
// sizeOverride when set, otherwise the real body length. A pad byte follows an odd body only when
// pad is set, and that byte isn't counted in the size.
void serializeInto(std::vector<uint8_t>& out, const RiffChunk& chunk)
{
    std::vector<uint8_t> body;
    if (!chunk.form.empty())
    {
        putId(body, chunk.form);
        for (const RiffChunk& child : chunk.children)
            serializeInto(body, child);
    }
    else
    {
        body = chunk.data;
    }
    putId(out, chunk.id);
    putU32(out, chunk.sizeOverride.value_or(static_cast<uint32_t>(body.size())));
    out.insert(out.end(), body.begin(), body.end());
    if (chunk.pad && body.size() % 2 == 1)
        out.push_back(0);
}

// Lists are matched by their form, leaves by their id, so find("sdta") reaches the LIST whose form
// is sdta.
bool matches(const RiffChunk& chunk, const std::string& idOrForm)
{
    return chunk.form.empty() ? chunk.id == idOrForm : chunk.form == idOrForm;
}

// Writes the zones of headers (presets or instruments) as bag and generator
// records; returns each header's first bag index, plus the terminal's.
std::vector<uint16_t> writeZones(const std::vector<const std::vector<Zone>*>& zoneLists, std::vector<uint8_t>& bags,
                                 std::vector<uint8_t>& generators)
{
    // Bags are numbered across all headers, and generators across all bags, so each bag's index is
    // the count of generators written before it. Presets with zones of 3 and 1 generators and one
    // zone of 2 give bag indices 0, 3 and 4, a terminal bag of 6, and firstBag values of 0, 2 and
    // 3.
    std::vector<uint16_t> firstBag;
    uint16_t bagCount = 0, generatorCount = 0;
    for (const std::vector<Zone>* zones : zoneLists)
    {
        firstBag.push_back(bagCount);
        for (const Zone& zone : *zones)
        {
            putU16(bags, generatorCount);
            // Every bag's modulator index is 0, matching pmod and imod, which soundFontTree fills
            // with one zeroed 10-byte record.
            putU16(bags, 0);
            ++bagCount;
            for (const Generator& g : zone.generators)
            {
                putU16(generators, g.number);
                putU16(generators, g.amount);
                ++generatorCount;
            }
        }
    }
    firstBag.push_back(bagCount);
    // Terminal bag and generator records.
    putU16(bags, generatorCount);
    putU16(bags, 0);
    // The terminal generator is four zero bytes: number 0, amount 0.
    putU32(generators, 0);
    return firstBag;
}

} // namespace

// Searches depth first in child order, testing each child before its own children, so the first
// match in document order is returned. The chunk it is called on is never tested itself, and
// nullptr means no match.
RiffChunk* RiffChunk::find(const std::string& idOrForm)
{
    for (RiffChunk& child : children)
    {
        if (matches(child, idOrForm))
            return &child;
        if (RiffChunk* found = child.find(idOrForm))
            return found;
    }
    return nullptr;
}

// Erases only the first match, in the same order as find, and reports whether anything was
// removed.
bool RiffChunk::remove(const std::string& idOrForm)
{
    for (auto it = children.begin(); it != children.end(); ++it)
    {
        if (matches(*it, idOrForm))
        {
            children.erase(it);
            return true;
        }
        if (it->remove(idOrForm))
            return true;
    }
    return false;
}

RiffChunk leafChunk(const std::string& id, std::vector<uint8_t> data)
{
    RiffChunk chunk;
    chunk.id = id;
    chunk.data = std::move(data);
    return chunk;
}

RiffChunk listChunk(const std::string& form, std::vector<RiffChunk> children, const std::string& id)
{
    RiffChunk chunk;
    chunk.id = id;
    chunk.form = form;
    chunk.children = std::move(children);
    return chunk;
}

std::vector<uint8_t> serialize(const RiffChunk& chunk)
{
    std::vector<uint8_t> out;
    serializeInto(out, chunk);
    return out;
}

Generator gen(uint16_t number, int amount)
{
    // The amount is narrowed to int16 and its bits are stored unsigned, so -200 is stored as
    // 0xFF38, and a reader taking the amount as signed gets -200 back.
    return Generator{number, static_cast<uint16_t>(static_cast<int16_t>(amount))};
}

// Low key in the low byte and high key in the high byte, so keyRange(0, 63) stores 0x3F00.
Generator keyRange(uint8_t low, uint8_t high) { return Generator{43, static_cast<uint16_t>(low | (high << 8))}; }
Generator velRange(uint8_t low, uint8_t high) { return Generator{44, static_cast<uint16_t>(low | (high << 8))}; }
Generator instrumentGen(uint16_t instrument) { return Generator{41, instrument}; }
Generator sampleIdGen(uint16_t sample) { return Generator{53, sample}; }

// Sample 0 covers all of `data` and loops over its full length. The instrument's one zone is the
// given generators followed by the link to sample 0. Preset 0 in bank 0 has one zone of its
// generators followed by the link to instrument 0, so the links always come last.
SoundFontSpec simpleFont(std::vector<int16_t> data, std::vector<Generator> instrumentGenerators,
                         std::vector<Generator> presetGenerators)
{
    SoundFontSpec spec;
    const auto size = static_cast<uint32_t>(data.size());
    spec.sampleData = std::move(data);
    SampleSpec sample;
    sample.name = "sample";
    sample.end = size;
    sample.loopStart = 0;
    sample.loopEnd = size;
    spec.samples.push_back(sample);
    instrumentGenerators.push_back(sampleIdGen(0));
    spec.instruments.push_back(InstrumentSpec{"instrument", {Zone{instrumentGenerators}}});
    presetGenerators.push_back(instrumentGen(0));
    spec.presets.push_back(PresetSpec{"preset", 0, 0, {Zone{presetGenerators}}});
    return spec;
}

// Each header table gets one more record than the spec holds: the terminal EOP, EOI or EOS. A
// terminal header's bag index is the total bag count, so every header's bags run from its own
// index to the next header's.
RiffChunk soundFontTree(const SoundFontSpec& spec)
{
    std::vector<uint8_t> smpl;
    for (int16_t s : spec.sampleData)
        putU16(smpl, static_cast<uint16_t>(s));

    std::vector<const std::vector<Zone>*> presetZones, instrumentZones;
    for (const PresetSpec& p : spec.presets)
        presetZones.push_back(&p.zones);
    for (const InstrumentSpec& i : spec.instruments)
        instrumentZones.push_back(&i.zones);

    std::vector<uint8_t> phdr, pbag, pmod(10, 0), pgen, inst, ibag, imod(10, 0), igen, shdr;
    std::vector<uint16_t> presetBags = writeZones(presetZones, pbag, pgen);
    std::vector<uint16_t> instrumentBags = writeZones(instrumentZones, ibag, igen);
    for (size_t i = 0; i <= spec.presets.size(); ++i)
    {
        const bool terminal = i == spec.presets.size();
        putName(phdr, terminal ? "EOP" : spec.presets[i].name);
        // Each preset record is the name, preset, bank, first bag and three zeroed 32-bit fields:
        // 20 + 6 + 12 = 38 bytes, the record size FontCutter reads.
        putU16(phdr, terminal ? 0 : spec.presets[i].preset);
        putU16(phdr, terminal ? 0 : spec.presets[i].bank);
        putU16(phdr, presetBags[i]);
        putU32(phdr, 0);
        putU32(phdr, 0);
        putU32(phdr, 0);
    }
    for (size_t i = 0; i <= spec.instruments.size(); ++i)
    {
        putName(inst, i == spec.instruments.size() ? "EOI" : spec.instruments[i].name);
        putU16(inst, instrumentBags[i]);
    }
    std::vector<SampleSpec> samples = spec.samples;
    samples.push_back(SampleSpec{"EOS", 0, 0, 0, 0, 0, 0, 0});
    for (const SampleSpec& s : samples)
    {
        putName(shdr, s.name);
        for (uint32_t v : {s.start, s.end, s.loopStart, s.loopEnd, s.sampleRate})
            putU32(shdr, v);
        shdr.push_back(s.key);
        shdr.push_back(static_cast<uint8_t>(s.correction));
        putU16(shdr, 0);
        putU16(shdr, 1);
    }

    RiffChunk info = listChunk("INFO", {leafChunk("ifil", {2, 0, 1, 0}), leafChunk("INAM", {'t', 'e', 's', 't', 0})});
    RiffChunk sdta = listChunk("sdta", {leafChunk("smpl", smpl)});
    RiffChunk pdta = listChunk("pdta", {leafChunk("phdr", phdr), leafChunk("pbag", pbag), leafChunk("pmod", pmod),
                                        leafChunk("pgen", pgen), leafChunk("inst", inst), leafChunk("ibag", ibag),
                                        leafChunk("imod", imod), leafChunk("igen", igen), leafChunk("shdr", shdr)});
    // A RIFF of form sfbk holding the INFO, sdta and pdta lists, with pdta's nine chunks in the
    // order written here.
    return listChunk("sfbk", {info, sdta, pdta}, "RIFF");
}

std::vector<uint8_t> buildSoundFont(const SoundFontSpec& spec) { return serialize(soundFontTree(spec)); }

// Writes the given indices verbatim, each with a zero modulator index, and adds no terminal bag,
// so the caller's last entry serves as the terminal.
RiffChunk bagChunk(const std::string& id, const std::vector<uint16_t>& generatorIndices)
{
    std::vector<uint8_t> data;
    for (uint16_t index : generatorIndices)
    {
        putU16(data, index);
        putU16(data, 0);
    }
    return leafChunk(id, std::move(data));
}

// Writes the records verbatim with no terminal added; backAndForthBags appends its own terminal
// before calling this.
RiffChunk generatorChunk(const std::string& id, const std::vector<Generator>& generators)
{
    std::vector<uint8_t> data;
    for (const Generator& g : generators)
    {
        putU16(data, g.number);
        putU16(data, g.amount);
    }
    return leafChunk(id, std::move(data));
}

// A failed load gives an empty SynthPtr, which callers test against nullptr.
SynthPtr loadFromBytes(const std::vector<uint8_t>& bytes)
{
    SoundFontMemoryStream memory{bytes.data(), bytes.size(), 0};
    SoundFontStream stream = makeMemoryStream(&memory);
    return SynthPtr(SoundFontSynth::load(&stream));
}

SynthPtr loadFromFile(const std::string& path) { return SynthPtr(loadSoundFontFile(path.c_str())); }

} // namespace sftest
