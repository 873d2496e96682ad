#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "detection/RateScale.h"

// The detection's sample counts that stand for durations grow with the rate
// by a power of two, so that they last about as long at every rate and stay
// exactly as they are at 44.1 and 48 kHz.
TEST(RateScale, DurationsGrowByAPowerOfTwoWithTheRate) {
    struct Case {
        float rate;
        std::uint32_t scale;
    };
    const Case cases[] = {
        {8000.0f, 1},     {22050.0f, 1},  {44100.0f, 1},  {48000.0f, 1},
        {88199.0f, 1},    // just below twice 44.1 kHz
        {88200.0f, 2},    {96000.0f, 2},  {176399.0f, 2}, {176400.0f, 4},
        {192000.0f, 4},   {352800.0f, 8}, {384000.0f, 8},
        {std::numeric_limits<float>::infinity(), 8},  // bounded however absurd the rate
        {std::nanf(""), 1},
        {0.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz");
        EXPECT_EQ(durationScale(c.rate), c.scale);
        // The onset frame (1024 samples at 44.1 and 48 kHz) grows by the same factor.
        EXPECT_EQ(std::uint32_t{1} << onsetLog2FrameSize(c.rate), 1024u * c.scale);
    }
}
