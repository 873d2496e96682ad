#include "detection/SpectrumFft.h"

#include <gtest/gtest.h>

#include <vector>

TEST(SpectrumFft, SizesFollowTheLogarithm)
{
    const SpectrumFft fft(10);
    EXPECT_EQ(fft.size(), 1024);
    EXPECT_EQ(fft.binCount(), 513u);
    EXPECT_NE(fft.forwardPlan(), nullptr);
    EXPECT_NE(fft.realPlan(), nullptr);
    EXPECT_TRUE(fft.spectrum().empty());

    // A length of 1 is odd: no real-input plan.
    const SpectrumFft single(0);
    EXPECT_EQ(single.size(), 1);
    EXPECT_EQ(single.binCount(), 1u);
    EXPECT_EQ(single.realPlan(), nullptr);
}

TEST(SpectrumFft, TransformsAreUnscaledForwardTransforms)
{
    SpectrumFft fft(4);
    // A constant real input puts everything into bin 0, n times the value.
    const std::vector<float> constant(16, 0.5f);
    fft.forwardReal(constant.data());
    ASSERT_EQ(fft.spectrum().size(), 9u);
    EXPECT_FLOAT_EQ(fft.spectrum()[0].r, 8.0f);
    for (std::size_t k = 1; k < 9; ++k) {
        EXPECT_NEAR(fft.spectrum()[k].r, 0.0f, 1e-6f);
        EXPECT_NEAR(fft.spectrum()[k].i, 0.0f, 1e-6f);
    }

    // An impulse at sample 1 gives e^(-2 pi i k / n): bin 4 of 16 is -i.
    std::vector<kiss_fft_cpx> in(16, kiss_fft_cpx{0.0f, 0.0f});
    std::vector<kiss_fft_cpx> out(16);
    in[1].r = 1.0f;
    fft.forward(in.data(), out.data());
    EXPECT_NEAR(out[4].r, 0.0f, 1e-6f);
    EXPECT_NEAR(out[4].i, -1.0f, 1e-6f);
    EXPECT_NEAR(out[0].r, 1.0f, 1e-6f);
}
