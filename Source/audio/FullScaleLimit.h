#pragma once

#include <cstddef>

// Makes a block of output samples safe for the device and for every JACK
// client listening: NaN and infinity become 0, values beyond full scale are
// clipped to -1 or 1, and every other sample stays as it is, bit for bit.
// The input passed through can carry a broken driver's or cable's glitch, and
// the synthesizer can go beyond full scale; neither may leave the program.
// Allocates nothing and takes no lock, for the audio thread.
void limitToFullScale(float* samples, std::size_t count);
