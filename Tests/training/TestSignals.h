#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// Synthetic input signals for the detection and training tests.

// A quiet, deterministic noise floor of the given peak level, as a real input
// always has one (exact digital silence is not what an interface delivers).
inline std::vector<float> noiseFloor(float seconds, float sampleRate, std::uint32_t seed = 1,
                                     float level = 1e-4f) {
    std::vector<float> out(static_cast<std::size_t>(seconds * sampleRate));
    for (float& s : out) {
        seed = seed * 1664525u + 1013904223u;
        s = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 2.0f * level;
    }
    return out;
}

// A plucked-string-like tone: eight decaying harmonics of the MIDI note
// (those below Nyquist), peak about `gain`, over the noise floor.
inline std::vector<float> pluck(int midiNote, float seconds, float sampleRate, float gain = 1.0f,
                                float noiseLevel = 1e-4f) {
    std::vector<float> out =
        noiseFloor(seconds, sampleRate, static_cast<std::uint32_t>(midiNote), noiseLevel);
    const double f0 = 440.0 * std::pow(2.0, (midiNote - 69) / 12.0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        double v = 0.0;
        for (int k = 1; k <= 8 && k * f0 < sampleRate / 2; ++k)
            v += std::sin(2.0 * M_PI * k * f0 * t) * 0.3 / k;
        out[i] += static_cast<float>(v * gain * std::exp(-2.0 * t));
    }
    return out;
}
