#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DetectionStream.h"

// Real guitar recordings (Tests/data/guitar, see ATTRIBUTION.md) through the
// session's detection as the program runs it.

namespace {

const std::string kData = std::string(QUENFOR_TEST_DATA) + "/guitar/";

std::vector<std::string> names(const std::vector<RecognisedNote>& notes) {
    std::vector<std::string> out;
    for (const auto& note : notes) out.push_back(note.name);
    return out;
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
    struct Pluck {
        double onset;
        std::string note;
    };
    std::vector<Pluck> plucks;
    std::ifstream list(kData + "take1-44100.csv");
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
