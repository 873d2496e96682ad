#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "DetectionStream.h"
#include "Resample.h"
#include "TestSignals.h"

// Real guitar recordings (Tests/data/guitar, see ATTRIBUTION.md) through the
// session's detection as the program runs it.

namespace {

const std::string kData = std::string(QUENFOR_TEST_DATA) + "/guitar/";

std::vector<std::string> names(const std::vector<RecognisedNote>& notes) {
    std::vector<std::string> out;
    for (const auto& note : notes) out.push_back(note.name);
    return out;
}

struct Pluck {
    double onset;
    std::string note;
};

// A take's list of plucks: file,onset_time_s,expected_note lines under a header.
std::vector<Pluck> readPlucks(const std::string& path) {
    std::vector<Pluck> plucks;
    std::ifstream list(path);
    std::string line;
    std::getline(list, line);  // header
    while (std::getline(list, line)) {
        std::stringstream fields(line);
        std::string file, onset, note;
        std::getline(fields, file, ',');
        std::getline(fields, onset, ',');
        std::getline(fields, note, ',');
        plucks.push_back({std::stod(onset), note});
    }
    return plucks;
}

}  // namespace

TEST(RealAudio, SingleNotesAcrossTheRangeAreRecognisedAsLabelled) {
    struct Case {
        const char* file;
        const char* note;
    };
    const Case cases[] = {
        {"44100-nyanstrat-F2.wav", "F2"},   // low E string, first fret
        {"44100-nyanstrat-A3.wav", "A3"},
        {"48000-nyanstrat-C5.wav", "C5"},
        {"48000-nyanstrat-D6.wav", "D6"},   // high E string, 22nd fret
        {"44100-fluidr3-27-C7.wav", "C7"},  // rendered: beyond the guitar's frets
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Recording recording = readRecording(kData + c.file);
        const auto notes = detectNotes(recording.samples, recording.sampleRate, DetectionConfig{});
        EXPECT_EQ(names(notes), std::vector<std::string>{c.note});
        if (!notes.empty()) {
            // The pluck starts at 0.3 s; the verdict follows about 0.4 s later.
            EXPECT_GT(notes[0].time, 0.65);
            EXPECT_LT(notes[0].time, 0.85);
        }
    }
}

TEST(RealAudio, ContinuousTakeYieldsItsNotesInOrder) {
    const std::vector<Pluck> plucks = readPlucks(kData + "take1-44100.csv");
    ASSERT_EQ(plucks.size(), 20u);

    const Recording take = readRecording(kData + "take1-44100.wav");
    const auto notes = detectNotes(take.samples, take.sampleRate, DetectionConfig{});

    // Every recognition belongs to the pluck before it (decided within a
    // second) and names that pluck's note; no pluck is reported twice.
    std::size_t next = 0;
    for (const auto& note : notes) {
        while (next < plucks.size() && plucks[next].onset + 1.0 < note.time) ++next;
        ASSERT_LT(next, plucks.size()) << "recognition at " << note.time << " after the last pluck";
        EXPECT_GE(note.time, plucks[next].onset) << note.name << " before its pluck";
        EXPECT_EQ(note.name, plucks[next].note) << "pluck at " << plucks[next].onset;
        ++next;
    }
    // The onset detector finds no onset for two plucks of this take (B2 at
    // 1.845 s over the ringing G2, and E5 at 24.03 s); all others are named.
    EXPECT_GE(notes.size(), 18u);
}

namespace {

std::vector<float> scaledToPeak(std::vector<float> samples, double peakDbfs) {
    float peak = 0.0f;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    const auto gain = static_cast<float>(std::pow(10.0, peakDbfs / 20.0) / peak);
    for (float& s : samples) s *= gain;
    return samples;
}

}  // namespace

// An ordinary interface level leaves a guitar's peaks well below full scale;
// the detection's default parameters must hear it there too.
TEST(RealAudio, QuietPlucksAreRecognisedWithTheDefaultParameters) {
    const char* const files[][2] = {
        {"44100-nyanstrat-F2.wav", "F2"},
        {"44100-nyanstrat-A3.wav", "A3"},
        {"48000-nyanstrat-C5.wav", "C5"},
        {"48000-nyanstrat-D6.wav", "D6"},
        {"44100-fluidr3-27-C7.wav", "C7"},
    };
    for (const auto& [file, note] : files) {
        const Recording recording = readRecording(kData + file);
        for (const double peak : {-6.0, -12.0, -18.0, -24.0, -30.0}) {
            SCOPED_TRACE(testing::Message() << file << " with its peak at " << peak << " dBFS");
            const auto notes =
                detectNotes(scaledToPeak(recording.samples, peak), recording.sampleRate, DetectionConfig{});
            EXPECT_EQ(names(notes), std::vector<std::string>{note});
        }
    }
}

// Background noise of an ordinary input is no note, however loud it is
// relative to the quiet plucks above.
TEST(RealAudio, PinkNoiseYieldsNoNote) {
    for (const float rate : {44100.0f, 48000.0f}) {
        for (const double rms : {-60.0, -45.0, -30.0}) {
            SCOPED_TRACE(testing::Message() << "pink noise at " << rms << " dBFS RMS, " << rate << " Hz");
            const auto notes = detectNotes(pinkNoise(20.0f, rate, rms), rate, DetectionConfig{});
            EXPECT_EQ(names(notes), std::vector<std::string>{});
        }
    }
}

// A driver glitch (one absurd sample, a burst of infinities or NaNs) before
// a pluck or inside its analysis window must neither deafen the session nor
// name a note that was not played (NaNs in the window made every bin NaN,
// which the harmonic choice took for E2).
TEST(RealAudio, InputGlitchesDoNotDeafenTheSessionNorNameANote) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float value;
        std::size_t length;  // samples
        double at;           // seconds into the recording (the pluck is at 0.3 s)
    };
    const Case cases[] = {
        {"one sample of 1e20 before the pluck", 1e20f, 1, 0.1},
        {"one sample of -1e20 before the pluck", -1e20f, 1, 0.1},
        {"a burst of infinities before the pluck", inf, 256, 0.1},
        {"a burst of NaNs before the pluck", nan, 256, 0.1},
        {"one NaN 0.1 s into the pluck", nan, 1, 0.4},
        {"a burst of NaNs 0.1 s into the pluck", nan, 64, 0.4},
        {"a burst of infinities 0.1 s into the pluck", -inf, 64, 0.4},
    };
    const Recording recording = readRecording(kData + "48000-nyanstrat-C5.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> samples = recording.samples;
        const auto at = static_cast<std::size_t>(c.at * recording.sampleRate);
        std::fill(samples.begin() + static_cast<std::ptrdiff_t>(at),
                  samples.begin() + static_cast<std::ptrdiff_t>(at + c.length), c.value);
        // The same pluck again after the glitched one: the session still hears.
        samples.insert(samples.end(), recording.samples.begin(), recording.samples.end());
        EXPECT_EQ(names(detectNotes(samples, recording.sampleRate, DetectionConfig{})),
                  (std::vector<std::string>{"C5", "C5"}));
    }
}

namespace {

struct Take {
    const char* name;  // take1-44100 is Tests/data/guitar/take1-44100.wav and .csv
    std::vector<Pluck> plucks;
    Recording recording;
    std::vector<std::string> named;  // at the recorded rate
};

// The note recognised within a second after each pluck, "" for none.
std::vector<std::string> namedPlucks(const std::vector<Pluck>& plucks,
                                     const std::vector<RecognisedNote>& notes) {
    std::vector<std::string> named;
    for (const Pluck& pluck : plucks) {
        const auto mine = std::find_if(notes.begin(), notes.end(), [&](const RecognisedNote& note) {
            return note.time >= pluck.onset && note.time < pluck.onset + 1.0;
        });
        named.push_back(mine == notes.end() ? "" : mine->name);
    }
    return named;
}

}  // namespace

// The two takes heard at every rate the audio settings offer: the detector
// hears the same durations at every rate, so it finds and names the same
// plucks as at the recorded rate (one pluck of a take may go either way).
class RealAudioAtEveryRate : public testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        for (const char* name : {"take1-44100", "take2-48000"}) {
            Take take{name, readPlucks(kData + name + ".csv"), readRecording(kData + name + ".wav"), {}};
            take.named = namedPlucks(take.plucks, detectNotes(take.recording.samples,
                                                              take.recording.sampleRate, DetectionConfig{}));
            takes_.push_back(std::move(take));
        }
    }
    static void TearDownTestSuite() { takes_.clear(); }

    static std::vector<Take> takes_;
};

std::vector<Take> RealAudioAtEveryRate::takes_;

TEST_P(RealAudioAtEveryRate, FindsAndNamesThePlucksNamedAtTheRecordedRate) {
    const int rate = GetParam();
    for (const Take& take : takes_) {
        SCOPED_TRACE(testing::Message() << take.name << " at " << rate << " Hz");
        ASSERT_EQ(take.plucks.size(), 20u);
        const auto recordedRate = static_cast<int>(take.recording.sampleRate);
        // At the recorded rate the takes are named nearly whole.
        EXPECT_GE(std::count_if(take.named.begin(), take.named.end(),
                                [](const std::string& name) { return !name.empty(); }),
                  18);

        const std::vector<float> samples = rate == recordedRate
                                               ? take.recording.samples
                                               : resample(take.recording.samples, recordedRate, rate);
        const auto notes = detectNotes(samples, static_cast<float>(rate), DetectionConfig{});
        const std::vector<std::string> named = namedPlucks(take.plucks, notes);
        // A recognition that names no pluck (a second one within a pluck's
        // second, or one between plucks) differs as much as a missed pluck.
        const auto namedCount = std::count_if(named.begin(), named.end(),
                                              [](const std::string& name) { return !name.empty(); });
        auto differing = static_cast<std::int64_t>(notes.size()) - namedCount;
        std::string differences = differing > 0 ? " " + std::to_string(differing) + " extra recognitions;" : "";
        for (std::size_t i = 0; i < take.plucks.size(); ++i) {
            if (named[i] == take.named[i]) continue;
            ++differing;
            differences += " " + take.plucks[i].note + " at " + std::to_string(take.plucks[i].onset) +
                           " s: '" + take.named[i] + "' at the recorded rate, '" + named[i] + "' here;";
        }
        EXPECT_LE(differing, 1) << differences;
    }
}

INSTANTIATE_TEST_SUITE_P(OfferedRates, RealAudioAtEveryRate,
                         testing::Values(44100, 48000, 88200, 96000, 176400, 192000),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Hz";
                         });
