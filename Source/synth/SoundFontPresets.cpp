// Turning the preset records into sorted presets with flat regions: the
// generator table, the zone walks with their global zones, the combination
// of preset and instrument levels, clamping and unit conversion.
//
// Indices read from the file are checked before use. A bag range that is
// reversed, runs past its array or goes back over an earlier range gives a
// preset or instrument without zones; a zone whose generator range is broken
// is skipped; an instrument number or sampleID past its array is ignored (a
// zone with a bad sampleID is dropped). A zone's instrument or sampleID is its
// last generator. So every record is read once (instrument zones once, not
// once per preset zone using them), and the work grows with the file's size
// and the regions built, which are bounded.

#include "synth/SoundFontDsp.h"
#include "synth/SoundFontHydra.h"
#include "synth/SoundFontSynth.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace
{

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

// Sums of values from the file saturate at the 32-bit field's range instead
// of wrapping: a crafted zone can repeat or stack offsets far past it.
int32_t saturatingAdd(int32_t value, int64_t amount)
{
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t(value) + amount, INT32_MIN, INT32_MAX));
}

// A sample header's address moved by a zone's offsets (signed, kept in the
// unsigned field while zones are read), clamped to [low, high].
uint32_t offsetAddress(uint32_t address, uint32_t offsets, int64_t adjust, int64_t low, int64_t high)
{
    const int64_t moved = int64_t(address) + static_cast<int32_t>(offsets) + adjust;
    return static_cast<uint32_t>(std::clamp<int64_t>(moved, low, high));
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

// A range [begin, end) of records that one header (preset or instrument) or
// one bag owns; an unusable range is empty.
struct Range
{
    uint32_t begin = 0;
    uint32_t end = 0;
};

// The ranges of `count` headers or bags, whose record i owns the records from
// its index up to the next record's: [index(i), index(i + 1)). A range is
// usable when it is in order, ends within `limit` and starts no earlier than
// any index before it. One that goes back would walk records an earlier
// range already owns: bag indices going back and forth make the work grow
// with the square of the file, so such ranges are dropped. In a well-formed
// file every range is usable. Null when there is no memory.
template <typename IndexOf>
Range* usableRanges(uint32_t count, uint32_t limit, IndexOf indexOf)
{
    auto* ranges = static_cast<Range*>(std::malloc(std::max<uint32_t>(count, 1) * sizeof(Range)));
    if (ranges == nullptr)
        return nullptr;
    uint32_t highest = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t begin = indexOf(i);
        const uint32_t end = indexOf(i + 1);
        ranges[i] = (begin >= highest && begin <= end && end <= limit) ? Range{begin, end} : Range{};
        highest = std::max(highest, begin);
    }
    return ranges;
}

// Applies `each` to a zone's generators before its link (instrument or
// sampleID). The link is the zone's last generator: what follows it is
// ignored, so repeating it adds nothing. Returns the link, or null.
template <typename Each>
const SoundFontGenerator* walkZone(const SoundFontGenerator* generators, Range range, uint16_t link, Each each)
{
    for (uint32_t g = range.begin; g < range.end; ++g)
    {
        if (generators[g].number == link)
            return &generators[g];
        each(generators[g]);
    }
    return nullptr;
}

// An instrument zone that plays a sample, read once however many preset
// zones use its instrument.
struct SoundZone
{
    SoundFontRegion region; // the instrument level's values, not yet converted
    Window countingWindow;  // the zone's own ranges, without the global zone's
    uint16_t sample;
};

// One level of the hydra (presets or instruments): the zones each header
// owns and the generators each zone owns.
struct ZoneLevel
{
    Range* headerZones = nullptr;
    Range* zoneGenerators = nullptr;

    template <typename BagIndexOf>
    bool build(uint32_t headers, BagIndexOf bagIndexOf, const SoundFontBag* bags, uint32_t bagCount,
               uint32_t generatorCount)
    {
        // Zone z's generators end at bag z + 1: zones lie below bagCount - 1.
        const uint32_t zones = bagCount > 0 ? bagCount - 1 : 0;
        headerZones = usableRanges(headers, zones, bagIndexOf);
        zoneGenerators = usableRanges(zones, generatorCount, [bags](uint32_t z) { return bags[z].generatorIndex; });
        return headerZones != nullptr && zoneGenerators != nullptr;
    }
    ~ZoneLevel()
    {
        std::free(headerZones);
        std::free(zoneGenerators);
    }
};

// Every preset zone is combined with every sound zone of its instrument, so
// a few kilobytes of zones pointing at each other can ask for hours of work
// and gigabytes of regions. A file asking for more pairs than this is a
// crafted one; real General MIDI fonts have tens of thousands.
constexpr uint64_t kMaxZonePairsPerFile = 1u << 20;

struct Builder
{
    const SoundFontHydra& hydra;
    uint32_t sampleCount;
    ZoneLevel presetLevel;
    ZoneLevel instrumentLevel;
    SoundZone* soundZones = nullptr;
    Range* instrumentSoundZones = nullptr; // into soundZones, per instrument
    uint64_t pairs = 0;

    Builder(const SoundFontHydra& h, uint32_t samples) : hydra(h), sampleCount(samples) {}
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    ~Builder()
    {
        std::free(soundZones);
        std::free(instrumentSoundZones);
    }

    uint32_t realInstruments() const { return hydra.inst.count > 0 ? hydra.inst.count - 1 : 0; }
    uint32_t realSamples() const { return hydra.shdr.count > 0 ? hydra.shdr.count - 1 : 0; }

    // Checks the index ranges and reads every instrument's zones once.
    bool prepare()
    {
        const SoundFontPresetHeader* phdr = hydra.phdr.records;
        const SoundFontInstrumentHeader* inst = hydra.inst.records;
        if (!presetLevel.build(
                hydra.phdr.count - 1, [phdr](uint32_t i) { return phdr[i].bagIndex; }, hydra.pbag.records,
                hydra.pbag.count, hydra.pgen.count) ||
            !instrumentLevel.build(
                realInstruments(), [inst](uint32_t i) { return inst[i].bagIndex; }, hydra.ibag.records,
                hydra.ibag.count, hydra.igen.count))
            return false;
        // Usable zone ranges never overlap and bag indices are 16 bits.
        const uint32_t zones = std::min<uint32_t>(hydra.ibag.count, 65536);
        soundZones = static_cast<SoundZone*>(std::malloc(std::max<uint32_t>(zones, 1) * sizeof(SoundZone)));
        instrumentSoundZones =
            static_cast<Range*>(std::malloc(std::max<uint32_t>(realInstruments(), 1) * sizeof(Range)));
        if (soundZones == nullptr || instrumentSoundZones == nullptr)
            return false;
        uint32_t stored = 0;
        for (uint32_t i = 0; i < realInstruments(); ++i)
        {
            instrumentSoundZones[i].begin = stored;
            readInstrument(instrumentLevel.headerZones[i], stored);
            instrumentSoundZones[i].end = stored;
        }
        return true;
    }

    void readInstrument(Range zones, uint32_t& stored)
    {
        SoundFontRegion global = instrumentGlobalDefaults();
        for (uint32_t z = zones.begin; z < zones.end; ++z)
        {
            SoundFontRegion region = global;
            Window countingWindow;
            const SoundFontGenerator* sample =
                walkZone(hydra.igen.records, instrumentLevel.zoneGenerators[z], kSampleId,
                         [&](const SoundFontGenerator& generator) {
                             countingWindow.apply(generator);
                             SoundFontSynth::applyGenerator(&region, generator.number, &generator.amount, nullptr);
                         });
            if (sample != nullptr && sample->amount < realSamples())
                soundZones[stored++] = SoundZone{region, countingWindow, sample->amount};
            if (z == zones.begin && sample == nullptr)
                global = region;
        }
    }

    // The preset's regions as counting finds them: each zone's own window
    // against each sound zone's own window. False when the file asks for
    // too many pairs.
    bool countPresetRegions(uint32_t preset, uint64_t& count)
    {
        count = 0;
        const Range zones = presetLevel.headerZones[preset];
        for (uint32_t z = zones.begin; z < zones.end; ++z)
        {
            Window window;
            const SoundFontGenerator* instrument =
                walkZone(hydra.pgen.records, presetLevel.zoneGenerators[z], kInstrument,
                         [&](const SoundFontGenerator& generator) { window.apply(generator); });
            if (instrument == nullptr || instrument->amount >= realInstruments())
                continue;
            const Range sounds = instrumentSoundZones[instrument->amount];
            pairs += sounds.end - sounds.begin;
            if (pairs > kMaxZonePairsPerFile)
                return false;
            for (uint32_t s = sounds.begin; s < sounds.end; ++s)
                count += soundZones[s].countingWindow.overlaps(window) ? 1 : 0;
        }
        return true;
    }

    void applySampleHeader(SoundFontRegion& region, const SoundFontSampleHeader& sample) const
    {
        region.sampleOffset = offsetAddress(sample.start, region.sampleOffset, 0, 0, UINT32_MAX);
        region.loopStart = offsetAddress(sample.loopStart, region.loopStart, 0, 0, UINT32_MAX);
        region.loopEnd = offsetAddress(sample.loopEnd, region.loopEnd, sample.loopEnd != 0 ? -1 : 0, 0, sampleCount);
        if (region.rootKey == -1)
            region.rootKey = sample.originalKey;
        region.fineTune = saturatingAdd(region.fineTune, sample.pitchCorrection);
        region.sampleRate = sample.sampleRate;
        const uint32_t end = offsetAddress(sample.end, region.sampleEnd, 0, 0, UINT32_MAX);
        region.sampleEnd = (end != 0 && end < sampleCount) ? end + 1 : sampleCount;
    }

    // Adds the regions of one instrument under the preset zone `zone`.
    void addInstrumentRegions(uint32_t instrument, const SoundFontRegion& zone, SoundFontPreset& preset,
                              int32_t capacity) const
    {
        const Range sounds = instrumentSoundZones[instrument];
        for (uint32_t s = sounds.begin; s < sounds.end; ++s)
        {
            SoundFontRegion region = soundZones[s].region;
            if (!windowOf(region).overlaps(windowOf(zone)))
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
            applySampleHeader(region, hydra.shdr.records[soundZones[s].sample]);
            // Global zones with key or velocity ranges can make building
            // find more regions than counting did: never store past the end.
            if (preset.regionCount < capacity)
                preset.regions[preset.regionCount++] = region;
        }
    }

    void buildPresetRegions(uint32_t presetRecord, SoundFontPreset& preset, int32_t capacity) const
    {
        const Range zones = presetLevel.headerZones[presetRecord];
        SoundFontRegion global = presetGlobalDefaults();
        for (uint32_t z = zones.begin; z < zones.end; ++z)
        {
            SoundFontRegion zone = global;
            const SoundFontGenerator* instrument =
                walkZone(hydra.pgen.records, presetLevel.zoneGenerators[z], kInstrument,
                         [&](const SoundFontGenerator& generator) {
                             SoundFontSynth::applyGenerator(&zone, generator.number, &generator.amount, nullptr);
                         });
            const bool hasInstrument = instrument != nullptr && instrument->amount < realInstruments();
            if (hasInstrument)
                addInstrumentRegions(instrument->amount, zone, preset, capacity);
            if (z == zones.begin && !hasInstrument)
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
                field = clampValue(saturatingAdd(field, fieldAt<int32_t>(source, entry.offset)), clamp);
                break;
            }
            case kAddOffset:
            {
                int32_t& field = fieldAt<int32_t>(region, entry.offset);
                field = saturatingAdd(field, fieldAt<int32_t>(source, entry.offset));
                break;
            }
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
        fieldAt<int32_t>(region, entry.offset) = saturatingAdd(fieldAt<int32_t>(region, entry.offset), value);
        break;
    case kAddCoarseOffset:
        fieldAt<int32_t>(region, entry.offset) =
            saturatingAdd(fieldAt<int32_t>(region, entry.offset), int64_t(value) * 32768);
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

    Builder builder(hydra, sampleCount);
    bool ok = builder.prepare();
    for (uint32_t rank = 0; rank < count && ok; ++rank)
    {
        const uint32_t record = order[rank];
        SoundFontPreset& preset = presets[rank];
        std::memcpy(preset.name, headers[record].name, sizeof preset.name);
        preset.name[19] = '\0';
        preset.presetNumber = headers[record].presetNumber;
        preset.bank = headers[record].bank;

        uint64_t regionCount = 0;
        if (!builder.countPresetRegions(record, regionCount))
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
