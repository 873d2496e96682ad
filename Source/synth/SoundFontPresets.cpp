// Turning the preset records into sorted presets with flat regions: the
// generator table, the zone walks with their global zones, the combination
// of preset and instrument levels, clamping and unit conversion.
//
// Indices read from the file are checked before use. A bag range that is
// reversed or runs past its array gives a preset or instrument without zones;
// a zone whose generator range is broken is skipped; an instrument number or
// sampleID past its array is ignored (a zone with a bad sampleID is dropped).

#include "synth/SoundFontDsp.h"
#include "synth/SoundFontHydra.h"
#include "synth/SoundFontSynth.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace
{

// A file that would expand to more regions than this is a crafted one: a few
// kilobytes of zones pointing at each other can otherwise ask for gigabytes.
// Real General MIDI fonts have a few thousand.
constexpr uint64_t kMaxRegionsPerFile = 1u << 20;

enum GeneratorOperation : uint8_t
{
    kIgnore = 0,
    kSetFloat = 1,
    kSetInt = 2,
    kAddOffset = 3,
    kAddCoarseOffset = 4,
    kKeyRange = 5,
    kVelocityRange = 6,
    kSampleModes = 7,
    kExclusiveClass = 8,
    kRootKey = 9,
};

enum GeneratorNumber : uint16_t
{
    kInstrument = 41,
    kKeyRangeGenerator = 43,
    kVelRangeGenerator = 44,
    kSampleId = 53,
};

struct GeneratorEntry
{
    uint8_t operation;
    uint8_t clampClass;
    uint16_t offset; // of the region field the operation writes
};

#define REGION_FIELD(field) static_cast<uint16_t>(offsetof(SoundFontRegion, field))
#define ENVELOPE_FIELD(envelope, field) \
    static_cast<uint16_t>(offsetof(SoundFontRegion, envelope) + offsetof(SoundFontEnvelopeParams, field))

constexpr GeneratorEntry kNone{kIgnore, 0, 0};
constexpr int kGeneratorCount = 59;

// Indexed by the SoundFont 2 generator number.
constexpr GeneratorEntry kGenerators[kGeneratorCount] = {
    {kAddOffset, 0, REGION_FIELD(sampleOffset)},                      // 0 startAddrsOffset
    {kAddOffset, 0, REGION_FIELD(sampleEnd)},                         // 1 endAddrsOffset
    {kAddOffset, 0, REGION_FIELD(loopStart)},                         // 2 startloopAddrsOffset
    {kAddOffset, 0, REGION_FIELD(loopEnd)},                           // 3 endloopAddrsOffset
    {kAddCoarseOffset, 0, REGION_FIELD(sampleOffset)},                // 4 startAddrsCoarseOffset
    {kSetInt, 1, REGION_FIELD(modLfoToPitch)},                        // 5
    {kSetInt, 1, REGION_FIELD(vibLfoToPitch)},                        // 6
    {kSetInt, 1, REGION_FIELD(modEnvToPitch)},                        // 7
    {kSetInt, 2, REGION_FIELD(filterCutoff)},                         // 8 initialFilterFc
    {kSetInt, 3, REGION_FIELD(filterQ)},                              // 9 initialFilterQ
    {kSetInt, 1, REGION_FIELD(modLfoToFilterCutoff)},                 // 10
    {kSetInt, 1, REGION_FIELD(modEnvToFilterCutoff)},                 // 11
    {kAddCoarseOffset, 0, REGION_FIELD(sampleEnd)},                   // 12 endAddrsCoarseOffset
    {kSetInt, 4, REGION_FIELD(modLfoToVolume)},                       // 13
    kNone,                                                            // 14
    kNone,                                                            // 15 chorus
    kNone,                                                            // 16 reverb
    {kSetFloat, 9, REGION_FIELD(pan)},                                // 17
    kNone,                                                            // 18
    kNone,                                                            // 19
    kNone,                                                            // 20
    {kSetFloat, 6, REGION_FIELD(modLfoDelay)},                        // 21 delayModLFO
    {kSetInt, 5, REGION_FIELD(modLfoFrequency)},                      // 22 freqModLFO
    {kSetFloat, 6, REGION_FIELD(vibLfoDelay)},                        // 23 delayVibLFO
    {kSetInt, 5, REGION_FIELD(vibLfoFrequency)},                      // 24 freqVibLFO
    {kSetFloat, 6, ENVELOPE_FIELD(modulationEnvelope, delay)},        // 25
    {kSetFloat, 7, ENVELOPE_FIELD(modulationEnvelope, attack)},       // 26
    {kSetFloat, 6, ENVELOPE_FIELD(modulationEnvelope, hold)},         // 27
    {kSetFloat, 7, ENVELOPE_FIELD(modulationEnvelope, decay)},        // 28
    {kSetFloat, 11, ENVELOPE_FIELD(modulationEnvelope, sustain)},     // 29
    {kSetFloat, 7, ENVELOPE_FIELD(modulationEnvelope, release)},      // 30
    {kSetFloat, 8, ENVELOPE_FIELD(modulationEnvelope, keyToHold)},    // 31
    {kSetFloat, 8, ENVELOPE_FIELD(modulationEnvelope, keyToDecay)},   // 32
    {kSetFloat, 6, ENVELOPE_FIELD(volumeEnvelope, delay)},            // 33
    {kSetFloat, 7, ENVELOPE_FIELD(volumeEnvelope, attack)},           // 34
    {kSetFloat, 6, ENVELOPE_FIELD(volumeEnvelope, hold)},             // 35
    {kSetFloat, 7, ENVELOPE_FIELD(volumeEnvelope, decay)},            // 36
    {kSetFloat, 12, ENVELOPE_FIELD(volumeEnvelope, sustain)},         // 37
    {kSetFloat, 7, ENVELOPE_FIELD(volumeEnvelope, release)},          // 38
    {kSetFloat, 8, ENVELOPE_FIELD(volumeEnvelope, keyToHold)},        // 39
    {kSetFloat, 8, ENVELOPE_FIELD(volumeEnvelope, keyToDecay)},       // 40
    kNone,                                                            // 41 instrument (zone walk)
    kNone,                                                            // 42
    {kKeyRange, 0, 0},                                                // 43 keyRange
    {kVelocityRange, 0, 0},                                           // 44 velRange
    {kAddCoarseOffset, 0, REGION_FIELD(loopStart)},                   // 45 startloopAddrsCoarseOffset
    kNone,                                                            // 46 keynum
    kNone,                                                            // 47 velocity
    {kSetFloat, 10, REGION_FIELD(attenuation)},                       // 48 initialAttenuation
    kNone,                                                            // 49
    {kAddCoarseOffset, 0, REGION_FIELD(loopEnd)},                     // 50 endloopAddrsCoarseOffset
    {kSetInt, 0, REGION_FIELD(coarseTune)},                           // 51
    {kSetInt, 0, REGION_FIELD(fineTune)},                             // 52
    kNone,                                                            // 53 sampleID (zone walk)
    {kSampleModes, 0, 0},                                             // 54
    kNone,                                                            // 55
    {kSetInt, 0, REGION_FIELD(scaleTuning)},                          // 56
    {kExclusiveClass, 0, 0},                                          // 57
    {kRootKey, 0, 0},                                                 // 58 overridingRootKey
};

#undef REGION_FIELD
#undef ENVELOPE_FIELD

struct ClampClass
{
    float scale;
    bool bounded;
    float lower;
    float upper;
};

constexpr ClampClass kClampClasses[] = {
    {1.0f, false, 0.0f, 0.0f},          // 0
    {1.0f, true, -12000.0f, 12000.0f},  // 1
    {1.0f, true, 1500.0f, 13500.0f},    // 2
    {1.0f, true, 0.0f, 960.0f},         // 3
    {1.0f, true, -960.0f, 960.0f},      // 4
    {1.0f, true, -16000.0f, 4500.0f},   // 5
    {1.0f, true, -12000.0f, 5000.0f},   // 6
    {1.0f, true, -12000.0f, 8000.0f},   // 7
    {1.0f, true, -1200.0f, 1200.0f},    // 8
    {0.001f, true, -0.5f, 0.5f},        // 9
    {0.01f, true, 0.0f, 14.4f},         // 10
    {1.0f, true, 0.0f, 1000.0f},        // 11
    {1.0f, true, 0.0f, 1440.0f},        // 12
};

template <typename T>
T& fieldAt(SoundFontRegion* region, uint16_t offset)
{
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(region) + offset);
}

template <typename T>
const T& fieldAt(const SoundFontRegion* region, uint16_t offset)
{
    return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(region) + offset);
}

// The lower bound wins first, so a NaN stays NaN.
template <typename T>
T clampValue(T value, const ClampClass& clamp)
{
    if (!clamp.bounded)
        return value;
    if (static_cast<T>(clamp.lower) > value)
        return static_cast<T>(clamp.lower);
    if (value > static_cast<T>(clamp.upper))
        return static_cast<T>(clamp.upper);
    return value;
}

float timecentsToSeconds(float timecents)
{
    return timecents < -11950.0f ? 0.0f : std::pow(2.0f, timecents / 1200.0f);
}

SoundFontRegion presetGlobalDefaults()
{
    SoundFontRegion region;
    std::memset(&region, 0, sizeof region);
    region.keyHigh = 127;
    region.velocityHigh = 127;
    return region;
}

SoundFontRegion instrumentGlobalDefaults()
{
    SoundFontRegion region = presetGlobalDefaults();
    region.rootKey = -1;
    region.scaleTuning = 100;
    region.filterCutoff = 13500;
    for (SoundFontEnvelopeParams* envelope : {&region.volumeEnvelope, &region.modulationEnvelope})
    {
        envelope->delay = envelope->attack = envelope->hold = envelope->decay = envelope->release = -12000.0f;
    }
    region.modLfoDelay = -12000.0f;
    region.vibLfoDelay = -12000.0f;
    return region;
}

struct Window
{
    uint8_t keyLow = 0, keyHigh = 127, velocityLow = 0, velocityHigh = 127;

    void apply(const SoundFontGenerator& generator)
    {
        if (generator.number == kKeyRangeGenerator)
        {
            keyLow = generator.amount & 0xFF;
            keyHigh = generator.amount >> 8;
        }
        else if (generator.number == kVelRangeGenerator)
        {
            velocityLow = generator.amount & 0xFF;
            velocityHigh = generator.amount >> 8;
        }
    }
    bool overlaps(const Window& other) const
    {
        return keyHigh >= other.keyLow && keyLow <= other.keyHigh && velocityHigh >= other.velocityLow &&
               velocityLow <= other.velocityHigh;
    }
};

Window windowOf(const SoundFontRegion& region)
{
    return Window{region.keyLow, region.keyHigh, region.velocityLow, region.velocityHigh};
}

// Index ranges of one level of the hydra (presets or instruments), checked
// against the arrays they point into.
struct ZoneLevel
{
    const SoundFontBag* bags;
    uint32_t bagCount;
    const SoundFontGenerator* generators;
    uint32_t generatorCount;

    // Zones of a header: [first, last) from its bag index and the next one's.
    // Zone z's generators end at bag z + 1, so z must be below bagCount - 1.
    bool zoneRange(uint16_t first, uint16_t next, uint32_t& begin, uint32_t& end) const
    {
        if (first > next || bagCount == 0 || next > bagCount - 1)
            return false;
        begin = first;
        end = next;
        return true;
    }
    bool generatorRange(uint32_t zone, uint32_t& begin, uint32_t& end) const
    {
        begin = bags[zone].generatorIndex;
        end = bags[zone + 1].generatorIndex;
        return begin <= end && end <= generatorCount;
    }
};

struct Builder
{
    const SoundFontHydra& hydra;
    uint32_t sampleCount;
    ZoneLevel presetLevel{hydra.pbag.records, hydra.pbag.count, hydra.pgen.records, hydra.pgen.count};
    ZoneLevel instrumentLevel{hydra.ibag.records, hydra.ibag.count, hydra.igen.records, hydra.igen.count};

    uint32_t realInstruments() const { return hydra.inst.count > 0 ? hydra.inst.count - 1 : 0; }
    uint32_t realSamples() const { return hydra.shdr.count > 0 ? hydra.shdr.count - 1 : 0; }

    bool instrumentZones(uint32_t instrument, uint32_t& begin, uint32_t& end) const
    {
        return instrumentLevel.zoneRange(hydra.inst.records[instrument].bagIndex,
                                         hydra.inst.records[instrument + 1].bagIndex, begin, end);
    }

    uint64_t countInstrumentRegions(uint32_t instrument, const Window& presetWindow) const
    {
        uint64_t count = 0;
        uint32_t zoneBegin, zoneEnd;
        if (!instrumentZones(instrument, zoneBegin, zoneEnd))
            return 0;
        for (uint32_t zone = zoneBegin; zone < zoneEnd; ++zone)
        {
            uint32_t begin, end;
            if (!instrumentLevel.generatorRange(zone, begin, end))
                continue;
            Window window;
            for (uint32_t g = begin; g < end; ++g)
            {
                const SoundFontGenerator& generator = hydra.igen.records[g];
                window.apply(generator);
                if (generator.number == kSampleId && generator.amount < realSamples() && window.overlaps(presetWindow))
                    ++count;
            }
        }
        return count;
    }

    uint64_t countPresetRegions(uint32_t preset) const
    {
        uint64_t count = 0;
        uint32_t zoneBegin, zoneEnd;
        if (!presetLevel.zoneRange(hydra.phdr.records[preset].bagIndex, hydra.phdr.records[preset + 1].bagIndex,
                                   zoneBegin, zoneEnd))
            return 0;
        for (uint32_t zone = zoneBegin; zone < zoneEnd; ++zone)
        {
            uint32_t begin, end;
            if (!presetLevel.generatorRange(zone, begin, end))
                continue;
            Window window;
            for (uint32_t g = begin; g < end; ++g)
            {
                const SoundFontGenerator& generator = hydra.pgen.records[g];
                window.apply(generator);
                if (generator.number == kInstrument && generator.amount < realInstruments())
                    count += countInstrumentRegions(generator.amount, window);
            }
        }
        return count;
    }

    void applySampleHeader(SoundFontRegion& region, const SoundFontSampleHeader& sample) const
    {
        region.sampleOffset += sample.start;
        region.loopStart += sample.loopStart;
        uint32_t loopEnd = region.loopEnd + sample.loopEnd - (sample.loopEnd != 0 ? 1u : 0u);
        region.loopEnd = std::min(loopEnd, sampleCount);
        if (region.rootKey == -1)
            region.rootKey = sample.originalKey;
        region.fineTune += sample.pitchCorrection;
        region.sampleRate = sample.sampleRate;
        uint32_t end = region.sampleEnd + sample.end;
        region.sampleEnd = (end != 0 && end < sampleCount) ? end + 1 : sampleCount;
    }

    // Builds the regions of one instrument under the preset zone `zone`.
    void walkInstrument(uint32_t instrument, const SoundFontRegion& zone, SoundFontPreset& preset,
                        int32_t capacity) const
    {
        uint32_t zoneBegin, zoneEnd;
        if (!instrumentZones(instrument, zoneBegin, zoneEnd))
            return;
        SoundFontRegion global = instrumentGlobalDefaults();
        for (uint32_t z = zoneBegin; z < zoneEnd; ++z)
        {
            uint32_t begin, end;
            if (!instrumentLevel.generatorRange(z, begin, end))
                continue;
            SoundFontRegion region = global;
            bool hasSample = false;
            for (uint32_t g = begin; g < end; ++g)
            {
                const SoundFontGenerator& generator = hydra.igen.records[g];
                if (generator.number != kSampleId)
                {
                    SoundFontSynth::applyGenerator(&region, generator.number, &generator.amount, nullptr);
                    continue;
                }
                hasSample = true;
                if (generator.amount >= realSamples() || !windowOf(region).overlaps(windowOf(zone)))
                    continue;
                region.keyLow = std::max(region.keyLow, zone.keyLow);
                region.keyHigh = std::min(region.keyHigh, zone.keyHigh);
                region.velocityLow = std::max(region.velocityLow, zone.velocityLow);
                region.velocityHigh = std::min(region.velocityHigh, zone.velocityHigh);
                SoundFontSynth::applyGenerator(&region, 0, nullptr, &zone);
                SoundFontSynth::envelopeToSeconds(&region.volumeEnvelope, true);
                SoundFontSynth::envelopeToSeconds(&region.modulationEnvelope, false);
                region.modLfoDelay = timecentsToSeconds(region.modLfoDelay);
                region.vibLfoDelay = timecentsToSeconds(region.vibLfoDelay);
                applySampleHeader(region, hydra.shdr.records[generator.amount]);
                // Global zones with key or velocity ranges can make building
                // find more regions than counting did: never store past the end.
                if (preset.regionCount < capacity)
                    preset.regions[preset.regionCount++] = region;
            }
            if (z == zoneBegin && !hasSample)
                global = region;
        }
    }

    void buildPresetRegions(uint32_t presetRecord, SoundFontPreset& preset, int32_t capacity) const
    {
        uint32_t zoneBegin, zoneEnd;
        if (!presetLevel.zoneRange(hydra.phdr.records[presetRecord].bagIndex,
                                   hydra.phdr.records[presetRecord + 1].bagIndex, zoneBegin, zoneEnd))
            return;
        SoundFontRegion global = presetGlobalDefaults();
        for (uint32_t z = zoneBegin; z < zoneEnd; ++z)
        {
            uint32_t begin, end;
            if (!presetLevel.generatorRange(z, begin, end))
                continue;
            SoundFontRegion zone = global;
            bool hasInstrument = false;
            for (uint32_t g = begin; g < end; ++g)
            {
                const SoundFontGenerator& generator = hydra.pgen.records[g];
                if (generator.number == kInstrument)
                {
                    if (generator.amount < realInstruments())
                    {
                        walkInstrument(generator.amount, zone, preset, capacity);
                        hasInstrument = true;
                    }
                    continue;
                }
                SoundFontSynth::applyGenerator(&zone, generator.number, &generator.amount, nullptr);
            }
            if (z == zoneBegin && !hasInstrument)
                global = zone;
        }
    }
};

void freePresets(SoundFontSynth* synth)
{
    for (int32_t i = 0; i < synth->presetCount; ++i)
        std::free(synth->presets[i].regions);
    std::free(synth->presets);
    synth->presets = nullptr;
    synth->presetCount = 0;
}

} // namespace

void SoundFontSynth::applyGenerator(SoundFontRegion* region, uint16_t generator, const uint16_t* amount,
                                    const SoundFontRegion* source)
{
    if (amount == nullptr)
    {
        // Combine the preset zone `source` into the instrument zone `region`.
        for (const GeneratorEntry& entry : kGenerators)
        {
            const ClampClass& clamp = kClampClasses[entry.clampClass];
            switch (entry.operation)
            {
            case kSetFloat:
            {
                float& field = fieldAt<float>(region, entry.offset);
                field = clampValue((fieldAt<float>(source, entry.offset) + field) * clamp.scale, clamp);
                break;
            }
            case kSetInt:
            {
                int32_t& field = fieldAt<int32_t>(region, entry.offset);
                field = clampValue(fieldAt<int32_t>(source, entry.offset) + field, clamp);
                break;
            }
            case kAddOffset:
                fieldAt<uint32_t>(region, entry.offset) += fieldAt<uint32_t>(source, entry.offset);
                break;
            default:
                break; // windows are intersected elsewhere; the rest is instrument-level only
            }
        }
        return;
    }

    if (generator >= kGeneratorCount)
        return;
    const GeneratorEntry& entry = kGenerators[generator];
    const uint16_t raw = *amount;
    const auto value = static_cast<int16_t>(raw);
    switch (entry.operation)
    {
    case kSetFloat:
        fieldAt<float>(region, entry.offset) = static_cast<float>(value);
        break;
    case kSetInt:
        fieldAt<int32_t>(region, entry.offset) = value;
        break;
    case kAddOffset:
        fieldAt<uint32_t>(region, entry.offset) += static_cast<uint32_t>(int32_t(value));
        break;
    case kAddCoarseOffset:
        fieldAt<uint32_t>(region, entry.offset) += static_cast<uint32_t>(int32_t(value) * 32768);
        break;
    case kKeyRange:
        region->keyLow = raw & 0xFF;
        region->keyHigh = raw >> 8;
        break;
    case kVelocityRange:
        region->velocityLow = raw & 0xFF;
        region->velocityHigh = raw >> 8;
        break;
    case kSampleModes:
        region->loopMode = (raw & 3) == 1   ? SoundFontLoopMode::Continuous
                           : (raw & 3) == 3 ? SoundFontLoopMode::UntilRelease
                                            : SoundFontLoopMode::NoLoop;
        break;
    case kExclusiveClass:
        region->exclusiveClass = raw;
        break;
    case kRootKey:
        region->rootKey = value;
        break;
    default:
        break;
    }
}

void SoundFontSynth::envelopeToSeconds(SoundFontEnvelopeParams* params, bool isVolume)
{
    params->delay = timecentsToSeconds(params->delay);
    params->attack = timecentsToSeconds(params->attack);
    params->release = timecentsToSeconds(params->release);
    if (params->keyToHold == 0.0f)
        params->hold = timecentsToSeconds(params->hold);
    if (params->keyToDecay == 0.0f)
        params->decay = timecentsToSeconds(params->decay);
    if (params->sustain < 0.0f)
    {
        params->sustain = 0.0f;
    }
    else if (isVolume)
    {
        params->sustain = decibelsToGain(-params->sustain / 10.0f);
    }
    else
    {
        params->sustain = 1.0f - params->sustain / 1000.0f;
    }
}

int SoundFontSynth::buildPresets(SoundFontSynth* synth, const SoundFontHydra& hydra, uint32_t sampleCount)
{
    if (hydra.phdr.count == 0)
        return 0; // not even the terminal record
    const uint32_t count = hydra.phdr.count - 1;
    auto* presets = static_cast<SoundFontPreset*>(std::calloc(std::max<uint32_t>(count, 1), sizeof(SoundFontPreset)));
    auto* order = static_cast<uint32_t*>(std::malloc(std::max<uint32_t>(count, 1) * sizeof(uint32_t)));
    if (presets == nullptr || order == nullptr)
    {
        std::free(presets);
        std::free(order);
        return 0;
    }
    synth->presets = presets;
    synth->presetCount = static_cast<int32_t>(count);

    // Sorted by bank, then preset number, then file order.
    const SoundFontPresetHeader* headers = hydra.phdr.records;
    for (uint32_t i = 0; i < count; ++i)
        order[i] = i;
    std::sort(order, order + count, [headers](uint32_t a, uint32_t b) {
        if (headers[a].bank != headers[b].bank)
            return headers[a].bank < headers[b].bank;
        if (headers[a].presetNumber != headers[b].presetNumber)
            return headers[a].presetNumber < headers[b].presetNumber;
        return a < b;
    });

    Builder builder{hydra, sampleCount};
    uint64_t totalRegions = 0;
    bool ok = true;
    for (uint32_t rank = 0; rank < count && ok; ++rank)
    {
        const uint32_t record = order[rank];
        SoundFontPreset& preset = presets[rank];
        std::memcpy(preset.name, headers[record].name, sizeof preset.name);
        preset.name[19] = '\0';
        preset.presetNumber = headers[record].presetNumber;
        preset.bank = headers[record].bank;

        const uint64_t regionCount = builder.countPresetRegions(record);
        totalRegions += regionCount;
        if (totalRegions > kMaxRegionsPerFile)
        {
            ok = false;
            break;
        }
        preset.regions = static_cast<SoundFontRegion*>(
            std::malloc(std::max<uint64_t>(regionCount, 1) * sizeof(SoundFontRegion)));
        if (preset.regions == nullptr)
        {
            ok = false;
            break;
        }
        builder.buildPresetRegions(record, preset, static_cast<int32_t>(regionCount));
    }
    std::free(order);
    if (!ok)
    {
        freePresets(synth);
        return 0;
    }
    return 1;
}
