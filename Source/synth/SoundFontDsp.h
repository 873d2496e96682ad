#pragma once

// Small numeric helpers shared by note-on and rendering.

#include "synth/SoundFontSynth.h"

#include <climits>
#include <cmath>
#include <cstdint>

// Truncates towards zero like a C cast, but saturates instead of invoking
// undefined behaviour: values out of range clamp, NaN gives 0. Times and
// counts come from the file and the caller, so they can be anything.
inline int32_t truncateToInt(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Low-pass cutoff in absolute cents to cycles per output sample; above
// 13500 cents the filter is off (1.0).
inline float cutoffToCycles(float cents, float outSampleRate)
{
    return cents > 13500.0f ? 1.0f : std::pow(2.0f, cents / 1200.0f) * 8.176f / outSampleRate;
}

// Sets filterActive and, when active, the biquad coefficients from the cutoff
// `cycles` (cycles per sample) and the voice's filterInvQ.
inline void setFilterCutoff(SoundFontVoice* voice, float cycles)
{
    voice->filterActive = cycles < 0.499f;
    if (!voice->filterActive)
        return;
    const double t = std::tan(M_PI * double(cycles));
    const double n = 1.0 / (t * voice->filterInvQ + 1.0 + t * t);
    voice->filterB0 = t * t * n;
    voice->filterB1 = 2.0 * voice->filterB0;
    voice->filterA1 = 2.0 * (t * t - 1.0) * n;
    voice->filterA2 = (1.0 - t * voice->filterInvQ + t * t) * n;
}

// Gain in decibels to an amplitude factor; -100 dB or less is silence.
inline float decibelsToGain(float decibels)
{
    return decibels > -100.0f ? std::pow(10.0f, decibels * 0.05f) : 0.0f;
}
