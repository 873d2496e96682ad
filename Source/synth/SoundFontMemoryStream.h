#pragma once

// A SoundFontStream over bytes already in memory (tests, the fuzzer, tools).

#include "synth/SoundFontSynth.h"

#include <cstddef>
#include <cstdint>

struct SoundFontMemoryStream
{
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t position = 0;
};

int32_t readMemoryStream(void* data, void* destination, uint32_t byteCount);
int32_t skipMemoryStream(void* data, uint32_t byteCount);

// A stream reading `memory` from its current position; `memory` must outlive it.
SoundFontStream makeMemoryStream(SoundFontMemoryStream* memory);
