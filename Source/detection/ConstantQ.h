#pragma once

#include "detection/SparseMatrix.h"
#include "detection/SpectrumFft.h"

#include <cstdint>
#include <vector>

// Semitone-spaced spectral analysis of one window of samples: binCount bins
// from minFrequency upwards, 12 per octave. A spectral kernel (one row per
// bin: the conjugated spectrum of a windowed complex exponential at the bin's
// frequency, thinned by a magnitude threshold) is built once; each analysis
// then costs one complex FFT of fftLen points and one pass over the kernel.
//
// ConstantQ sizes every bin's kernel by a constant quality factor.
// Usage: construct, then setKernel(buildKernel()), then computeMagnitudes.
class ConstantQ {
public:
    ConstantQ(float minFrequency, float maxFrequency, float sampleRate);
    virtual ~ConstantQ() = default;

    // The float nearest 2 pi, and the magnitude a kernel value must exceed to be stored.
    static constexpr float twoPi = 6.2831855f;
    static constexpr float sparsityThreshold = 0.0054f;

    ConstantQ(const ConstantQ&) = delete;
    ConstantQ& operator=(const ConstantQ&) = delete;

    // Builds the kernel: binCount rows (row 0 the highest bin), fftLen
    // columns. Does not store it (see setKernel).
    virtual SparseMatrix buildKernel();

    // Length in samples of bin k - 1's windowed exponential (k from 1 to
    // binCount): ceil(sampleRate * q / fk), never beyond fftLen.
    virtual std::uint32_t kernelLength(std::uint32_t k) const;

    // Takes over a kernel from buildKernel. Throws std::invalid_argument when
    // its columns do not fit the transform (cols > fftLen).
    void setKernel(SparseMatrix kernel);
    const SparseMatrix& kernel() const { return kernel_; }

    // Transforms the window [samples, samplesEnd) (fftLen samples; a shorter
    // window is zero-padded, a longer one cut to fftLen) and writes binCount
    // magnitudes, lowest bin first, into magnitudes. Throws
    // std::invalid_argument ("Invalid row") and writes nothing when the
    // kernel has fewer than binCount rows. Allocates nothing.
    void computeMagnitudes(const float* samples, const float* samplesEnd, float* magnitudes);

    float minFrequency() const { return minFrequency_; }
    float maxFrequency() const { return maxFrequency_; }
    float sampleRate() const { return sampleRate_; }
    std::uint32_t binsPerOctave() const { return binsPerOctave_; }
    std::uint32_t binCount() const { return binCount_; }
    float q() const { return q_; }
    std::uint32_t log2FftLen() const { return log2FftLen_; }
    std::uint32_t fftLen() const { return fftLen_; }

    // Centre frequency of bin k - 1 (k from 1 to binCount), as the kernel uses it.
    float binFrequency(std::uint32_t k) const;

    // The time-domain half of a kernel row: the transform's input becomes a
    // Hamming-windowed complex exponential of frequency fk and length nk
    // (nk <= fftLen), normalised by the window's sum, then silence. Public so
    // that its cost can be measured on its own.
    void fillWindowedExponential(float fk, std::uint32_t nk);

protected:
    // Appends the kernel row of one bin: the windowed exponential,
    // transformed, conjugated and thinned over all fftLen columns.
    void addKernelRow(SparseMatrixBuilder& builder, float fk, std::uint32_t nk);

    float minFrequency_;
    float maxFrequency_;
    float sampleRate_;
    std::uint32_t binsPerOctave_ = 12;
    std::uint32_t binCount_;
    float q_;
    std::uint32_t log2FftLen_;
    std::uint32_t fftLen_;
    SpectrumFft fft_;
    std::vector<kiss_fft_cpx> timeBuffer_;
    std::vector<kiss_fft_cpx> freqBuffer_;
    SparseMatrix kernel_;
};

// The variant note detection uses: each bin's kernel length follows the
// distance to the next higher bin (the top bin's to maxFrequency), limited to
// fftLen, so the kernel resolves neighbouring semitones at every pitch.
class VariableQ : public ConstantQ {
public:
    using ConstantQ::ConstantQ;

    // ceil(2 * sampleRate / (upper - fk)), limited to fftLen, where upper is
    // the next higher bin's centre (maxFrequency for the top bin).
    std::uint32_t kernelLength(std::uint32_t k) const override;
};
