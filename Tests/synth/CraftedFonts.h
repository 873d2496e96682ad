#pragma once

// SoundFont files shaped the way a broken or hostile download can be: each
// once froze loading, overflowed a sum or broke the output. Small enough for
// a test or a fuzzer seed, and scalable to the size that showed the fault.
// Shared by the synthesizer tests and the fuzzer's seed writer.

#include "SoundFontBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sftest
{

// Preset 0 and instrument 0 each have `zones` zones whose bags point back and
// forth (0, n, 0, n, ...) over the same n = `generators` generators: at
// preset level n times instrument 0, at instrument level n times sampleID
// `sample` (0 exists and plays on every key; 1 does not exist). Only the
// first zone of each is well-formed.
std::vector<uint8_t> backAndForthBags(uint16_t generators, uint16_t zones, uint16_t sample);

// One preset zone naming instrument 0 `repeats` times, whose one zone names
// sampleID `sample` `repeats` times (0 exists, 1 does not).
std::vector<uint8_t> repeatedLinks(uint16_t repeats, uint16_t sample);

// The largest tunings and address offsets at both levels, the coarse offsets
// repeated, over a sample with the largest pitch correction, which the
// instrument zone names `repeats` times.
std::vector<uint8_t> overflowingSums(uint16_t repeats);

// The fastest LFOs a file can ask for (4500 cents, about 110 Hz), routed as
// strongly as the generators allow to filter and volume, and to pitch as far
// as keeps the looping voice sounding.
std::vector<uint8_t> fastestLfo();

// One preset (bank 0, number 0) with `presetLayers` zones that all name its
// one instrument, whose `instrumentLayers` zones all play the same looped
// sample over every key and velocity: presetLayers x instrumentLayers
// regions sound on each key, from a file of a few kilobytes (256 x 256 gives
// 65536 regions in about 10 KB).
SoundFontSpec layeredFont(int presetLayers, int instrumentLayers);

struct CraftedFont
{
    std::string name;
    std::vector<uint8_t> bytes;
};

// Every shape above: small ones for the
// fuzzer's seeds, or each at the size at which it showed its fault.
std::vector<CraftedFont> craftedFonts(bool fullSize);

} // namespace sftest
