#include "detection/RateScale.h"

#include <bit>

namespace {

constexpr double kBaseRate = 44100.0;
// 352.8 and 384 kHz, the highest rates a device or a recording may have.
constexpr std::uint32_t kMaxScale = 8;

}  // namespace

std::uint32_t durationScale(float sampleRate) {
    std::uint32_t scale = 1;
    while (scale < kMaxScale && static_cast<double>(sampleRate) >= 2.0 * scale * kBaseRate) scale *= 2;
    return scale;
}

std::uint32_t onsetLog2FrameSize(float sampleRate) {
    return kBaseOnsetLog2FrameSize + static_cast<std::uint32_t>(std::countr_zero(durationScale(sampleRate)));
}
