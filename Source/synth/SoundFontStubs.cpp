/*
 * Gives each synthesizer operation a body that does no work: load always yields null, so
 * loadSoundFontFile returns null, preset lookup reports no match, noteOn reports success, and
 * close frees the handle.
 */
#include "synth/SoundFontSynth.h"

// Placeholder bodies so that callers link while the synthesizer is written.
SoundFontSynth* SoundFontSynth::load(SoundFontStream*) { return nullptr; }
int32_t SoundFontSynth::findPresetIndex(const SoundFontSynth*, uint16_t, uint16_t) { return -1; }
void SoundFontSynth::setOutput(SoundFontSynth*, SoundFontOutputMode, int32_t, float) {}
int SoundFontSynth::noteOn(SoundFontSynth*, int32_t, int32_t, float) { return 1; }
void SoundFontSynth::noteOff(SoundFontSynth*, int32_t, int32_t) {}
void SoundFontSynth::renderFloat(SoundFontSynth*, float*, int32_t) {}
void SoundFontSynth::close(SoundFontSynth* synth) { delete synth; }
