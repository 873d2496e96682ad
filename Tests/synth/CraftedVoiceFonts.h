#pragma once

// Fonts shaped the way a broken or hostile download could be, to see that a
// note stays bounded in its voices and its cost. Shared by the synthesizer
// tests and the synthesizer benchmark, which build them in memory.

#include "SoundFontBuilder.h"

namespace sftest
{

// One preset (bank 0, number 0) with `presetLayers` zones that all name its
// one instrument, whose `instrumentLayers` zones all play the same looped
// sample over every key and velocity: presetLayers x instrumentLayers
// regions sound on each key, from a file of a few kilobytes (256 x 256 gives
// 65536 regions in about 10 KB).
SoundFontSpec layeredFont(int presetLayers, int instrumentLayers);

} // namespace sftest
