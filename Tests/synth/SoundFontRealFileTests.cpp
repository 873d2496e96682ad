// The two General MIDI fonts from Debian: they load, list their presets in
// order, and every guitar preset sounds A4 and E2 at the right pitch; the
// reference note's guitar has its level and its brightness.

#include "SoundFontBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace sftest;

namespace
{

constexpr int32_t kRate = 48000;
constexpr double kA4 = 440.0;
constexpr double kE2 = 440.0 * 0.18728838857; // 2^(-29/12): 82.41 Hz

// Normalised autocorrelation of x at lag k.
double correlation(const std::vector<double>& x, size_t k)
{
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i + k < x.size(); ++i)
    {
        xy += x[i] * x[i + k];
        xx += x[i] * x[i];
        yy += x[i + k] * x[i + k];
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// Peak of the autocorrelation near `lag`, refined by a parabola through
// its neighbours.
double refinedPeak(const std::vector<double>& x, size_t lag, size_t radius)
{
    size_t best = lag;
    double bestValue = -2.0;
    for (size_t k = lag > radius ? lag - radius : 1; k <= lag + radius; ++k)
    {
        double value = correlation(x, k);
        if (value > bestValue)
        {
            bestValue = value;
            best = k;
        }
    }
    const double a = correlation(x, best - 1), b = bestValue, c = correlation(x, best + 1);
    const double denominator = a - 2 * b + c;
    return denominator < 0 ? best + 0.5 * (a - c) / denominator : double(best);
}

// Fundamental frequency of a sustained tone: the first strong peak of the
// autocorrelation gives the period; the peak several periods further on
// refines it.
double measurePitch(const std::vector<double>& x, double rate)
{
    const size_t minLag = size_t(rate / 1500), maxLag = size_t(rate / 50);
    std::vector<double> r(maxLag + 2);
    double top = 0;
    for (size_t k = minLag; k <= maxLag + 1; ++k)
    {
        r[k] = correlation(x, k);
        top = std::max(top, r[k]);
    }
    size_t period = 0;
    for (size_t k = minLag + 1; k <= maxLag && period == 0; ++k)
    {
        if (r[k] >= 0.85 * top && r[k] >= r[k - 1] && r[k] >= r[k + 1])
            period = k;
    }
    if (period == 0)
        return 0;
    const double coarse = refinedPeak(x, period, 1);
    // Many periods on, the peak sits at the long-term period, within a
    // third of a period of the coarse estimate's multiple.
    const size_t periods = std::max<size_t>(1, size_t(x.size() / 3 / coarse));
    const size_t lag = size_t(std::lround(coarse * periods));
    const double fine = refinedPeak(x, lag, std::min(lag / 100, size_t(coarse / 3)) + 1);
    return rate * periods / fine;
}

// Renders `key` held for `seconds` and returns the left plus right channel
// from `from` seconds on.
std::vector<double> renderHeld(SoundFontSynth* synth, int32_t preset, int32_t key, double from, double seconds)
{
    SoundFontSynth::setOutput(synth, SoundFontOutputMode::InterleavedStereo, kRate, 0.0f);
    SoundFontSynth::noteOn(synth, preset, key, 1.0f);
    std::vector<double> out;
    std::vector<float> buffer(2 * 512);
    const size_t total = size_t(seconds * kRate), skip = size_t(from * kRate);
    for (size_t done = 0; done < total; done += 512)
    {
        SoundFontSynth::renderFloat(synth, buffer.data(), 512);
        for (size_t i = 0; i < 512; ++i)
        {
            if (done + i >= skip)
                out.push_back(double(buffer[2 * i]) + buffer[2 * i + 1]);
        }
    }
    SoundFontSynth::noteOff(synth, preset, key);
    // Let the release run out so the next note starts from silence.
    for (int i = 0; i < 400 && synth->voiceCount > 0; ++i)
        SoundFontSynth::renderFloat(synth, buffer.data(), 512);
    return out;
}

double cents(double measured, double expected) { return 1200.0 * std::log2(measured / expected); }

struct RealFont
{
    const char* name;
    const char* path;
    int32_t presetCount;
};

void PrintTo(const RealFont& f, std::ostream* os) { *os << f.name; }

class RealSoundFont : public ::testing::TestWithParam<RealFont>
{
};

void expectSortedWithJazzGuitar(const SoundFontSynth* synth)
{
    for (int32_t i = 1; i < synth->presetCount; ++i)
    {
        const SoundFontPreset& a = synth->presets[i - 1];
        const SoundFontPreset& b = synth->presets[i];
        ASSERT_TRUE(a.bank < b.bank || (a.bank == b.bank && a.presetNumber <= b.presetNumber)) << i;
    }
    const int32_t jazz = SoundFontSynth::findPresetIndex(synth, 26, 0);
    ASSERT_GE(jazz, 0);
    EXPECT_STREQ(synth->presets[jazz].name, "Jazz Guitar");
}

// Where a font's own data keeps a note from measuring within 3 cents. The
// synthesizer plays these exactly as the file describes them: a loop of a
// whole number of samples fixes the sustained pitch (TimGM6mb's loops hold a
// single period), and a recording without a loop in its first second sounds
// at the pitch it was recorded at. "Guitar Harmonics" sounds a harmonic.
struct PitchException
{
    const char* font;
    uint16_t program;
    int32_t key;
    double harmonic;      // the measured pitch is this multiple of the key's
    double toleranceCents;
};

constexpr PitchException kPitchExceptions[] = {
    {"TimGM6mb", 26, 69, 1, 4.0},   // loop of 44 samples: +3.2 cents
    {"TimGM6mb", 27, 69, 1, 4.0},   // same loop
    {"TimGM6mb", 28, 69, 1, 4.0},   // same loop
    {"TimGM6mb", 29, 69, 1, 4.0},   // same loop
    {"TimGM6mb", 27, 40, 1, 4.0},   // loop of one period: +3.1 cents
    {"TimGM6mb", 28, 40, 1, 4.5},   // loop of 224 samples: +3.7 cents
    {"TimGM6mb", 31, 69, 2, 3.0},   // octave harmonic
    {"TimGM6mb", 31, 40, 4, 4.0},   // two octaves up; loop: -3.2 cents
    {"FluidR3", 26, 40, 1, 5.0},    // recording before its loop: -4.2 cents
    {"FluidR3", 28, 69, 1, 6.0},    // palm-muted recording, no loop: +4.8 cents
    {"FluidR3", 30, 40, 1, 9.0},    // distorted recording, loop after 11 s: +8.3 cents
    {"FluidR3", 31, 69, 2, 5.0},    // octave harmonic: -4.1 cents
    {"FluidR3", 31, 40, 4, 3.0},    // two octaves up
};

// One test per font, so that the 148 MB file is read once per run: it loads,
// lists its presets in order, and every guitar preset plays in tune.
TEST_P(RealSoundFont, LoadsListsPresetsInOrderAndPlaysGuitarsInTune)
{
    const std::string path = GetParam().path;
    SynthPtr synth = loadFromFile(path);
    ASSERT_NE(synth, nullptr) << path;
    EXPECT_EQ(synth->presetCount, GetParam().presetCount);
    expectSortedWithJazzGuitar(synth.get());
    for (uint16_t program = 24; program <= 31; ++program)
    {
        const int32_t preset = SoundFontSynth::findPresetIndex(synth.get(), program, 0);
        ASSERT_GE(preset, 0) << "program " << program;
        for (auto [key, expected] : {std::pair{69, kA4}, std::pair{40, kE2}})
        {
            double harmonic = 1.0, tolerance = 3.0;
            for (const PitchException& e : kPitchExceptions)
            {
                if (std::string(GetParam().name) == e.font && e.program == program && e.key == key)
                {
                    harmonic = e.harmonic;
                    tolerance = e.toleranceCents;
                }
            }
            std::vector<double> tone = renderHeld(synth.get(), preset, key, 0.25, 0.85);
            const double pitch = measurePitch(tone, kRate);
            EXPECT_NEAR(cents(pitch, expected * harmonic), 0.0, tolerance)
                << path << " program " << program << " (" << synth->presets[preset].name << ") key " << key
                << ": " << pitch << " Hz";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SoundFontRealFiles, RealSoundFont,
                         ::testing::Values(RealFont{"TimGM6mb", "/usr/share/sounds/sf2/TimGM6mb.sf2", 136},
                                           RealFont{"FluidR3", "/usr/share/sounds/sf2/FluidR3_GM.sf2", 189}),
                         [](const ::testing::TestParamInfo<RealFont>& info) { return std::string(info.param.name); });

// In-place radix-2 FFT; the size is a power of two.
void fft(std::vector<std::complex<double>>& x)
{
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const std::complex<double> turn = std::polar(1.0, -2.0 * M_PI / double(length));
        for (size_t start = 0; start < n; start += length)
        {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < length / 2; ++k, w *= turn)
            {
                const std::complex<double> a = x[start + k], b = x[start + k + length / 2] * w;
                x[start + k] = a + b;
                x[start + k + length / 2] = a - b;
            }
        }
    }
}

// Amplitude-weighted mean frequency of a Hann-windowed stretch of `size`
// samples (a power of two) from the start of x: where the tone's energy sits.
double spectralCentroid(const std::vector<double>& x, size_t size, double rate)
{
    std::vector<std::complex<double>> spectrum(size);
    for (size_t i = 0; i < size && i < x.size(); ++i)
        spectrum[i] = x[i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(size)));
    fft(spectrum);
    double weighted = 0.0, total = 0.0;
    for (size_t k = 1; k < size / 2; ++k)
    {
        const double magnitude = std::abs(spectrum[k]);
        weighted += magnitude * double(k) * rate / double(size);
        total += magnitude;
    }
    return total > 0.0 ? weighted / total : 0.0;
}

double rmsDecibels(const std::vector<double>& x, size_t size)
{
    double sum = 0.0;
    for (size_t i = 0; i < size && i < x.size(); ++i)
        sum += x[i] * x[i];
    return 10.0 * std::log10(sum / double(size));
}

// The reference note's own preset (bank 0, program 26 of TimGM6mb) brightens
// every note through its modulation envelope's sweep of the filter cutoff:
// without it the guitar sounds dull. Its brightness and level at A3, a
// tenth of a second into the note, as this font sounds them.
TEST(SoundFontRealFiles, ReferenceGuitarKeepsItsBrightnessAndLevel)
{
    SynthPtr synth = loadFromFile("/usr/share/sounds/sf2/TimGM6mb.sf2");
    ASSERT_NE(synth, nullptr);
    const int32_t preset = SoundFontSynth::findPresetIndex(synth.get(), 26, 0);
    ASSERT_GE(preset, 0);
    constexpr size_t kWindow = 8192; // 0.17 s
    const std::vector<double> tone = renderHeld(synth.get(), preset, 57, 0.1, 0.1 + double(kWindow) / kRate + 0.02);
    ASSERT_GE(tone.size(), kWindow);
    // About 750 Hz; about 340 Hz when the envelope's sweep is lost.
    EXPECT_NEAR(spectralCentroid(tone, kWindow, kRate), 750.0, 75.0);
    EXPECT_NEAR(rmsDecibels(tone, kWindow), -7.2, 1.0);
}

TEST(SoundFontRealFiles, PitchMeasureFindsASineWithinACent)
{
    for (double f : {kE2, kA4, 1000.0})
    {
        std::vector<double> x(kRate / 2);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = std::sin(2 * M_PI * f * i / kRate) + 0.3 * std::sin(4 * M_PI * f * i / kRate);
        EXPECT_NEAR(cents(measurePitch(x, kRate), f), 0.0, 0.5) << f;
    }
}

} // namespace
