#pragma once

// Assembles SoundFont 2 files in memory, so that every test case (and every
// fuzzer seed) is a readable description instead of a binary blob.
//
// Two levels: a RIFF chunk tree that serialises to bytes (sizes can be made
// to lie, chunks removed or doubled), and a SoundFontSpec of presets,
// instruments, samples and generators that becomes such a tree.

#include "synth/SoundFontSynth.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sftest
{

// One RIFF chunk. With a non-empty `form` it is a "RIFF" or "LIST" chunk whose
// data is the form type followed by the children; else `data` is its body.
struct RiffChunk
{
    std::string id; // four characters
    std::string form;
    std::vector<uint8_t> data;
    std::vector<RiffChunk> children;
    std::optional<uint32_t> sizeOverride; // written instead of the true size
    bool pad = true;                      // write the pad byte after an odd size

    RiffChunk* find(const std::string& idOrForm);  // depth-first, null when absent
    bool remove(const std::string& idOrForm);      // first match, anywhere below
};

RiffChunk leafChunk(const std::string& id, std::vector<uint8_t> data);
RiffChunk listChunk(const std::string& form, std::vector<RiffChunk> children, const std::string& id = "LIST");
std::vector<uint8_t> serialize(const RiffChunk& chunk);

// --- the SoundFont level ---

struct Generator
{
    uint16_t number;
    uint16_t amount;
};

// SoundFont 2 generator numbers the tests use.
enum GeneratorNumber : uint16_t
{
    kStartOffset = 0,
    kEndOffset = 1,
    kStartLoopOffset = 2,
    kEndLoopOffset = 3,
    kStartCoarseOffset = 4,
    kModLfoToPitch = 5,
    kVibLfoToPitch = 6,
    kModEnvToPitch = 7,
    kFilterCutoff = 8,
    kFilterQ = 9,
    kModLfoToFilterCutoff = 10,
    kModEnvToFilterCutoff = 11,
    kEndCoarseOffset = 12,
    kModLfoToVolume = 13,
    kPan = 17,
    kDelayModLfo = 21,
    kFreqModLfo = 22,
    kDelayVibLfo = 23,
    kFreqVibLfo = 24,
    kDelayModEnv = 25,
    kAttackModEnv = 26,
    kDecayModEnv = 28,
    kSustainModEnv = 29,
    kReleaseModEnv = 30,
    kDelayVolEnv = 33,
    kAttackVolEnv = 34,
    kHoldVolEnv = 35,
    kDecayVolEnv = 36,
    kSustainVolEnv = 37,
    kReleaseVolEnv = 38,
    kKeyToVolEnvHold = 39,
    kStartLoopCoarseOffset = 45,
    kAttenuation = 48,
    kEndLoopCoarseOffset = 50,
    kCoarseTune = 51,
    kFineTune = 52,
    kSampleModes = 54,
    kScaleTuning = 56,
    kExclusiveClass = 57,
    kRootKey = 58,
};

Generator gen(uint16_t number, int amount); // amount as a signed 16-bit value
Generator keyRange(uint8_t low, uint8_t high);
Generator velRange(uint8_t low, uint8_t high);
Generator instrumentGen(uint16_t instrument);
Generator sampleIdGen(uint16_t sample);

struct Zone
{
    std::vector<Generator> generators;
};

struct PresetSpec
{
    std::string name;
    uint16_t preset = 0;
    uint16_t bank = 0;
    std::vector<Zone> zones;
};

struct InstrumentSpec
{
    std::string name;
    std::vector<Zone> zones;
};

struct SampleSpec
{
    std::string name;
    uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0;
    uint32_t sampleRate = 44100;
    uint8_t key = 60;
    int8_t correction = 0;
};

struct SoundFontSpec
{
    std::vector<PresetSpec> presets;
    std::vector<InstrumentSpec> instruments;
    std::vector<SampleSpec> samples;
    std::vector<int16_t> sampleData;
};

// A font with one preset (bank 0, number 0) over one instrument whose one
// zone plays sample 0 with `instrumentGenerators` before the sampleID; the
// sample is `data` (start 0, end = size, loop over the whole sample).
SoundFontSpec simpleFont(std::vector<int16_t> data, std::vector<Generator> instrumentGenerators = {},
                         std::vector<Generator> presetGenerators = {});

// RIFF "sfbk" holding LIST "INFO", LIST "sdta" (one "smpl") and LIST "pdta"
// (the nine record chunks, each with its terminal record where the format
// has one).
RiffChunk soundFontTree(const SoundFontSpec& spec);
std::vector<uint8_t> buildSoundFont(const SoundFontSpec& spec);

// Raw record chunks, for zone lists a SoundFontSpec cannot describe: bags
// whose generator indices are given as they are (modulator index 0), and
// generators as they are (no terminal record is added to either).
RiffChunk bagChunk(const std::string& id, const std::vector<uint16_t>& generatorIndices);
RiffChunk generatorChunk(const std::string& id, const std::vector<Generator>& generators);

// --- loading ---

struct SynthCloser
{
    void operator()(SoundFontSynth* synth) const
    {
        if (synth != nullptr)
            SoundFontSynth::close(synth);
    }
};
using SynthPtr = std::unique_ptr<SoundFontSynth, SynthCloser>;

SynthPtr loadFromBytes(const std::vector<uint8_t>& bytes);
SynthPtr loadFromFile(const std::string& path);

} // namespace sftest
