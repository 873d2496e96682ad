// The limit every output sample passes on its way to the device.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "audio/FullScaleLimit.h"

namespace {

// Checks limitToFullScale in place: quiet and signalling NaNs of either sign and both infinities
// become +0, magnitudes above 1 become 1 with their sign, and every other value, denormals and
// minus zero included, keeps its exact bits.
TEST(FullScaleLimit, NonFiniteBecomesZeroBeyondFullScaleIsClippedEverythingElseStaysBitForBit) {
    using Limits = std::numeric_limits<float>;
    // Each row pairs an input with its expected output; the names appear in failure messages.
    const struct { const char* what; float in; float out; } cases[] = {
        {"NaN", Limits::quiet_NaN(), 0.0f},
        {"negative NaN", -Limits::quiet_NaN(), 0.0f},
        {"signalling NaN", Limits::signaling_NaN(), 0.0f},
        {"infinity", Limits::infinity(), 0.0f},
        {"minus infinity", -Limits::infinity(), 0.0f},
        {"largest float", Limits::max(), 1.0f},
        {"1e20", 1e20f, 1.0f},
        {"-1e20", -1e20f, -1.0f},
        {"3", 3.0f, 1.0f},
        {"-3", -3.0f, -1.0f},
        {"just above full scale", std::nextafter(1.0f, 2.0f), 1.0f},
        {"just below minus full scale", std::nextafter(-1.0f, -2.0f), -1.0f},
        {"full scale", 1.0f, 1.0f},
        {"minus full scale", -1.0f, -1.0f},
        {"just below full scale", std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 0.0f)},
        {"ordinary", 0.3183099f, 0.3183099f},
        {"ordinary negative", -0.7071068f, -0.7071068f},
        {"tiny", 1e-30f, 1e-30f},
        {"denormal", Limits::denorm_min(), Limits::denorm_min()},
        {"negative denormal", -Limits::denorm_min(), -Limits::denorm_min()},
        {"zero", 0.0f, 0.0f},
        {"minus zero", -0.0f, -0.0f},
    };
    // Every case at every position of a block whose length is no multiple of
    // a vector's width, so that both a vectorised loop and its tail see it.
    constexpr std::size_t kCases = std::size(cases);
    // With 22 cases the block holds 3 * 22 + 5 = 71 floats, an odd length.
    constexpr std::size_t kLength = 3 * kCases + 5;
    // Over the 22 shifts, index i holds case (i + shift) % 22, so every position sees every case.
    for (std::size_t shift = 0; shift < kCases; ++shift) {
        std::vector<float> block(kLength);
        for (std::size_t i = 0; i < kLength; ++i) block[i] = cases[(i + shift) % kCases].in;
        limitToFullScale(block.data(), block.size());
        for (std::size_t i = 0; i < kLength; ++i) {
            const auto& c = cases[(i + shift) % kCases];
            // Bits are compared because float equality would accept -0 for 0 and reject NaN.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(block[i]), std::bit_cast<std::uint32_t>(c.out))
                << c.what << " at " << i << " gave " << block[i];
        }
    }
}

} // namespace
