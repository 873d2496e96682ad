// Reading a SoundFont 2 file: the RIFF chunk walk, the preset records and the
// sample data. The file is untrusted: every size read from it is checked
// against what its enclosing chunk holds, and memory grows only as bytes
// actually arrive, so a file that lies about its sizes costs no more memory
// than it really has.

#include "synth/SoundFontHydra.h"
#include "synth/SoundFontSynth.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace
{

// Reads whole fields through the stream; a short read counts as failure.
struct FieldReader
{
    SoundFontStream* stream;

    bool bytes(void* destination, uint32_t count)
    {
        return stream->read(stream->data, destination, count) == static_cast<int32_t>(count);
    }
    bool u8(uint8_t& value) { return bytes(&value, 1); }
    bool i8(int8_t& value) { return bytes(&value, 1); }
    bool u16(uint16_t& value)
    {
        uint8_t raw[2];
        if (!bytes(raw, 2))
            return false;
        value = static_cast<uint16_t>(raw[0] | (raw[1] << 8));
        return true;
    }
    bool u32(uint32_t& value)
    {
        uint8_t raw[4];
        if (!bytes(raw, 4))
            return false;
        value = uint32_t(raw[0]) | (uint32_t(raw[1]) << 8) | (uint32_t(raw[2]) << 16) | (uint32_t(raw[3]) << 24);
        return true;
    }
    void skip(uint32_t count) { stream->skip(stream->data, count); }
};

struct ChunkId
{
    char text[4];
    bool is(const char* name) const { return std::memcmp(text, name, 4) == 0; }
};

struct ChunkHeader
{
    ChunkId id;
    uint32_t size;     // bytes of data (less the form type once unwrapped)
    uint32_t diskSize; // the size as stored, which decides the pad byte
};

bool readChunkId(FieldReader& reader, ChunkId& id)
{
    if (!reader.bytes(id.text, 4))
        return false;
    // A cheap sanity test of the id; only the first byte is looked at.
    auto first = static_cast<unsigned char>(id.text[0]);
    return first >= 0x21 && first <= 0x79;
}

bool readChunkHeader(FieldReader& reader, ChunkHeader& chunk)
{
    if (!readChunkId(reader, chunk.id) || !reader.u32(chunk.size))
        return false;
    chunk.diskSize = chunk.size;
    return true;
}

// "RIFF" and "LIST" carry a form type; it becomes the chunk's id.
bool unwrapList(FieldReader& reader, ChunkHeader& chunk)
{
    if (!chunk.id.is("RIFF") && !chunk.id.is("LIST"))
        return true;
    if (chunk.size < 4 || !readChunkId(reader, chunk.id))
        return false;
    chunk.size -= 4;
    return true;
}

// Reads the next chunk header inside a list with `left` bytes remaining and
// counts the chunk (and its pad byte, when the list holds it) off `left`.
bool nextChunkInList(FieldReader& reader, uint32_t& left, ChunkHeader& chunk)
{
    if (left < 8 || !readChunkHeader(reader, chunk))
        return false;
    if (chunk.size > left - 8)
        return false;
    left -= chunk.size + 8;
    return true;
}

// RIFF pads odd-sized chunks to an even length; honour the pad byte when the
// enclosing list counts it.
void skipPadByte(FieldReader& reader, const ChunkHeader& chunk, uint32_t& left)
{
    if ((chunk.diskSize & 1u) != 0 && left > 0)
    {
        reader.skip(1);
        left -= 1;
    }
}

bool readRecord(FieldReader& r, SoundFontPresetHeader& p)
{
    return r.bytes(p.name, 20) && r.u16(p.presetNumber) && r.u16(p.bank) && r.u16(p.bagIndex) &&
           r.u32(p.library) && r.u32(p.genre) && r.u32(p.morphology);
}
bool readRecord(FieldReader& r, SoundFontBag& b) { return r.u16(b.generatorIndex) && r.u16(b.modulatorIndex); }
bool readRecord(FieldReader& r, SoundFontModulator& m)
{
    return r.u16(m.source) && r.u16(m.destination) && r.u16(m.amount) && r.u16(m.amountSource) &&
           r.u16(m.transform);
}
bool readRecord(FieldReader& r, SoundFontGenerator& g) { return r.u16(g.number) && r.u16(g.amount); }
bool readRecord(FieldReader& r, SoundFontInstrumentHeader& i) { return r.bytes(i.name, 20) && r.u16(i.bagIndex); }
bool readRecord(FieldReader& r, SoundFontSampleHeader& s)
{
    return r.bytes(s.name, 20) && r.u32(s.start) && r.u32(s.end) && r.u32(s.loopStart) && r.u32(s.loopEnd) &&
           r.u32(s.sampleRate) && r.u8(s.originalKey) && r.i8(s.pitchCorrection) && r.u16(s.sampleLink) &&
           r.u16(s.sampleType);
}

// Grows `array` (of `capacity` elements) towards `needed`, at most doubling,
// so that memory follows the bytes that really arrived.
template <typename T>
bool growArray(T*& array, uint32_t& capacity, uint32_t needed, uint32_t limit)
{
    if (needed <= capacity)
        return true;
    uint64_t grown = std::max<uint64_t>(needed, std::min<uint64_t>(uint64_t(capacity) * 2, limit));
    void* moved = std::realloc(array, size_t(grown) * sizeof(T));
    if (moved == nullptr)
        return false;
    array = static_cast<T*>(moved);
    capacity = static_cast<uint32_t>(grown);
    return true;
}

enum class ReadResult
{
    Ok,
    Failed, // truncated data or no memory: the load fails
};

// Reads `count` records; a later chunk of the same name replaces the earlier.
template <typename Record>
ReadResult readRecords(FieldReader& reader, uint32_t count, SoundFontRecords<Record>& target)
{
    constexpr uint32_t kFirstCapacity = 1024;
    Record* records = nullptr;
    uint32_t capacity = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!growArray(records, capacity, std::max(i + 1, std::min(count, kFirstCapacity)), count) ||
            !readRecord(reader, records[i]))
        {
            std::free(records);
            return ReadResult::Failed;
        }
    }
    std::free(target.records);
    target.records = records;
    target.count = count;
    target.present = true;
    return ReadResult::Ok;
}

template <typename Record>
bool tryRecordChunk(FieldReader& reader, const ChunkHeader& chunk, const char* name, uint32_t recordSize,
                    SoundFontRecords<Record>& target, ReadResult& result)
{
    if (!chunk.id.is(name) || chunk.size % recordSize != 0)
        return false;
    result = readRecords(reader, chunk.size / recordSize, target);
    return true;
}

struct SampleData
{
    float* samples = nullptr;
    uint32_t count = 0;
    bool present = false;
};

// Every 16-bit sample as the float the synthesizer keeps, value / 32767 in
// double precision rounded once to float, indexed by the value's bit
// pattern. Looking the values up gives exactly the same floats as dividing
// each sample, without a division per sample (a large font has tens of
// millions of them).
struct SampleValueTable
{
    float values[65536];

    SampleValueTable()
    {
        for (uint32_t bits = 0; bits < 65536; ++bits)
            values[bits] = static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(bits)) / 32767.0);
    }
};

const float* sampleValues()
{
    static const SampleValueTable table;
    return table.values;
}

// Makes the pages of `bytes` fresh bytes at `memory` resident in one call.
// The floats of a large font are hundreds of megabytes written once, and
// taking their page faults one 4 KB page at a time costs more than reading
// and converting the file. Only a hint: where the kernel cannot do it, the
// pages fault in as they are written.
void prefaultMemory([[maybe_unused]] void* memory, [[maybe_unused]] size_t bytes)
{
#if defined(MADV_POPULATE_WRITE) // Linux 5.14 and later; older kernels refuse it
    const auto pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(memory) + pageSize - 1) & ~(pageSize - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + bytes) & ~(pageSize - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}

// Reads `count` 16-bit samples as floats in pieces, followed by one zero
// sample so that the interpolation partner of the last sample is inside.
ReadResult readSamples(FieldReader& reader, uint32_t count, SampleData& data)
{
    const float* values = sampleValues();
    constexpr uint32_t kPiece = 16384;
    constexpr uint32_t kFirstCapacity = 1u << 20;
    constexpr uint32_t kPrefaultWindow = 1u << 20; // a whole number of pieces
    const uint32_t total = count + 1; // count <= UINT32_MAX / 2, so no overflow
    float* samples = nullptr;
    uint32_t capacity = 0;
    uint8_t raw[kPiece * 2];
    for (uint32_t done = 0; done < count;)
    {
        uint32_t piece = std::min(kPiece, count - done);
        if (!growArray(samples, capacity, std::max(done + piece, std::min(total, kFirstCapacity)), total) ||
            !reader.bytes(raw, piece * 2))
        {
            std::free(samples);
            return ReadResult::Failed;
        }
        // Past the first window, fault in the next one ahead of the data, so
        // that the memory made resident stays within a window of the bytes
        // that really arrived.
        if (done % kPrefaultWindow == 0 && done > 0)
            prefaultMemory(samples + done, size_t(std::min(kPrefaultWindow, capacity - done)) * sizeof(float));
        float* out = samples + done;
        for (uint32_t i = 0; i < piece; ++i)
            out[i] = values[raw[2 * i] | (raw[2 * i + 1] << 8)];
        done += piece;
    }
    if (!growArray(samples, capacity, total, total))
    {
        std::free(samples);
        return ReadResult::Failed;
    }
    samples[count] = 0.0f;
    data.samples = samples;
    data.count = count;
    data.present = true;
    return ReadResult::Ok;
}

// Walks the chunks of a list holding `left` bytes; `handle` reads or skips
// each one. A malformed chunk header, a size running past the list or a
// nested "RIFF" abandons the rest of the list (not the load).
template <typename Handler>
ReadResult walkList(FieldReader& reader, uint32_t left, Handler handle)
{
    ChunkHeader chunk;
    while (nextChunkInList(reader, left, chunk))
    {
        if (chunk.id.is("RIFF") || !unwrapList(reader, chunk))
            break;
        if (handle(chunk) == ReadResult::Failed)
            return ReadResult::Failed;
        skipPadByte(reader, chunk, left);
    }
    return ReadResult::Ok;
}

// The hydra: the nine record chunks.
ReadResult walkHydra(FieldReader& reader, uint32_t left, SoundFontHydra& hydra)
{
    return walkList(reader, left, [&](const ChunkHeader& chunk) {
        ReadResult result = ReadResult::Ok;
        bool read = tryRecordChunk(reader, chunk, "phdr", 38, hydra.phdr, result) ||
                    tryRecordChunk(reader, chunk, "pbag", 4, hydra.pbag, result) ||
                    tryRecordChunk(reader, chunk, "pmod", 10, hydra.pmod, result) ||
                    tryRecordChunk(reader, chunk, "pgen", 4, hydra.pgen, result) ||
                    tryRecordChunk(reader, chunk, "inst", 22, hydra.inst, result) ||
                    tryRecordChunk(reader, chunk, "ibag", 4, hydra.ibag, result) ||
                    tryRecordChunk(reader, chunk, "imod", 10, hydra.imod, result) ||
                    tryRecordChunk(reader, chunk, "igen", 4, hydra.igen, result) ||
                    tryRecordChunk(reader, chunk, "shdr", 46, hydra.shdr, result);
        if (!read)
            reader.skip(chunk.size);
        return result;
    });
}

// The sample list: only the first "smpl" chunk of 2 bytes or more is used.
ReadResult walkSampleList(FieldReader& reader, uint32_t left, SampleData& data)
{
    return walkList(reader, left, [&](const ChunkHeader& chunk) {
        if (!chunk.id.is("smpl") || chunk.size < 2 || data.present)
        {
            reader.skip(chunk.size);
            return ReadResult::Ok;
        }
        ReadResult result = readSamples(reader, chunk.size / 2, data);
        reader.skip(chunk.size & 1u); // the odd byte of an odd-sized chunk
        return result;
    });
}

bool allPresent(const SoundFontHydra& h)
{
    return h.phdr.present && h.pbag.present && h.pmod.present && h.pgen.present && h.inst.present &&
           h.ibag.present && h.imod.present && h.igen.present && h.shdr.present;
}

void freeHydra(SoundFontHydra& h)
{
    std::free(h.phdr.records);
    std::free(h.pbag.records);
    std::free(h.pmod.records);
    std::free(h.pgen.records);
    std::free(h.inst.records);
    std::free(h.ibag.records);
    std::free(h.imod.records);
    std::free(h.igen.records);
    std::free(h.shdr.records);
    h = SoundFontHydra{};
}

// Reads the outer form and walks its top level. Failed means the file is
// unusable (no form, truncated data, no memory).
ReadResult readFile(FieldReader& reader, SoundFontHydra& hydra, SampleData& data)
{
    ChunkHeader form;
    if (!readChunkHeader(reader, form) || !unwrapList(reader, form) || !form.id.is("sfbk"))
        return ReadResult::Failed;

    return walkList(reader, form.size, [&](const ChunkHeader& chunk) {
        if (chunk.id.is("pdta"))
            return walkHydra(reader, chunk.size, hydra);
        if (chunk.id.is("sdta"))
            return walkSampleList(reader, chunk.size, data);
        reader.skip(chunk.size);
        return ReadResult::Ok;
    });
}

} // namespace

SoundFontSynth* SoundFontSynth::load(SoundFontStream* stream)
{
    if (stream == nullptr || stream->read == nullptr || stream->skip == nullptr)
        return nullptr;
    FieldReader reader{stream};
    SoundFontHydra hydra;
    SampleData data;
    SoundFontSynth* synth = nullptr;
    if (readFile(reader, hydra, data) == ReadResult::Ok && allPresent(hydra) && data.present)
    {
        synth = new (std::nothrow) SoundFontSynth;
        if (synth != nullptr && buildPresets(synth, hydra, data.count) != 0)
        {
            synth->samples = data.samples;
            data.samples = nullptr;
            synth->outSampleRate = 44100.0f;
        }
        else
        {
            delete synth;
            synth = nullptr;
        }
    }
    freeHydra(hydra);
    std::free(data.samples);
    return synth;
}

int32_t SoundFontSynth::findPresetIndex(const SoundFontSynth* synth, uint16_t presetNumber, uint16_t bank)
{
    for (int32_t i = 0; i < synth->presetCount; ++i)
    {
        if (synth->presets[i].presetNumber == presetNumber && synth->presets[i].bank == bank)
            return i;
    }
    return -1;
}

void SoundFontSynth::setOutput(SoundFontSynth* synth, SoundFontOutputMode mode, int32_t sampleRate, float gainDb)
{
    synth->outputMode = mode;
    synth->outSampleRate = sampleRate >= 1 ? static_cast<float>(sampleRate) : 44100.0f;
    synth->globalGainDb = gainDb;
}

void SoundFontSynth::close(SoundFontSynth* synth)
{
    for (int32_t i = 0; i < synth->presetCount; ++i)
        std::free(synth->presets[i].regions);
    std::free(synth->presets);
    std::free(synth->samples);
    std::free(synth->voices);
    delete synth;
}
