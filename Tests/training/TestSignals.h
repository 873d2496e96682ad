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

// Pink (1/f) noise at the given RMS level in dBFS: deterministic white noise
// through a sum of first-order filters spread over the audio band.
inline std::vector<float> pinkNoise(float seconds, float sampleRate, double rmsDbfs,
                                    std::uint32_t seed = 7) {
    std::vector<double> pink(static_cast<std::size_t>(seconds * sampleRate));
    double b[7] = {};
    double energy = 0.0;
    for (double& p : pink) {
        seed = seed * 1664525u + 1013904223u;
        const double white = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
        b[0] = 0.99886 * b[0] + white * 0.0555179;
        b[1] = 0.99332 * b[1] + white * 0.0750759;
        b[2] = 0.96900 * b[2] + white * 0.1538520;
        b[3] = 0.86650 * b[3] + white * 0.3104856;
        b[4] = 0.55000 * b[4] + white * 0.5329522;
        b[5] = -0.7616 * b[5] - white * 0.0168980;
        p = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
        b[6] = white * 0.115926;
        energy += p * p;
    }
    const double gain = std::pow(10.0, rmsDbfs / 20.0) / std::sqrt(energy / static_cast<double>(pink.size()));
    std::vector<float> out(pink.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(pink[i] * gain);
    return out;
}
