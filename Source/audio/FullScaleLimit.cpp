#include "audio/FullScaleLimit.h"

#include <cmath>
#include <limits>

void limitToFullScale(float* samples, std::size_t count) {
    // Without branches, so that the compiler vectorises the loop. NaN fails
    // both comparisons and ends as 0, like the infinities.
    for (std::size_t i = 0; i < count; ++i) {
        const float sample = samples[i];
        const float magnitude = std::fabs(sample);
        const float clipped = magnitude <= 1.0f ? sample : std::copysign(1.0f, sample);
        samples[i] = magnitude <= std::numeric_limits<float>::max() ? clipped : 0.0f;
    }
}
