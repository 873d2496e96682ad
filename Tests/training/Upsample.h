#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

// Raises a recording's sample rate by a whole factor with band-limited
// (Hann-windowed sinc) interpolation, so that a 44.1 or 48 kHz recording can
// be heard as the same sound at 88.2, 96 or 192 kHz. Every input sample is
// kept as it is; the new ones in between are interpolated from the 32
// neighbours around them.
inline std::vector<float> upsample(const std::vector<float>& input, int factor) {
    constexpr int kHalfTaps = 16;  // input samples on each side
    std::vector<float> output(input.size() * static_cast<std::size_t>(factor));
    const auto count = static_cast<long>(input.size());
    for (std::size_t m = 0; m < output.size(); ++m) {
        const long centre = static_cast<long>(m) / factor;
        const int phase = static_cast<int>(static_cast<long>(m) % factor);
        if (phase == 0) {
            output[m] = input[static_cast<std::size_t>(centre)];
            continue;
        }
        double sum = 0.0;
        for (long k = centre - kHalfTaps + 1; k <= centre + kHalfTaps; ++k) {
            if (k < 0 || k >= count) continue;
            const double t = static_cast<double>(m) / factor - static_cast<double>(k);
            const double sinc = std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
            const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * t / kHalfTaps);
            sum += input[static_cast<std::size_t>(k)] * sinc * window;
        }
        output[m] = static_cast<float>(sum);
    }
    return output;
}
