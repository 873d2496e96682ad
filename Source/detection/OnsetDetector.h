#pragma once

#include "detection/SpectrumFft.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// values[i] *= factors[i] for i below count.
void multiplyInPlace(float* values, const float* factors, std::size_t count);

// Spectral onset detection on overlapping frames. The caller fills the frame
// (fillFrame) until remainingFillSize() is 0, then calls processFrame, which
// reports whether an onset starts at this frame and keeps `overlap` samples
// for the next frame, so the frame advances by frameSize - overlap samples.
//
// The onset value of a frame is the sum of the positive log2 ratios of its
// Hann-windowed magnitudes to the previous frame's; a moving average of
// smoothingWindowSize values is compared with a running mean plus an offset,
// and a rising edge above it is an onset.
//
// Everything is allocated by the constructor; processing allocates nothing
// except the FFT spectrum on the very first frame.
class OnsetDetector {
public:
    // overlap = frameSize / max(overlapDenominator, 2): a denominator below 2
    // would keep the whole frame and never advance, so it counts as 2.
    // A smoothingWindowSize of 0 counts as 1.
    OnsetDetector(std::uint32_t log2FrameSize, std::uint32_t overlapDenominator,
                  float amplitudeAcceptanceThreshold, float adaptiveThresholdOffset,
                  std::uint64_t smoothingWindowSize, float pastMklMeanUpdateRate);

    // Appends samplesCount samples to the frame. Throws std::invalid_argument
    // ("'samplesCount' exceeds remaining fill size") and appends nothing when
    // they do not fit.
    void fillFrame(const float* samples, std::size_t samplesCount);
    std::size_t remainingFillSize() const { return frameSize_ - frameFill_; }

    // Analyses the full frame; true when an onset starts here. Throws
    // std::underflow_error ("Current frame has not been completely filled with
    // samples") and changes nothing when the frame is not full.
    bool processFrame();

    // The current frame's onset value (processFrame's first step).
    float computeOnsetValue();

    // pastMklMean + adaptiveThresholdOffset.
    float currentThreshold() const { return pastMklMean_ + adaptiveThresholdOffset_; }
    // The moving average is over a full history (onsets can be reported).
    bool isWarmedUp() const { return historyCount_ >= smoothingWindowSize_; }

    // Back to the state right after construction (window and plans kept).
    void reset();

    std::uint32_t frameSize() const { return frameSize_; }
    std::uint32_t overlap() const { return overlap_; }
    // frameSize - overlap: how far the frame advances per processFrame.
    std::uint32_t hop() const { return frameSize_ - overlap_; }
    std::uint64_t smoothingWindowSize() const { return smoothingWindowSize_; }
    float smoothedValue() const { return smoothedValue_; }
    const std::vector<float>& window() const { return window_; }

private:
    float amplitudeAcceptanceThreshold_;
    float adaptiveThresholdOffset_;
    std::uint64_t smoothingWindowSize_;
    float pastMklMeanUpdateRate_;
    SpectrumFft fft_;
    std::uint32_t frameSize_;
    std::uint32_t overlap_;
    std::uint32_t halfSize_;
    std::vector<float> prevMagnitudes_;
    std::vector<float> curMagnitudes_;
    std::vector<float> frame_;
    std::uint64_t frameFill_ = 0;
    std::vector<float> history_;
    std::uint64_t historyIndex_ = 0;
    std::uint64_t historyCount_ = 0;
    float smoothedValue_ = 0.0f;
    float pastMklMean_ = 0.0f;
    bool wasAbove_ = false;
    std::vector<float> window_;
};
