#include "detection/ConstantQ.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

namespace {

// A kernel length from a float ceiling, limited to [1, fftLen]. A length that
// is not a positive finite number (a zero or negative bandwidth) takes the
// longest kernel the transform holds.
std::uint32_t limitedKernelLength(float ceiled, std::uint32_t fftLen)
{
    if (ceiled > 0.0f && ceiled < static_cast<float>(fftLen))
        return static_cast<std::uint32_t>(ceiled);
    return fftLen;
}

std::uint32_t semitoneBinCount(float minFrequency, float maxFrequency)
{
    // Single precision throughout: 82.41 Hz to kMaxAnalysisFrequency gives
    // exactly 79.0 here, where double precision would give 80 bins.
    const float octaves = std::log2(maxFrequency / minFrequency);
    const float bins = std::ceil(octaves * 12.0f);
    return bins > 0.0f ? static_cast<std::uint32_t>(bins) : 0;
}

float semitoneQuality()
{
    const double exponent = static_cast<double>(1.0f / 12.0f);
    return static_cast<float>(1.0 / (std::pow(2.0, exponent) - 1.0));
}

// The smallest power of two that holds the lowest bin's kernel.
std::uint32_t log2TransformLength(float q, float sampleRate, float minFrequency)
{
    const float longest = std::ceil(q * sampleRate / minFrequency);
    const std::uint32_t n = longest > 1.0f ? static_cast<std::uint32_t>(longest) : 1;
    return static_cast<std::uint32_t>(std::bit_width(n - 1));
}

} // namespace

ConstantQ::ConstantQ(float minFrequency, float maxFrequency, float sampleRate)
    : minFrequency_(minFrequency), maxFrequency_(maxFrequency), sampleRate_(sampleRate),
      binCount_(semitoneBinCount(minFrequency, maxFrequency)),
      q_(semitoneQuality()),
      log2FftLen_(log2TransformLength(q_, sampleRate, minFrequency)),
      fftLen_(1u << log2FftLen_),
      fft_(log2FftLen_),
      timeBuffer_(fftLen_, kiss_fft_cpx{0.0f, 0.0f}),
      freqBuffer_(fftLen_, kiss_fft_cpx{0.0f, 0.0f})
{
}

float ConstantQ::binFrequency(std::uint32_t k) const
{
    const float exponent = static_cast<float>(k - 1) / static_cast<float>(binsPerOctave_);
    return static_cast<float>(static_cast<double>(minFrequency_) * std::pow(2.0, static_cast<double>(exponent)));
}

void ConstantQ::fillWindowedExponential(float fk, std::uint32_t nk)
{
    const float normalised = fk / sampleRate_;
    const float last = static_cast<float>(nk - 1);
    float windowSum = 0.0f;
    for (std::uint32_t n = 0; n < nk; ++n) {
        const float position = static_cast<float>(n);
        const float w = 0.54f - std::cos(position * twoPi / last) * 0.46f;
        windowSum += w;
        const float phase = twoPi * normalised * position;
        timeBuffer_[n] = {w * std::cos(phase), w * std::sin(phase)};
    }
    for (std::uint32_t n = 0; n < nk; ++n) {
        timeBuffer_[n].r /= windowSum;
        timeBuffer_[n].i /= windowSum;
    }
    // The exponential is nk samples long; the rest of the transform's input is silence.
    std::fill(timeBuffer_.begin() + nk, timeBuffer_.end(), kiss_fft_cpx{0.0f, 0.0f});
}

void ConstantQ::addKernelRow(SparseMatrixBuilder& builder, float fk, std::uint32_t nk)
{
    fillWindowedExponential(fk, nk);
    fft_.forward(timeBuffer_.data(), freqBuffer_.data());

    // Every column counts: for the higher bins the main lobe lies at column
    // fk * fftLen / sampleRate, far beyond the kernel's own length nk.
    // Nearly all columns lie far below the threshold; a squared modulus well
    // under it skips them without the builder's exact test, which still
    // decides every value that comes anywhere near the threshold.
    const float skipBelow = sparsityThreshold * sparsityThreshold * 0.99f;
    builder.startRow();
    for (std::uint32_t j = 0; j < fftLen_; ++j) {
        const kiss_fft_cpx x = freqBuffer_[j];
        if (x.r * x.r + x.i * x.i >= skipBelow)
            builder.insert(j, {x.r, -x.i});
    }
}

SparseMatrix ConstantQ::buildKernel()
{
    SparseMatrixBuilder builder(binCount_, fftLen_, sparsityThreshold);
    // Highest bin first: the kernels grow from row to row.
    for (std::uint32_t k = binCount_; k >= 1; --k)
        addKernelRow(builder, binFrequency(k), kernelLength(k));
    return builder.build();
}

std::uint32_t ConstantQ::kernelLength(std::uint32_t k) const
{
    return limitedKernelLength(std::ceil(sampleRate_ * q_ / binFrequency(k)), fftLen_);
}

std::uint32_t VariableQ::kernelLength(std::uint32_t k) const
{
    // Each bin's bandwidth is the distance to the next higher bin's centre;
    // the top bin's is the distance to maxFrequency.
    const float upper = k >= binCount_ ? maxFrequency_ : binFrequency(k + 1);
    const float fk = binFrequency(k);
    return limitedKernelLength(std::ceil((sampleRate_ + sampleRate_) / (upper - fk)), fftLen_);
}

void ConstantQ::setKernel(SparseMatrix kernel)
{
    if (kernel.cols() > fftLen_)
        throw std::invalid_argument("Kernel has more columns than the transform's length");
    kernel_ = std::move(kernel);
}

void ConstantQ::computeMagnitudes(const float* samples, const float* samplesEnd, float* magnitudes)
{
    if (kernel_.rows() < binCount_)
        throw std::invalid_argument("Invalid row");

    const std::ptrdiff_t given = samplesEnd - samples;
    const std::size_t count = given > 0 ? std::min<std::size_t>(static_cast<std::size_t>(given), fftLen_) : 0;
    for (std::size_t i = 0; i < count; ++i)
        timeBuffer_[i] = {samples[i], 0.0f};
    std::fill(timeBuffer_.begin() + static_cast<std::ptrdiff_t>(count), timeBuffer_.end(), kiss_fft_cpx{0.0f, 0.0f});

    fft_.forward(timeBuffer_.data(), freqBuffer_.data());

    const float length = static_cast<float>(fftLen_);
    for (std::uint32_t r = 0; r < binCount_; ++r) {
        float re = 0.0f;
        float im = 0.0f;
        for (const KernelEntry& entry : kernel_.row(r)) {
            const kiss_fft_cpx x = freqBuffer_[entry.column];
            const float vr = entry.value.real();
            const float vi = entry.value.imag();
            re += x.r * vr - x.i * vi;
            im += x.r * vi + x.i * vr;
        }
        magnitudes[binCount_ - 1 - r] = std::hypot(re, im) / length;
    }
}
