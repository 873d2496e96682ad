/*
 * Creates the KissFFT plans for one power-of-two length, frees them through PlanFree, and runs
 * complex and real-input forward transforms.
 */
#include "detection/SpectrumFft.h"

#include <cstdlib>
#include <new>

void SpectrumFft::PlanFree::operator()(void* plan) const
{
    std::free(plan);
}

SpectrumFft::SpectrumFft(std::uint32_t log2Size)
    : size_(static_cast<std::int32_t>(1u << log2Size)),
      forwardPlan_(kiss_fft_alloc(size_, 0, nullptr, nullptr)),
      realPlan_(size_ % 2 == 0 ? kiss_fftr_alloc(size_, 0, nullptr, nullptr) : nullptr),
      binCount_(static_cast<std::uint64_t>(size_ / 2 + 1))
{
    // Length 1 is odd and needs no real plan; a needed plan that failed to allocate throws, and
    // the unique_ptrs free any plan already made.
    if (!forwardPlan_ || (size_ % 2 == 0 && !realPlan_))
        throw std::bad_alloc();
}

void SpectrumFft::forward(const kiss_fft_cpx* in, kiss_fft_cpx* out) const
{
    kiss_fft(forwardPlan_.get(), in, out);
}

void SpectrumFft::forwardReal(const float* in)
{
    // Resizing only on a size change means calls after the first allocate nothing.
    if (spectrum_.size() != binCount_)
        spectrum_.resize(binCount_);
    kiss_fftr(realPlan_.get(), in, spectrum_.data());
}
