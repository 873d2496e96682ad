#pragma once

// The preset records of a SoundFont file ("pdta"), as read. They live only
// while loading: building turns them into presets and regions.

#include <cstdint>

struct SoundFontPresetHeader
{
    char name[20];
    uint16_t presetNumber;
    uint16_t bank;
    uint16_t bagIndex;
    uint32_t library, genre, morphology; // read, not used
};

struct SoundFontBag
{
    uint16_t generatorIndex;
    uint16_t modulatorIndex;
};

struct SoundFontModulator // read, never applied
{
    uint16_t source, destination, amount, amountSource, transform;
};

struct SoundFontGenerator
{
    uint16_t number;
    uint16_t amount; // signed, or a range as low byte then high byte
};

struct SoundFontInstrumentHeader
{
    char name[20];
    uint16_t bagIndex;
};

struct SoundFontSampleHeader
{
    char name[20];
    uint32_t start, end, loopStart, loopEnd;
    uint32_t sampleRate;
    uint8_t originalKey;
    int8_t pitchCorrection; // cents
    uint16_t sampleLink, sampleType; // read, not used
};

// One record array with its count. `present` tells a chunk of zero records
// apart from a missing chunk.
template <typename Record>
struct SoundFontRecords
{
    Record* records = nullptr;
    uint32_t count = 0;
    bool present = false;
};

struct SoundFontHydra
{
    SoundFontRecords<SoundFontPresetHeader> phdr;
    SoundFontRecords<SoundFontBag> pbag;
    SoundFontRecords<SoundFontModulator> pmod;
    SoundFontRecords<SoundFontGenerator> pgen;
    SoundFontRecords<SoundFontInstrumentHeader> inst;
    SoundFontRecords<SoundFontBag> ibag;
    SoundFontRecords<SoundFontModulator> imod;
    SoundFontRecords<SoundFontGenerator> igen;
    SoundFontRecords<SoundFontSampleHeader> shdr;
};
