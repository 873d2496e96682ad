/*
 * Turns a stream of samples into onset decisions, one per frame. Callers copy samples in with
 * fillFrame until the frame is full, then call processFrame. processFrame takes a Hann-windowed
 * real FFT and sums the log2 growth of each lower-half bin's magnitude over the previous frame's.
 * It averages the newest values over the smoothing window and compares that average with a slowly
 * updated mean. reset returns every buffer and counter to the constructed state.
 */
#include "detection/OnsetDetector.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Both magnitude buffers start far above any real spectrum, so the first
// frame after construction or reset contributes no onset value.
constexpr float kInitialMagnitude = 100000.0f;

// Example: size 4 divides by 3 and gives 0, 0.75, 0.75, 0.
std::vector<float> hannWindow(std::uint32_t size)
{
    // Symmetric, in single precision: both ends are exactly 0.
    constexpr float twoPi = 6.2831855f;
    std::vector<float> window(size);
    const float last = static_cast<float>(size - 1);
    for (std::uint32_t i = 0; i < size; ++i)
        window[i] = 0.5f - std::cos(static_cast<float>(i) * twoPi / last) * 0.5f;
    return window;
}

} // namespace

void multiplyInPlace(float* values, const float* factors, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        values[i] = values[i] * factors[i];
}

// The smoothing size is raised to at least 1, so the modulo in processFrame is never by zero. The
// overlap denominator is raised to at least 2, so at most half a frame is kept. Example:
// log2FrameSize 10 and denominator 4 give a frame of 1024, an overlap of 256 and a half size of
// 512.
OnsetDetector::OnsetDetector(std::uint32_t log2FrameSize, std::uint32_t overlapDenominator,
                             float amplitudeAcceptanceThreshold, float adaptiveThresholdOffset,
                             std::uint64_t smoothingWindowSize, float pastMklMeanUpdateRate)
    : amplitudeAcceptanceThreshold_(amplitudeAcceptanceThreshold),
      adaptiveThresholdOffset_(adaptiveThresholdOffset),
      smoothingWindowSize_(std::max<std::uint64_t>(smoothingWindowSize, 1)),
      pastMklMeanUpdateRate_(pastMklMeanUpdateRate),
      fft_(log2FrameSize),
      frameSize_(1u << log2FrameSize),
      overlap_(frameSize_ / std::max<std::uint32_t>(overlapDenominator, 2)),
      halfSize_(frameSize_ / 2),
      prevMagnitudes_(2 * std::size_t{frameSize_}, kInitialMagnitude),
      curMagnitudes_(2 * std::size_t{frameSize_}, kInitialMagnitude),
      frame_(frameSize_, 0.0f),
      history_(smoothingWindowSize_, 0.0f),
      window_(hannWindow(frameSize_))
{
}

void OnsetDetector::fillFrame(const float* samples, std::size_t samplesCount)
{
    if (samplesCount > remainingFillSize())
        throw std::invalid_argument("'samplesCount' exceeds remaining fill size");
    std::copy(samples, samples + samplesCount, frame_.begin() + static_cast<std::ptrdiff_t>(frameFill_));
    frameFill_ += samplesCount;
}

float OnsetDetector::computeOnsetValue()
{
    // The frame is copied, so its samples survive as the start of the next frame; the window is
    // applied to the copy only.
    std::copy(frame_.begin(), frame_.end(), curMagnitudes_.begin());
    multiplyInPlace(curMagnitudes_.data(), window_.data(), std::min<std::size_t>(window_.size(), frameSize_));

    fft_.forwardReal(curMagnitudes_.data());
    const std::vector<kiss_fft_cpx>& spectrum = fft_.spectrum();
    for (std::size_t k = 0; k < spectrum.size(); ++k)
        curMagnitudes_[k] = std::sqrt(spectrum[k].r * spectrum[k].r + spectrum[k].i * spectrum[k].i);

    const float scale = 1.0f / static_cast<float>(halfSize_);
    for (std::uint32_t k = 0; k < frameSize_; ++k)
        curMagnitudes_[k] *= scale;

    const float eps = amplitudeAcceptanceThreshold_;
    float value = 0.0f;
    // Both magnitudes are floored at the acceptance threshold, so a bin that stays quiet gives a
    // ratio of 1 and adds nothing. Example: with a floor of 0.01, a bin going from 0.001 to 0.04
    // gives 0.04 / 0.01 = 4 and adds 2.
    for (std::uint32_t k = 0; k < halfSize_; ++k) {
        const float ratio = std::max(eps, curMagnitudes_[k]) / std::max(eps, prevMagnitudes_[k]);
        // Only growth counts, and log2 is positive exactly when the ratio
        // exceeds 1: the bins that did not grow cost no logarithm.
        if (ratio > 1.0f)
            value += std::log2(ratio);
    }
    return value;
}

bool OnsetDetector::processFrame()
{
    if (frameFill_ != frameSize_)
        throw std::underflow_error("Current frame has not been completely filled with samples");

    const float value = computeOnsetValue();
    // Swapping hands over the new magnitudes as next frame's reference without copying them.
    prevMagnitudes_.swap(curMagnitudes_);

    // The last overlap samples become the head of the next frame.
    std::copy(frame_.end() - overlap_, frame_.end(), frame_.begin());
    frameFill_ = overlap_;

    history_[historyIndex_] = value;
    historyIndex_ = (historyIndex_ + 1) % smoothingWindowSize_;
    if (historyCount_ < smoothingWindowSize_)
        ++historyCount_;

    float sum = 0.0f;
    for (std::uint64_t i = 0; i < historyCount_; ++i)
        sum += history_[i];
    smoothedValue_ = sum / static_cast<float>(historyCount_);

    // Until the history is full the mean simply follows the average, and no onset is reported.
    if (historyCount_ < smoothingWindowSize_) {
        pastMklMean_ = smoothedValue_;
        return false;
    }

    const bool above = smoothedValue_ > pastMklMean_ + adaptiveThresholdOffset_;
    // Only the frame that crosses above the threshold reports an onset, so a sustained rise
    // reports one.
    const bool onset = above && !wasAbove_;
    wasAbove_ = above;
    // Example: with a rate of 0.1, a mean of 2 and an average of 4, the new mean is 2.2.
    pastMklMean_ = (smoothedValue_ - pastMklMean_) * pastMklMeanUpdateRate_ + pastMklMean_;
    return onset;
}

void OnsetDetector::reset()
{
    // The large start value makes the first frame after reset add no growth.
    std::fill(prevMagnitudes_.begin(), prevMagnitudes_.end(), kInitialMagnitude);
    std::fill(curMagnitudes_.begin(), curMagnitudes_.end(), kInitialMagnitude);
    std::fill(frame_.begin(), frame_.end(), 0.0f);
    std::fill(history_.begin(), history_.end(), 0.0f);
    frameFill_ = 0;
    historyIndex_ = 0;
    historyCount_ = 0;
    smoothedValue_ = 0.0f;
    pastMklMean_ = 0.0f;
    wasAbove_ = false;
}
