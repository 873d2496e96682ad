#include "synth/SoundFontFile.h"
#include "core/RegularFile.h"
#include "synth/SoundFontMemoryStream.h"
#include "synth/SoundFontSynth.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

int32_t readFileStream(void* data, void* destination, uint32_t byteCount)
{
    // The result is a signed 32-bit count, so one call reads at most INT32_MAX.
    size_t wanted = std::min<size_t>(byteCount, INT32_MAX);
    return static_cast<int32_t>(std::fread(destination, 1, wanted, static_cast<FILE*>(data)));
}

int32_t skipFileStream(void* data, uint32_t byteCount)
{
    return std::fseek(static_cast<FILE*>(data), static_cast<long>(byteCount), SEEK_CUR) == 0 ? 1 : 0;
}

SoundFontSynth* loadSoundFontFile(const char* path)
{
    // Anything but a regular file in the SoundFont's place (a FIFO would hold
    // the open until a writer came) counts as a file that cannot be loaded.
    const RegularFile opened = openRegularFile(path);
    if (opened.outcome != FileOpenOutcome::Opened)
        return nullptr;
    FILE* file = opened.file;
    SoundFontStream stream;
    stream.data = file;
    stream.read = readFileStream;
    stream.skip = skipFileStream;
    SoundFontSynth* synth = SoundFontSynth::load(&stream);
    std::fclose(file);
    return synth;
}

int32_t readMemoryStream(void* data, void* destination, uint32_t byteCount)
{
    auto* memory = static_cast<SoundFontMemoryStream*>(data);
    size_t left = memory->position < memory->size ? memory->size - memory->position : 0;
    size_t count = std::min<size_t>({byteCount, left, size_t(INT32_MAX)});
    if (count > 0)
        std::memcpy(destination, memory->bytes + memory->position, count);
    memory->position += count;
    return static_cast<int32_t>(count);
}

int32_t skipMemoryStream(void* data, uint32_t byteCount)
{
    auto* memory = static_cast<SoundFontMemoryStream*>(data);
    size_t left = memory->position < memory->size ? memory->size - memory->position : 0;
    if (byteCount > left)
    {
        memory->position = memory->size;
        return 0;
    }
    memory->position += byteCount;
    return 1;
}

SoundFontStream makeMemoryStream(SoundFontMemoryStream* memory)
{
    SoundFontStream stream;
    stream.data = memory;
    stream.read = readMemoryStream;
    stream.skip = skipMemoryStream;
    return stream;
}
