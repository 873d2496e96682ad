#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "synth/SoundFontSynth.h"

// Test signals and fixtures shared by the training tests.

// A quiet, deterministic noise floor, as a real input always has one (exact
// digital silence is not what an audio interface delivers).
inline std::vector<float> noiseFloor(float seconds, float sampleRate, std::uint32_t seed = 1) {
    std::vector<float> out(static_cast<std::size_t>(seconds * sampleRate));
    for (float& s : out) {
        seed = seed * 1664525u + 1013904223u;
        s = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 2e-4f;
    }
    return out;
}

// A plucked-string-like tone: eight decaying harmonics of the MIDI note over
// the noise floor.
inline std::vector<float> pluck(int midiNote, float seconds, float sampleRate) {
    std::vector<float> out = noiseFloor(seconds, sampleRate, static_cast<std::uint32_t>(midiNote));
    const double f0 = 440.0 * std::pow(2.0, (midiNote - 69) / 12.0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        double v = 0.0;
        for (int k = 1; k <= 8 && k * f0 < sampleRate / 2; ++k)
            v += std::sin(2.0 * M_PI * k * f0 * t) * 0.3 / k;
        out[i] += static_cast<float>(v * std::exp(-2.0 * t));
    }
    return out;
}

// The General MIDI SoundFont installed with the build dependencies.
inline constexpr const char* kGeneralMidiSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

struct SynthCloser {
    void operator()(SoundFontSynth* synth) const { SoundFontSynth::close(synth); }
};
using SynthHandle = std::unique_ptr<SoundFontSynth, SynthCloser>;

// Loads a SoundFont file set to interleaved stereo at the rate; null when it
// cannot be read.
inline SynthHandle loadSynth(const char* path, int sampleRate) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return nullptr;
    SoundFontStream stream{file, readFileStream, skipFileStream};
    SynthHandle synth(SoundFontSynth::load(&stream));
    std::fclose(file);
    if (synth)
        SoundFontSynth::setOutput(synth.get(), SoundFontOutputMode::InterleavedStereo, sampleRate, 0.0f);
    return synth;
}

// Voices of a key that sound and are not yet released.
inline int unreleasedVoices(const SoundFontSynth* synth, int key) {
    int count = 0;
    for (int i = 0; i < synth->voiceCount; ++i) {
        const SoundFontVoice& v = synth->voices[i];
        if (v.presetIndex >= 0 && v.key == key &&
            v.volumeEnvelope.segment != SoundFontEnvelopeSegment::Release &&
            v.volumeEnvelope.segment != SoundFontEnvelopeSegment::Done)
            ++count;
    }
    return count;
}
