#pragma once

#include <cstdint>

// The detection chain's sample counts that stand for durations (the onset
// detector's frame, the samples skipped after an onset) were chosen for 44.1
// and 48 kHz. At higher rates the same counts would last a fraction as long:
// at 192 kHz the frame would be shorter than a period of the low strings and
// the skip would end inside the attack. So they are multiplied by this
// factor: the largest power of two f, at most 8, with sampleRate >= f x 44100
// Hz. That is 1 below 88.2 kHz (every rate from 8 to 48 kHz included), 2 from
// 88.2 kHz (96 kHz), 4 from 176.4 kHz (192 kHz) and 8 from 352.8 kHz, so a
// count lasts between half and all of its duration at 44.1 kHz. A power of
// two keeps the onset frame a power of two. Ratios (the overlap denominator)
// and counts of onset values (the smoothing window) are not durations and
// stay as they are.
std::uint32_t durationScale(float sampleRate);

// The onset detector's frame is 2^10 = 1024 samples at 44.1 and 48 kHz.
inline constexpr std::uint32_t kBaseOnsetLog2FrameSize = 10;

// log2 of the onset detector's frame at this rate: the base frame times
// durationScale(sampleRate).
std::uint32_t onsetLog2FrameSize(float sampleRate);
