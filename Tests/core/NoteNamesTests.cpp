/*
 * Checks conversions between note names and MIDI numbers, where C4 is 60 and A4 is 69, the
 * guitar-range check and the analysis frequency bounds. Parsing and formatting are tested on their
 * own, then against each other. Malformed names must throw std::invalid_argument with one of three
 * exact texts, and the texts show which check ran first. The round trip shows that the parser
 * accepts no octave below 0, so the names of MIDI 0 to 11, which format with octave -1, do not
 * parse back.
 */
#include "core/NoteNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace {

const char* const kLengthText = "'noteName' should be two or three characters";
const char* const kPitchText =
    "'noteName' is invalid. Note name without octave index is not found in the list of valid options";
const char* const kOctaveText = "'noteName' contains octave index which is out of the valid midi octaves range";

// Returns the exception text, or "no error" when parsing succeeds, so that a missing throw fails
// the comparison with a readable value instead of passing silently.
std::string parseError(const std::string& name)
{
    try {
        noteNameToMidi(name);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(NoteNames, ParsesNamesToMidiNumbers)
{
    const struct { const char* name; int midi; } cases[] = {
        {"C4", 60}, {"A4", 69}, {"E2", 40}, {"E5", 76}, {"E7", 100},
        {"C0", 12}, {"G9", 127}, {"G#9", 128}, {"B9", 131}, {"F#3", 54},
    };
    for (const auto& c : cases)
        EXPECT_EQ(noteNameToMidi(c.name), c.midi) << c.name;
}

TEST(NoteNames, MalformedNamesThrowTheFirstFailingCheck)
{
    // The checks run in order: length first, so the four-character "D#10" fails on length. Then
    // comes the pitch name, where lower case, flats and "H" fail. "D#" and "Ex" pass both of these
    // and fail only on the octave.
    const struct { const char* name; const char* text; } cases[] = {
        {"", kLengthText}, {"E", kLengthText}, {"D#10", kLengthText},
        {"c4", kPitchText}, {"Db4", kPitchText}, {"H#", kPitchText}, {"D-1", kPitchText},
        {"D#", kOctaveText}, {"Ex", kOctaveText},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseError(c.name), c.text) << '"' << c.name << '"';
}

TEST(NoteNames, ParsesAViewWithoutTerminator)
{
    // The view covers only "A4" in a three-byte array with no terminator, so reading past the
    // view's end would see "A4X".
    const char buffer[] = {'A', '4', 'X'};
    EXPECT_EQ(noteNameToMidi(std::string_view(buffer, 2)), 69);
}

TEST(NoteNames, FormatsMidiNumbers)
{
    const struct { int midi; const char* name; } cases[] = {
        {0, "C-1"}, {2, "D-1"}, {11, "B-1"}, {12, "C0"}, {40, "E2"}, {100, "E7"}, {127, "G9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(midiNoteToName(c.midi), c.name) << c.midi;
    // -1 and 128 lie just outside 0..127, one on each side.
    for (int bad : {-1, 128}) {
        try {
            midiNoteToName(bad);
            ADD_FAILURE() << bad << " did not throw";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "'midiNote' out of valid MIDI range (0-127)");
        }
    }
}

TEST(NoteNames, RoundTripsEveryParsableName)
{
    // MIDI 12 is C0, the lowest name with a parsable octave. 0..11 format as octave -1, which the
    // parser rejects.
    for (int midi = 12; midi <= 127; ++midi)
        EXPECT_EQ(noteNameToMidi(midiNoteToName(midi)), midi);
    for (int midi = 0; midi < 12; ++midi)
        EXPECT_THROW(noteNameToMidi(midiNoteToName(midi)), std::invalid_argument);
}

TEST(NoteNames, GuitarRangeIsE2ToE7)
{
    for (const char* name : {"E2", "A4", "E7"})
        EXPECT_TRUE(isNoteInGuitarRange(name)) << name;
    for (const char* name : {"D#2", "F7", "G#9", "E", "Z5", ""})
        EXPECT_FALSE(isNoteInGuitarRange(name)) << name;
}

TEST(NoteNames, AnalysisBoundsAreSinglePrecision)
{
    EXPECT_FLOAT_EQ(kMinAnalysisFrequency, 82.41f);
    // The values must be exactly equal, so the bound must be computed in float the same way: 82.41
    // Hz raised by 79 semitones, about 7902.43 Hz.
    EXPECT_EQ(kMaxAnalysisFrequency, std::pow(2.0f, 79.0f / 12.0f) * 82.41f);
    EXPECT_NEAR(kMaxAnalysisFrequency, 7902.43f, 0.01f);
}
