#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TestSignals.h"
#include "core/AppSettings.h"
#include "synth/SoundFontSynth.h"

// Session settings and SoundFont fixtures shared by the training tests.

inline TrainingSettings sessionSettings(const char* first, const char* last,
                                        TrainingMode mode = TrainingMode::Fretboard,
                                        bool playReferenceNote = false) {
    TrainingSettings settings;
    settings.mode = mode;
    settings.playReferenceNote = playReferenceNote;
    settings.rangeStart = first;
    settings.rangeEnd = last;
    return settings;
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
