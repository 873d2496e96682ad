/*
 * Provides helpers shared by the detection tests: expectThrowWithText checks an exception's type
 * and text together, and sine generates a test tone of any length.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>
#include <vector>

// Runs call and expects an exception of type Exception whose text is text.
template <typename Exception, typename Call>
void expectThrowWithText(Call call, const std::string& text)
{
    try {
        call();
        // Reached only if call returns normally. An exception of another type is not caught here
        // and fails the test.
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
}

inline std::vector<float> sine(double frequency, double sampleRate, std::size_t count, double amplitude = 1.0)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / sampleRate));
    return samples;
}
