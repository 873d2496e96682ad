// Processing frames and windows must not allocate: this executable counts
// every global operator new.
#include "detection/ConstantQ.h"
#include "detection/OnsetDetector.h"

#include "core/NoteNames.h"

#include "DetectionTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// Atomic, so allocations from any thread are counted. Relaxed order is enough because only the
// total is compared.
std::atomic<std::size_t> allocationCount{0};

void* countedAllocation(std::size_t size)
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure, so a zero-byte request takes one
    // byte instead.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    // Throws bad_alloc as the standard operator new does when memory runs out.
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return countedAllocation(size);
}

void* operator new[](std::size_t size)
{
    return countedAllocation(size);
}

// Every replaced operator new gets its memory from malloc, so every replaced delete releases it
// with free.
void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

// The sized forms are replaced as well, because a compiler may call them in place of the unsized
// ones.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

TEST(DetectionAllocations, OnsetFramesAllocateNothingAfterTheFirst)
{
    OnsetDetector detector(10, 8, 0.001f, 10.0f, 5, 0.1f);
    const std::vector<float> samples = sine(440.0, 44100.0, 100000, 0.5);
    std::size_t pos = 0;
    // The first frame sizes the FFT's spectrum.
    detector.fillFrame(samples.data(), detector.remainingFillSize());
    // The first frame is processed before the baseline is read, so its allocation is not counted.
    detector.processFrame();

    const std::size_t before = allocationCount.load();
    for (int frame = 0; frame < 60; ++frame) {
        const std::size_t space = detector.remainingFillSize();
        // Each frame is filled in two calls, so frames assembled from partial fills are covered
        // too.
        detector.fillFrame(samples.data() + pos, space / 2);
        detector.fillFrame(samples.data() + pos + space / 2, space - space / 2);
        pos += space;
        detector.processFrame();
        // A reset in the middle of the run must not allocate either.
        if (frame == 30)
            detector.reset();
    }
    EXPECT_EQ(allocationCount.load(), before);
}

TEST(DetectionAllocations, ComputeMagnitudesAllocatesNothing)
{
    VariableQ transform(kMinAnalysisFrequency, kMaxAnalysisFrequency, 48000.0f);
    const std::size_t beforeKernel = allocationCount.load();
    transform.setKernel(transform.buildKernel());
    // Confirms the counter works: building a kernel must register allocations, so an unchanged
    // count further down means nothing was allocated, not that the counter saw nothing.
    ASSERT_GT(allocationCount.load(), beforeKernel) << "the counter sees the kernel's arrays";
    const std::vector<float> window = sine(220.0, 48000.0, transform.fftLen(), 0.5);
    std::vector<float> magnitudes(transform.binCount());

    const std::size_t before = allocationCount.load();
    for (int i = 0; i < 3; ++i)
        transform.computeMagnitudes(window.data(), window.data() + window.size(), magnitudes.data());
    EXPECT_EQ(allocationCount.load(), before);
    // 220 Hz is 17 semitones above 82.41 Hz, so index 17 must carry a clear response. This shows
    // the calls really computed magnitudes.
    EXPECT_GT(magnitudes[17], 0.2f);
}
