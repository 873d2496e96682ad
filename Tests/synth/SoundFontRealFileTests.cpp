// The two General MIDI fonts from Debian: they load, list their presets in
// order, and every guitar preset sounds A4 and E2 at the right pitch.

#include "SoundFontBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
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
