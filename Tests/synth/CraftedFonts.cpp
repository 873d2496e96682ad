/*
 * Builds the crafted fonts, each starting from simpleFont over one looped 1000-frame sine and
 * multiplying zones, generators or links. Some shapes are changed in the spec before
 * buildSoundFont. backAndForthBags instead replaces the pdta bag and generator chunks in the tree
 * from soundFontTree before serializing it. craftedFonts chooses each shape's size from one flag.
 */
#include "CraftedFonts.h"

#include <cmath>
#include <utility>

namespace sftest
{
namespace
{

constexpr int kLargest = 32767;
constexpr int kSmallest = -32768;

// Ten whole periods over 1000 frames, so looping over the full length has no jump.
std::vector<int16_t> loopedSine()
{
    constexpr size_t kLength = 1000;
    std::vector<int16_t> data(kLength);
    for (size_t i = 0; i < kLength; ++i)
        data[i] = static_cast<int16_t>(16000.0 * std::sin(2.0 * M_PI * 10.0 * double(i) / kLength));
    return data;
}

// Bag generator indices 0, n, 0, n, ... for `zones` zones and the terminal.
std::vector<uint16_t> backAndForth(uint16_t generators, uint16_t zones)
{
    // Produces zones + 1 entries, the last standing for the terminal bag. backAndForth(8, 3) gives
    // 0, 8, 0, 8: zone 0 spans generators 0 to 7, and zone 1 runs backward from 8 to 0.
    std::vector<uint16_t> indices;
    for (uint32_t z = 0; z <= zones; ++z)
        indices.push_back(z % 2 == 0 ? 0 : generators);
    return indices;
}

void replaceChunk(RiffChunk& tree, const std::string& id, RiffChunk chunk) { *tree.find(id) = std::move(chunk); }

} // namespace

std::vector<uint8_t> backAndForthBags(uint16_t generators, uint16_t zones, uint16_t sample)
{
    SoundFontSpec spec = simpleFont(loopedSine(), {gen(kSampleModes, 1)});
    // Empty zones give the headers their bag ranges; the records come next.
    spec.presets[0].zones.assign(zones, Zone{});
    spec.instruments[0].zones.assign(zones, Zone{});
    RiffChunk tree = soundFontTree(spec);
    // Each level's generator list holds `generators` copies of one link plus a terminal record, so
    // every forward range 0..n names that same link n times.
    std::vector<Generator> presetGenerators(generators, instrumentGen(0));
    std::vector<Generator> instrumentGenerators(generators, sampleIdGen(sample));
    presetGenerators.push_back(Generator{0, 0}); // terminal records
    instrumentGenerators.push_back(Generator{0, 0});
    replaceChunk(tree, "pbag", bagChunk("pbag", backAndForth(generators, zones)));
    replaceChunk(tree, "ibag", bagChunk("ibag", backAndForth(generators, zones)));
    replaceChunk(tree, "pgen", generatorChunk("pgen", presetGenerators));
    replaceChunk(tree, "igen", generatorChunk("igen", instrumentGenerators));
    return serialize(tree);
}

// assign replaces the link that simpleFont put in each zone with `repeats` copies; with sample 1,
// every copy names a sample the font doesn't have.
std::vector<uint8_t> repeatedLinks(uint16_t repeats, uint16_t sample)
{
    SoundFontSpec spec = simpleFont(loopedSine());
    spec.presets[0].zones[0].generators.assign(repeats, instrumentGen(0));
    spec.instruments[0].zones[0].generators.assign(repeats, sampleIdGen(sample));
    return buildSoundFont(spec);
}

std::vector<uint8_t> overflowingSums(uint16_t repeats)
{
    // The same tuning and coarse-offset list goes into the preset zone and the instrument zone.
    // Only the instrument adds the most negative start offset. Its zone then names sample 0
    // `repeats` times: simpleFont's one link plus repeats - 1 more.
    std::vector<Generator> common = {gen(kCoarseTune, kLargest), gen(kFineTune, kLargest),
                                     gen(kScaleTuning, kLargest)};
    // Coarse offsets of 32767 x 32768 each: five of them pass 2^32.
    for (uint16_t number : {kStartCoarseOffset, kEndCoarseOffset, kStartLoopCoarseOffset, kEndLoopCoarseOffset})
        common.insert(common.end(), 5, gen(number, kLargest));
    std::vector<Generator> instrument = common;
    instrument.push_back(gen(kStartOffset, kSmallest));
    SoundFontSpec spec = simpleFont(loopedSine(), instrument, common);
    spec.samples[0].correction = 127;
    spec.instruments[0].zones[0].generators.insert(spec.instruments[0].zones[0].generators.end(),
                                                   size_t(repeats) - 1, sampleIdGen(0));
    return buildSoundFont(spec);
}

SoundFontSpec layeredFont(int presetLayers, int instrumentLayers)
{
    // A looped sample, so that every voice sounds for as long as it is held.
    SoundFontSpec spec = simpleFont(loopedSine(), {gen(kSampleModes, 1)});
    // assign copies the one zone with its link, so every instrument layer plays sample 0 and every
    // preset layer names instrument 0, over the full key and velocity range.
    spec.instruments[0].zones.assign(size_t(instrumentLayers), spec.instruments[0].zones[0]);
    spec.presets[0].zones.assign(size_t(presetLayers), spec.presets[0].zones[0]);
    return spec;
}

std::vector<uint8_t> fastestLfo()
{
    return buildSoundFont(simpleFont(loopedSine(), {gen(kFreqModLfo, 4500), gen(kFreqVibLfo, 4500),
                                                    gen(kModLfoToVolume, 960), gen(kModLfoToFilterCutoff, 12000),
                                                    gen(kVibLfoToPitch, 100), gen(kSampleModes, 1)}));
}

std::vector<CraftedFont> craftedFonts(bool fullSize)
{
    // Full sizes: 24 KB of back-and-forth bags, 525 KB of repeated links,
    // fine tunes summed as often as 16-bit generator indices allow, 65536
    // regions on every key.
    const int layers = fullSize ? 256 : 16;
    // 16 x 16 gives 256 regions per key for the seeds, and 256 x 256 gives 65536 at full size.
    return {
        {"back-and-forth-bags", fullSize ? backAndForthBags(1000, 2000, 1) : backAndForthBags(8, 8, 0)},
        {"repeated-links", fullSize ? repeatedLinks(65535, 1) : repeatedLinks(4, 0)},
        {"overflowing-sums", overflowingSums(fullSize ? 65500 : 4)},
        {"layered-regions", buildSoundFont(layeredFont(layers, layers))},
        {"fastest-lfo", fastestLfo()},
    };
}

} // namespace sftest
