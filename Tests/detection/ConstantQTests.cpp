/*
 * Tests the constant-Q and variable-Q transforms from construction to magnitudes. Constructing a
 * transform for a frequency range and sample rate fixes its 79 bins and a power-of-two FFT length.
 * buildKernel computes a sparse kernel, setKernel installs it, and computeMagnitudes then maps one
 * window of samples to one magnitude per bin. Kernel rows are stored highest bin first, so row r
 * belongs to bin binCount() - r, while the magnitudes come out lowest bin first. The costly
 * VariableQ kernels are cached per sample rate and shared between tests.
 */
#include "detection/ConstantQ.h"

#include "core/NoteNames.h"

#include "DetectionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Building a kernel takes tens of milliseconds; share one per sample rate.
VariableQ& detectorTransform(float sampleRate)
{
    // Static, so each rate's kernel is built once for the whole test program. operator[] inserts
    // an empty pointer on the first lookup of a rate, and the null check below then fills it.
    static std::map<float, std::unique_ptr<VariableQ>> transforms;
    std::unique_ptr<VariableQ>& transform = transforms[sampleRate];
    if (!transform) {
        transform = std::make_unique<VariableQ>(kMinAnalysisFrequency, kMaxAnalysisFrequency, sampleRate);
        transform->setKernel(transform->buildKernel());
    }
    return *transform;
}

std::vector<float> magnitudesOf(ConstantQ& transform, const std::vector<float>& samples)
{
    // Prefilled with -1 so that any bin the transform leaves unwritten stands out, because real
    // magnitudes are never negative.
    std::vector<float> magnitudes(transform.binCount(), -1.0f);
    transform.computeMagnitudes(samples.data(), samples.data() + samples.size(), magnitudes.data());
    return magnitudes;
}

std::size_t peakIndex(const std::vector<float>& values)
{
    // max_element returns the first of equal maxima, so on a tie the lowest bin index wins.
    return static_cast<std::size_t>(std::max_element(values.begin(), values.end()) - values.begin());
}

struct RateCase {
    float sampleRate;
    std::uint32_t fftLen;
};

class TransformSizes : public testing::TestWithParam<RateCase> {};

} // namespace

TEST_P(TransformSizes, HasSeventyNineBinsAndThePowerOfTwoLength)
{
    const RateCase c = GetParam();
    const VariableQ transform(kMinAnalysisFrequency, kMaxAnalysisFrequency, c.sampleRate);
    EXPECT_EQ(transform.binCount(), 79u);
    // The FFT length is 16384 at 44.1 and 48 kHz and doubles each time the rate doubles.
    EXPECT_EQ(transform.fftLen(), c.fftLen);
    EXPECT_EQ(1u << transform.log2FftLen(), c.fftLen);
    // 16.817154 is 1 / (2^(1/12) - 1), the constant-Q quality for twelve bins per octave.
    EXPECT_FLOAT_EQ(transform.q(), 16.817154f);
    EXPECT_EQ(transform.binsPerOctave(), 12u);
}

INSTANTIATE_TEST_SUITE_P(SampleRates, TransformSizes,
                         testing::Values(RateCase{44100.0f, 16384}, RateCase{48000.0f, 16384},
                                         RateCase{88200.0f, 32768}, RateCase{96000.0f, 32768},
                                         RateCase{176400.0f, 65536}, RateCase{192000.0f, 65536}));

TEST(VariableQKernel, KernelLengthsFollowTheDistanceToTheNextBin)
{
    struct Case {
        float sampleRate;
        std::uint32_t topLength;
        std::uint32_t binsAtFftLen;
    };
    // A bin's kernel length is ceil(2 * rate / gap to the next bin), capped at fftLen. For the top
    // bin the gap runs from 7458.90 to 7902.43 Hz, or 443.53 Hz, so the length is ceil(88200 /
    // 443.53) = 199 at 44.1 kHz and ceil(96000 / 443.53) = 217 at 48 kHz.
    for (const Case c : {Case{44100.0f, 199, 2}, Case{48000.0f, 217, 4}}) {
        SCOPED_TRACE(c.sampleRate);
        const VariableQ transform(kMinAnalysisFrequency, kMaxAnalysisFrequency, c.sampleRate);
        EXPECT_NEAR(transform.binFrequency(79), 7458.90f, 0.01f);
        EXPECT_EQ(transform.kernelLength(79), c.topLength);
        // The lowest bin's gap is about 4.9 Hz, which asks for about 18,000 samples at 44.1 kHz.
        // That is more than 16384, so the length is capped. Bin 2 is also capped at 44.1 kHz, and
        // bins 1 to 4 at 48 kHz.
        EXPECT_EQ(transform.kernelLength(1), transform.fftLen());
        std::uint32_t limited = 0;
        for (std::uint32_t k = 1; k <= transform.binCount(); ++k) {
            if (transform.kernelLength(k) == transform.fftLen())
                ++limited;
            // Lengths never grow with k, because the gap between neighbouring bins widens as the
            // frequency rises.
            if (k > 1) {
                EXPECT_LE(transform.kernelLength(k), transform.kernelLength(k - 1)) << "k = " << k;
            }
        }
        EXPECT_EQ(limited, c.binsAtFftLen);
    }
}

TEST(VariableQKernel, RowsAreThinnedAndStoredHighestBinFirst)
{
    const VariableQ& transform = detectorTransform(44100.0f);
    const SparseMatrix& kernel = transform.kernel();
    ASSERT_EQ(kernel.rows(), 79u);
    EXPECT_EQ(kernel.cols(), 16384u);
    EXPECT_EQ(kernel.rowStarts().size(), 80u);
    EXPECT_FLOAT_EQ(kernel.threshold(), 0.0054f);
    // Every row must keep at least one entry, every stored value must exceed the threshold, and
    // columns must strictly ascend within a row.
    for (std::uint32_t r = 0; r < kernel.rows(); ++r) {
        const auto row = kernel.row(r);
        ASSERT_FALSE(row.empty()) << "row " << r;
        for (std::size_t i = 0; i < row.size(); ++i) {
            EXPECT_GT(std::abs(row[i].value), 0.0054f);
            if (i > 0) {
                EXPECT_LT(row[i - 1].column, row[i].column);
            }
        }
        // The strongest value of a row lies at its bin's centre column.
        const std::uint32_t k = transform.binCount() - r;
        // The bin's frequency expressed as an FFT column. For example, bin 1 at 82.41 Hz lies at
        // 82.41 * 16384 / 44100 ≈ 30.6.
        const double centre = transform.binFrequency(k) * 16384.0 / 44100.0;
        const auto strongest = std::max_element(row.begin(), row.end(), [](const KernelEntry& a, const KernelEntry& b) {
            return std::abs(a.value) < std::abs(b.value);
        });
        EXPECT_NEAR(strongest->column, centre, 1.0) << "row " << r;
    }
}

namespace {

// One kernel row computed straight from its definition, in double precision:
// a Hamming-windowed complex exponential at fk, nk samples long, divided by
// the window's sum, then transformed with a plain DFT of fftLen points and
// conjugated.
std::vector<std::complex<double>> referenceKernelRow(double fk, std::uint32_t nk, double sampleRate,
                                                     std::uint32_t fftLen)
{
    std::vector<std::complex<double>> exponential(nk);
    double windowSum = 0.0;
    for (std::uint32_t n = 0; n < nk; ++n) {
        // The Hamming window 0.54 - 0.46 cos(2πn / (nk - 1)). Its values are also summed for the
        // normalisation below.
        const double w = 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * n / (nk - 1.0));
        windowSum += w;
        exponential[n] = std::polar(w, 2.0 * std::numbers::pi * fk / sampleRate * n);
    }
    // turns[m] is exp(-2πi m / fftLen). The DFT term for column j and sample n is turns[j * n mod
    // fftLen], so no sine or cosine is computed inside the double loop. The 64-bit product keeps j
    // * n exact.
    std::vector<std::complex<double>> turns(fftLen);
    for (std::uint32_t m = 0; m < fftLen; ++m)
        turns[m] = std::polar(1.0, -2.0 * std::numbers::pi * m / fftLen);
    std::vector<std::complex<double>> row(fftLen);
    for (std::uint32_t j = 0; j < fftLen; ++j) {
        std::complex<double> sum = 0.0;
        for (std::uint32_t n = 0; n < nk; ++n)
            sum += exponential[n] * turns[(static_cast<std::uint64_t>(j) * n) % fftLen];
        // Dividing by the window's sum, rather than by nk, makes the scale independent of how long
        // the window is.
        row[j] = std::conj(sum / windowSum);
    }
    return row;
}

} // namespace

// The stored rows against the definition: the window's shape (Hamming, not
// Hann), its length from the distance to the next bin, the normalisation,
// the conjugation, and the thinning at 0.0054 all show in the values.
TEST(VariableQKernel, RowsMatchTheWindowedExponentialsTransformed)
{
    const float rate = 44100.0f;
    const VariableQ& transform = detectorTransform(rate);
    const std::uint32_t fftLen = transform.fftLen();
    for (const std::uint32_t k : {79u, 61u, 40u}) {
        SCOPED_TRACE(testing::Message() << "bin k = " << k);
        // fk is recomputed in double from 82.41 Hz, so the reference does not inherit float
        // rounding from binFrequency. For example, bin 40 is 82.41 * 2^(39/12) ≈ 784 Hz.
        const double fk = 82.41 * std::pow(2.0, (k - 1) / 12.0);
        const float upper = k == 79 ? kMaxAnalysisFrequency : transform.binFrequency(k + 1);
        // The same length rule as the kernel. The top bin has no next bin, so its gap is measured
        // to kMaxAnalysisFrequency.
        const auto nk = static_cast<std::uint32_t>(
            std::ceil((rate + rate) / (upper - transform.binFrequency(k))));
        const std::vector<std::complex<double>> reference = referenceKernelRow(fk, nk, rate, fftLen);

        const auto row = transform.kernel().row(transform.binCount() - k);
        std::size_t stored = 0;
        double largestError = 0.0;
        // Walks every column while stepping through the stored row in parallel, which works
        // because stored columns ascend. A column that was not stored counts as zero.
        for (std::uint32_t j = 0; j < fftLen; ++j) {
            const bool kept = stored < row.size() && row[stored].column == j;
            const std::complex<double> value = kept ? std::complex<double>(row[stored].value) : 0.0;
            if (kept) ++stored;
            // Clear of the threshold, a value must be stored or dropped as the
            // reference says; near it, float rounding may decide either way.
            if (std::abs(std::abs(reference[j]) - 0.0054) > 1e-4) {
                ASSERT_EQ(kept, std::abs(reference[j]) > 0.0054) << "column " << j;
            }
            if (kept) largestError = std::max(largestError, std::abs(value - reference[j]));
        }
        // Every stored entry was matched to a column, so none lies out of order or beyond fftLen -
        // 1.
        EXPECT_EQ(stored, row.size());
        // More than three entries per row shows that the thinning keeps a spread of columns around
        // the centre, not just its peak.
        EXPECT_GT(row.size(), 3u);
        EXPECT_LT(largestError, 1e-4);
    }
}

TEST(VariableQMagnitudes, SineAtATwoPeaksAtBinFive)
{
    for (const float rate : {44100.0f, 48000.0f}) {
        SCOPED_TRACE(rate);
        VariableQ& transform = detectorTransform(rate);
        const std::vector<float> magnitudes = magnitudesOf(transform, sine(110.0, rate, transform.fftLen()));
        // 110 Hz is 82.41 * 2^(5/12), five semitones up, so bin k = 6 peaks at the zero-based
        // index 5.
        EXPECT_EQ(peakIndex(magnitudes), 5u);
    }
}

// Every bin answers a sine at its own pitch about equally strongly, the top
// bins (C7 and up) as well as the lowest ones.
TEST(VariableQMagnitudes, EveryBinRespondsToItsOwnPitch)
{
    for (const float rate : {44100.0f, 48000.0f}) {
        SCOPED_TRACE(rate);
        VariableQ& transform = detectorTransform(rate);
        // binFrequency(6) is 110 Hz, read at index 5, since 1-based bin k appears at magnitudes[k
        // - 1]. A unit sine reads about 0.5 because a real sine splits its amplitude between the
        // positive and negative frequencies, and the window-sum normalisation keeps that half.
        const float lowResponse = magnitudesOf(transform, sine(transform.binFrequency(6), rate, transform.fftLen()))[5];
        EXPECT_NEAR(lowResponse, 0.5f, 0.05f);
        for (std::uint32_t bin = 0; bin < transform.binCount(); ++bin) {
            const std::vector<float> magnitudes =
                magnitudesOf(transform, sine(transform.binFrequency(bin + 1), rate, transform.fftLen()));
            EXPECT_EQ(peakIndex(magnitudes), bin);
            // Each bin must be both the peak for its own pitch and within 10% of the low bin's
            // response. The first checks the kernel's placement, the second its scale.
            EXPECT_NEAR(magnitudes[bin], lowResponse, 0.1f * lowResponse) << "bin " << bin;
        }
    }
}

TEST(ConstantQMagnitudes, WithoutAKernelThrowsAndWritesNothing)
{
    ConstantQ transform(kMinAnalysisFrequency, kMaxAnalysisFrequency, 44100.0f);
    const std::vector<float> samples(transform.fftLen(), 0.5f);
    std::vector<float> magnitudes(transform.binCount(), -1.0f);
    // A ConstantQ on which setKernel was never called throws "Invalid row" before it writes any
    // magnitude, as the untouched -1 values show.
    expectThrowWithText<std::invalid_argument>(
        [&] { transform.computeMagnitudes(samples.data(), samples.data() + samples.size(), magnitudes.data()); },
        "Invalid row");
    EXPECT_EQ(magnitudes, std::vector<float>(transform.binCount(), -1.0f));

    // 78 rows, one fewer than binCount. setKernel accepts it, and the mismatch is caught only when
    // magnitudes are computed.
    SparseMatrixBuilder tooFew(78, transform.fftLen(), 0.0f);
    transform.setKernel(tooFew.build());
    EXPECT_THROW(transform.computeMagnitudes(samples.data(), samples.data() + samples.size(), magnitudes.data()),
                 std::invalid_argument);
    EXPECT_EQ(magnitudes, std::vector<float>(transform.binCount(), -1.0f));

    // A kernel wider than the transform would index past its spectrum.
    SparseMatrixBuilder tooWide(79, transform.fftLen() + 1, 0.0f);
    // Unlike a wrong row count, too many columns are rejected when the kernel is installed.
    EXPECT_THROW(transform.setKernel(tooWide.build()), std::invalid_argument);
}

// A hand-made kernel: row 0 (the top bin) picks the DC column, every other
// row is empty. A constant window of 1.0 then reads 1 in the last magnitude.
TEST(ConstantQMagnitudes, RowsComeOutReversedAndEmptyRowsReadZero)
{
    ConstantQ transform(kMinAnalysisFrequency, kMaxAnalysisFrequency, 44100.0f);
    // Only rows 0 and 1 are started, and each startRow opens the next row in order. Rows that are
    // never started come out empty and read zero.
    SparseMatrixBuilder builder(transform.binCount(), transform.fftLen(), 0.0054f);
    builder.startRow();
    builder.insert(0, {1.0f, 0.0f});
    builder.startRow();
    builder.insert(0, {0.001f, 0.0f}); // below the threshold
    transform.setKernel(builder.build());

    const std::vector<float> magnitudes = magnitudesOf(transform, std::vector<float>(transform.fftLen(), 1.0f));
    ASSERT_EQ(magnitudes.size(), 79u);
    // Row 0 is the top bin, so its value lands at the last index, 78.
    EXPECT_FLOAT_EQ(magnitudes[78], 1.0f);
    for (std::size_t i = 0; i < 78; ++i)
        EXPECT_EQ(magnitudes[i], 0.0f) << i;
}

TEST(ConstantQMagnitudes, AShortWindowIsZeroPaddedAndALongOneCut)
{
    VariableQ& transform = detectorTransform(48000.0f);
    std::vector<float> full = sine(196.0, 48000.0, transform.fftLen());
    // Zeroing every sample from 6000 on makes this full-length window the zero-padded form of the
    // 6000-sample window below.
    std::fill(full.begin() + 6000, full.end(), 0.0f);
    const std::vector<float> expected = magnitudesOf(transform, full);

    const std::vector<float> shortWindow(full.begin(), full.begin() + 6000);
    EXPECT_EQ(magnitudesOf(transform, shortWindow), expected);

    std::vector<float> longWindow = full;
    // 500 extra samples at 0.9 go past fftLen. An identical result shows that samples beyond
    // fftLen are ignored.
    longWindow.resize(full.size() + 500, 0.9f);
    EXPECT_EQ(magnitudesOf(transform, longWindow), expected);
}

TEST(ConstantQKernel, RebuildingAfterAnAnalysisGivesTheSameKernel)
{
    VariableQ transform(kMinAnalysisFrequency, kMaxAnalysisFrequency, 44100.0f);
    // Kernels built before and after an analysis are compared, so building the kernel must not
    // read any state that computeMagnitudes leaves behind.
    const SparseMatrix first = transform.buildKernel();
    transform.setKernel(transform.buildKernel());
    magnitudesOf(transform, sine(440.0, 44100.0, transform.fftLen()));
    const SparseMatrix second = transform.buildKernel();

    ASSERT_EQ(first.entries().size(), second.entries().size());
    EXPECT_EQ(first.rowStarts(), second.rowStarts());
    for (std::size_t i = 0; i < first.entries().size(); ++i) {
        ASSERT_EQ(first.entries()[i].column, second.entries()[i].column) << i;
        // Values are compared exactly, not within a tolerance, so the build must be fully
        // deterministic.
        ASSERT_EQ(first.entries()[i].value, second.entries()[i].value) << i;
    }
}

TEST(ConstantQKernel, ConstantQualityKernelFindsItsBinsToo)
{
    ConstantQ transform(kMinAnalysisFrequency, kMaxAnalysisFrequency, 44100.0f);
    EXPECT_EQ(transform.kernelLength(1), 9000u); // ceil(44100 * q / 82.41)
    // With constant quality, the kernel length falls as frequency rises, since it is q periods of
    // each bin's frequency.
    EXPECT_LT(transform.kernelLength(79), transform.kernelLength(1));
    transform.setKernel(transform.buildKernel());
    EXPECT_EQ(transform.kernel().rows(), 79u);
    EXPECT_EQ(peakIndex(magnitudesOf(transform, sine(110.0, 44100.0, transform.fftLen()))), 5u);
    // binFrequency(73) is 82.41 * 2^6 ≈ 5274 Hz and peaks at index 72.
    const std::vector<float> high = magnitudesOf(transform, sine(transform.binFrequency(73), 44100.0, transform.fftLen()));
    EXPECT_EQ(peakIndex(high), 72u);
    EXPECT_GT(high[72], 0.4f);
}
