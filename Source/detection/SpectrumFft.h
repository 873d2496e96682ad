#pragma once

#include <kiss_fft.h>
#include <kiss_fftr.h>

#include <cstdint>
#include <memory>
#include <vector>

// The KissFFT plans for one transform length 2^log2Size: a forward complex
// plan and a forward real-input plan (none for an odd length, i.e. length 1).
// The onset detector uses the real plan, the spectral transforms the complex
// one. Not copyable; movable.
class SpectrumFft {
public:
    explicit SpectrumFft(std::uint32_t log2Size);

    SpectrumFft(const SpectrumFft&) = delete;
    SpectrumFft& operator=(const SpectrumFft&) = delete;
    SpectrumFft(SpectrumFft&&) noexcept = default;
    SpectrumFft& operator=(SpectrumFft&&) noexcept = default;
    ~SpectrumFft() = default;

    std::int32_t size() const { return size_; }
    // n / 2 + 1: the bins of a real-input transform.
    std::uint64_t binCount() const { return binCount_; }

    kiss_fft_cfg forwardPlan() const { return forwardPlan_.get(); }
    kiss_fftr_cfg realPlan() const { return realPlan_.get(); }

    // out = forward complex transform of in (size() values each; in != out).
    void forward(const kiss_fft_cpx* in, kiss_fft_cpx* out) const;

    // Forward real-input transform of size() samples into spectrum(), which
    // the first call sizes to binCount() entries (the only allocation).
    void forwardReal(const float* in);

    // Result of the last forwardReal; empty before the first.
    const std::vector<kiss_fft_cpx>& spectrum() const { return spectrum_; }

private:
    // KissFFT plans come from one malloc'ed block each and are released with free.
    struct PlanFree {
        void operator()(void* plan) const;
    };

    std::int32_t size_;
    std::unique_ptr<kiss_fft_state, PlanFree> forwardPlan_;
    std::unique_ptr<kiss_fftr_state, PlanFree> realPlan_;
    std::uint64_t binCount_;
    std::vector<kiss_fft_cpx> spectrum_;
};
