// libFuzzer target: the input bytes are a SoundFont file. Whatever loads is
// played: a few notes on a few presets, rendered in every output mode at
// several rates, released, rendered again and closed. The sanitizers turn
// any read or write outside an array, any undefined behaviour and any leak
// into a crash report, and a rendered sample that is not finite aborts, so
// that it is a finding too, with its input saved.

#include "synth/SoundFontMemoryStream.h"
#include "synth/SoundFontSynth.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace
{

// Room for the largest render below in the stereo modes.
constexpr int32_t kMaxFrames = 300;
float gBuffer[2 * kMaxFrames];

struct Step
{
    SoundFontOutputMode mode;
    int32_t sampleRate;
    float gainDb;
    int32_t frames; // a multiple of the 64-frame block and odd counts too
};

constexpr Step kSteps[] = {
    {SoundFontOutputMode::InterleavedStereo, 44100, 0.0f, 128},
    {SoundFontOutputMode::SplitStereo, 48000, -6.0f, 97},
    {SoundFontOutputMode::Mono, 8000, 6.0f, 300},
    {SoundFontOutputMode::InterleavedStereo, 192000, 0.0f, 1},
    {SoundFontOutputMode::SplitStereo, 0, -200.0f, 64}, // rate 0 means 44100
};

struct Note
{
    int32_t key;
    float velocity;
};

constexpr Note kNotes[] = {{60, 1.0f}, {40, 0.3f}, {127, 0.01f}, {0, 0.8f}};

void setOutput(SoundFontSynth* synth, const Step& step)
{
    SoundFontSynth::setOutput(synth, step.mode, step.sampleRate, step.gainDb);
}

void render(SoundFontSynth* synth, const Step& step)
{
    setOutput(synth, step);
    SoundFontSynth::renderFloat(synth, gBuffer, step.frames);
    const int32_t floats = step.mode == SoundFontOutputMode::Mono ? step.frames : 2 * step.frames;
    for (int32_t i = 0; i < floats; ++i)
    {
        if (!std::isfinite(gBuffer[i]))
        {
            std::fprintf(stderr, "rendered sample %d of %d at %d Hz is %g\n", int(i), int(floats),
                         int(step.sampleRate), double(gBuffer[i]));
            std::abort();
        }
    }
}

// The first, the middle and the last preset, and the one a program asks for
// by number (bank 0 preset 0), which may be any of them or none.
int32_t choosePresets(const SoundFontSynth* synth, int32_t (&chosen)[4])
{
    int32_t count = 0;
    const int32_t n = synth->presetCount;
    for (int32_t index : {0, n / 2, n - 1, SoundFontSynth::findPresetIndex(synth, 0, 0)})
    {
        if (index >= 0 && index < n && std::find(chosen, chosen + count, index) == chosen + count)
            chosen[count++] = index;
    }
    return count;
}

void play(SoundFontSynth* synth, const uint8_t* data, size_t size)
{
    int32_t presets[4];
    const int32_t presetCount = choosePresets(synth, presets);
    // One byte of the input shifts the keys, so the fuzzer can reach key
    // and velocity windows of its own making.
    const int32_t shift = size > 0 ? data[size - 1] % 128 : 0;

    // The first notes start at the lowest rate, where a 64-frame block is
    // longest and modulators move furthest from one block to the next.
    setOutput(synth, kSteps[2]);
    for (int32_t p = 0; p < presetCount; ++p)
    {
        for (const Note& note : kNotes)
            SoundFontSynth::noteOn(synth, presets[p], (note.key + shift) % 128, note.velocity);
    }
    render(synth, kSteps[0]);
    render(synth, kSteps[1]);

    // Release half of the notes (and one that never sounded), restrike one.
    for (int32_t p = 0; p < presetCount; ++p)
    {
        SoundFontSynth::noteOff(synth, presets[p], (kNotes[0].key + shift) % 128);
        SoundFontSynth::noteOff(synth, presets[p], (kNotes[2].key + shift) % 128);
        SoundFontSynth::noteOff(synth, presets[p], 1000);
        SoundFontSynth::noteOn(synth, presets[p], (kNotes[1].key + shift) % 128, 0.0f); // acts as noteOff
        SoundFontSynth::noteOn(synth, presets[p], (kNotes[3].key + shift) % 128, 1.0f);
    }
    // Indices no preset has must do nothing.
    SoundFontSynth::noteOn(synth, -1, 60, 1.0f);
    SoundFontSynth::noteOn(synth, synth->presetCount, 60, 1.0f);
    SoundFontSynth::noteOff(synth, synth->presetCount, 60);

    for (size_t i = 2; i < std::size(kSteps); ++i)
        render(synth, kSteps[i]);
    render(synth, kSteps[0]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SoundFontMemoryStream memory{data, size, 0};
    SoundFontStream stream = makeMemoryStream(&memory);
    SoundFontSynth* synth = SoundFontSynth::load(&stream);
    if (synth == nullptr)
        return 0;
    play(synth, data, size);
    SoundFontSynth::close(synth);
    return 0;
}
