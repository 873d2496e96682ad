#include "CraftedVoiceFonts.h"

#include <cmath>

namespace sftest
{

SoundFontSpec layeredFont(int presetLayers, int instrumentLayers)
{
    // A looped sine, so that every voice sounds for as long as it is held.
    constexpr size_t kSampleLength = 2000;
    std::vector<int16_t> data(kSampleLength);
    for (size_t i = 0; i < kSampleLength; ++i)
        data[i] = static_cast<int16_t>(12000.0 * std::sin(2.0 * M_PI * 20.0 * double(i) / kSampleLength));
    SoundFontSpec spec = simpleFont(std::move(data), {gen(kSampleModes, 1)});
    spec.instruments[0].zones.assign(size_t(instrumentLayers), spec.instruments[0].zones[0]);
    spec.presets[0].zones.assign(size_t(presetLayers), spec.presets[0].zones[0]);
    return spec;
}

} // namespace sftest
