// Prints the cost of note detection's spectral stages at the usual sample
// rates, each next to the floor it is measured against:
//   kernel build      vs  binCount FFTs + the windowed exponentials
//   computeMagnitudes vs  one FFT + one pass over the stored kernel entries
//   onset frame       vs  real time (the hop's duration), each frame timed
//                         in CPU time: mean, median, 99th and 99.9th
//                         percentile and maximum, wall-clock maximum beside;
//                         the frame grows with the rate as the session's does,
//                         and the onset path must stay under 0.5 % of a core
// at every rate the audio settings offer.
// Build in Release or RelWithDebInfo; figures from a debug build mean little.
#include "detection/ConstantQ.h"
#include "detection/OnsetDetector.h"
#include "detection/RateScale.h"

#include "core/NoteNames.h"

#include "StepTimes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Keeps results alive so the optimiser cannot drop the measured work.
volatile float sink = 0.0f;

double elapsedMs(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Shortest wall time of each piece of work over `rounds` rounds, in
// milliseconds. The pieces take turns within a round so that a busy machine
// disturbs a measurement and its floor alike; the fastest run of each is the
// one least disturbed.
std::vector<double> bestMs(int rounds, const std::vector<std::function<void()>>& works)
{
    std::vector<double> best(works.size(), 1e300);
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < works.size(); ++i)
            best[i] = std::min(best[i], elapsedMs(works[i]));
    return best;
}

std::vector<float> noise(std::size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-0.5f, 0.5f);
    std::vector<float> samples(count);
    for (float& s : samples)
        s = distribution(generator);
    return samples;
}

// The kernel's own arithmetic without the FFT and the thinning: every bin's
// windowed exponential.
void windowedExponentials(VariableQ& transform)
{
    for (std::uint32_t k = transform.binCount(); k >= 1; --k)
        transform.fillWindowedExponential(transform.binFrequency(k), transform.kernelLength(k));
}

// One pass over the stored entries, as computeMagnitudes makes it.
float kernelPass(const SparseMatrix& kernel, const std::vector<kiss_fft_cpx>& spectrum)
{
    float total = 0.0f;
    for (std::uint32_t r = 0; r < kernel.rows(); ++r) {
        float re = 0.0f;
        float im = 0.0f;
        for (const KernelEntry& entry : kernel.row(r)) {
            const kiss_fft_cpx x = spectrum[entry.column];
            re += x.r * entry.value.real() - x.i * entry.value.imag();
            im += x.r * entry.value.imag() + x.i * entry.value.real();
        }
        total += std::hypot(re, im);
    }
    return total;
}

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

void benchTransform(float sampleRate)
{
    VariableQ transform(kMinAnalysisFrequency, kMaxAnalysisFrequency, sampleRate);
    const std::uint32_t fftLen = transform.fftLen();

    transform.setKernel(transform.buildKernel());
    const SparseMatrix& kernel = transform.kernel();
    const std::size_t entries = kernel.entries().size();
    const double kernelBytes = static_cast<double>(kernel.entries().size() * sizeof(KernelEntry) +
                                                   kernel.rowStarts().size() * sizeof(std::uint32_t));
    const double allocatedBytes = static_cast<double>(kernel.entries().capacity() * sizeof(KernelEntry) +
                                                      kernel.rowStarts().capacity() * sizeof(std::uint32_t));

    std::vector<kiss_fft_cpx> in(fftLen, kiss_fft_cpx{0.0f, 0.0f});
    std::vector<kiss_fft_cpx> out(fftLen);
    const std::vector<float> window = noise(fftLen, 1);
    for (std::uint32_t i = 0; i < fftLen; ++i)
        in[i].r = window[i];
    const SpectrumFft fft(transform.log2FftLen());

    const std::vector<double> build = bestMs(fftLen <= 16384 ? 9 : 4, {
        [&] { sink = sink + static_cast<float>(transform.buildKernel().entries().size()); },
        [&] {
            for (std::uint32_t k = 0; k < transform.binCount(); ++k)
                fft.forward(in.data(), out.data());
            sink = sink + out[1].r;
        },
        [&] { windowedExponentials(transform); },
    });
    const double buildMs = build[0];
    const double fftsMs = build[1];
    const double exponentialsMs = build[2];

    std::vector<float> magnitudes(transform.binCount());
    fft.forward(in.data(), out.data());
    const std::vector<double> analysis = bestMs(fftLen <= 16384 ? 201 : 51, {
        [&] {
            transform.computeMagnitudes(window.data(), window.data() + window.size(), magnitudes.data());
            sink = sink + magnitudes[5];
        },
        [&] {
            fft.forward(in.data(), out.data());
            sink = sink + out[1].r;
        },
        [&] { sink = sink + kernelPass(kernel, out); },
    });
    const double magnitudesMs = analysis[0];
    const double fftMs = analysis[1];
    const double passMs = analysis[2];

    const double buildFloor = fftsMs + exponentialsMs;
    const double magnitudesFloor = fftMs + passMs;
    std::printf("%6.0f Hz  fftLen %5u  bins %2u\n", static_cast<double>(sampleRate), fftLen, transform.binCount());
    std::printf("  kernel build       %8.2f ms   floor %8.2f ms (%u FFTs %.2f + exponentials %.2f)  ratio %.2f  %s%s\n",
                buildMs, buildFloor, transform.binCount(), fftsMs, exponentialsMs,
                buildMs / buildFloor, verdict(buildMs <= 1.5 * buildFloor),
                sampleRate == 48000.0f ? (buildMs < 40.0 ? ", under 40 ms" : ", NOT under 40 ms") : "");
    std::printf("  kernel entries     %8zu      %.1f KiB stored (%zu B each + %u row starts), %.1f KiB allocated\n",
                entries, kernelBytes / 1024.0, sizeof(KernelEntry), transform.binCount() + 1, allocatedBytes / 1024.0);
    std::printf("  computeMagnitudes  %8.3f ms   floor %8.3f ms (FFT %.3f + entry pass %.3f)  ratio %.2f  %s\n",
                magnitudesMs, magnitudesFloor, fftMs, passMs, magnitudesMs / magnitudesFloor,
                verdict(magnitudesMs <= 1.5 * magnitudesFloor));
}

void benchOnsets(float sampleRate)
{
    OnsetDetector detector(onsetLog2FrameSize(sampleRate), 8, 0.001f, 10.0f, 5, 0.1f);
    const std::uint32_t hop = detector.hop();
    constexpr int frames = 20000;
    const std::vector<float> samples = noise(static_cast<std::size_t>(frames) * hop + detector.frameSize(), 2);
    std::size_t pos = 0;
    int onsets = 0;
    bench::StepTimes times;
    for (int f = 0; f < frames; ++f) {
        const bench::Stopwatch watch;
        const std::size_t space = detector.remainingFillSize();
        detector.fillFrame(samples.data() + pos, space);
        pos += space;
        onsets += detector.processFrame() ? 1 : 0;
        times.add(watch.lap());
    }
    sink = sink + static_cast<float>(onsets);
    const double hopUs = hop * 1e6 / sampleRate;
    const double share = 100.0 * times.mean() / hopUs;
    std::printf("  onset frame        CPU mean %.2f  median %.2f  99%% %.2f  99.9%% %.2f  max %.2f us;"
                " wall max %.2f us\n",
                times.mean(), times.percentile(50.0), times.percentile(99.0), times.percentile(99.9), times.worst(),
                times.wallWorst());
    std::printf("                     per hop of %u samples (%.2f ms): %.3f %% of one core%s  %s (< 0.5 %%)\n",
                hop, hopUs / 1000.0, share,
                sampleRate == 48000.0f ? (share < 0.2 ? "  met (< 0.2 %)" : "  MISSED (>= 0.2 %)") : "",
                verdict(share < 0.5));
}

} // namespace

int main()
{
    for (const float rate : {44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f}) {
        benchTransform(rate);
        benchOnsets(rate);
    }
    return 0;
}
