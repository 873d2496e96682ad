#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <vector>

// Changes a recording's sample rate with band-limited interpolation, so that
// a 44.1 or 48 kHz recording can be heard as the same sound at any other
// rate. Each new sample is a Hann-windowed sinc over the 32 input samples
// around it; lowering the rate widens the sinc so that its cutoff is the new
// Nyquist frequency. Where the new rate is a whole multiple of the old, every
// input sample is kept as it is. Work is proportional to the output's length.
inline std::vector<float> resample(const std::vector<float>& input, std::int64_t fromRate,
                                   std::int64_t toRate) {
    constexpr double kHalfTaps = 16.0;  // input samples on each side, at the full band
    const std::int64_t common = std::gcd(fromRate, toRate);
    const std::int64_t up = toRate / common;
    const std::int64_t down = fromRate / common;
    const double cutoff = std::min(1.0, static_cast<double>(up) / static_cast<double>(down));
    const double halfWidth = kHalfTaps / cutoff;
    const auto taps = static_cast<std::int64_t>(std::ceil(halfWidth));

    // Weight of the input sample `distance` input samples away from the new one.
    const auto weight = [&](double distance) {
        if (distance == 0.0) return cutoff;
        if (std::fabs(distance) >= halfWidth) return 0.0;
        const double x = std::numbers::pi * cutoff * distance;
        const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * distance / halfWidth);
        return cutoff * std::sin(x) / x * window;
    };
    // The new samples fall on `up` positions (phases) between two input
    // samples; d is the input sample's offset from the one at or before the
    // new sample.
    const auto coefficient = [&](std::int64_t phase, std::int64_t d) {
        if (phase == 0 && cutoff == 1.0) return d == 0 ? 1.0 : 0.0;  // on an input sample
        return weight(static_cast<double>(phase) / static_cast<double>(up) - static_cast<double>(d));
    };
    // Each phase's weights are computed once unless that table would be huge
    // (rates with a small common divisor).
    const bool tabled = up * 2 * taps <= (std::int64_t{1} << 20);
    std::vector<double> table;
    if (tabled) {
        table.resize(static_cast<std::size_t>(up * 2 * taps));
        for (std::int64_t phase = 0; phase < up; ++phase)
            for (std::int64_t d = -taps + 1; d <= taps; ++d)
                table[static_cast<std::size_t>(phase * 2 * taps + d + taps - 1)] = coefficient(phase, d);
    }

    const auto count = static_cast<std::int64_t>(input.size());
    std::vector<float> output(static_cast<std::size_t>(count * up / down));
    for (std::size_t m = 0; m < output.size(); ++m) {
        const std::int64_t position = static_cast<std::int64_t>(m) * down;
        const std::int64_t centre = position / up;
        const std::int64_t phase = position % up;
        const std::int64_t first = std::max(centre - taps + 1, std::int64_t{0});
        const std::int64_t last = std::min(centre + taps, count - 1);
        double sum = 0.0;
        for (std::int64_t k = first; k <= last; ++k) {
            const std::int64_t d = k - centre;
            const double w = tabled ? table[static_cast<std::size_t>(phase * 2 * taps + d + taps - 1)]
                                    : coefficient(phase, d);
            sum += static_cast<double>(input[static_cast<std::size_t>(k)]) * w;
        }
        output[m] = static_cast<float>(sum);
    }
    return output;
}
