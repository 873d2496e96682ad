#pragma once

// Loading a SoundFont straight from a file path (tools, tests).

#include "synth/SoundFontSynth.h"

// Opens `path`, loads it through the file stream and closes the file again;
// null when the file cannot be opened or loaded.
SoundFontSynth* loadSoundFontFile(const char* path);
