/*
 * Converts between note names such as "F#3" and MIDI numbers through the shared sharp-name table,
 * and computes the upper analysis frequency once at start-up. Both conversions use octave (n + 1)
 * × 12, so MIDI 60 is "C4".
 */
#include "core/NoteNames.h"

#include <cmath>
#include <stdexcept>

namespace {

float computeMaxAnalysisFrequency()
{
    const float exponent = 79.0f / 12.0f;
    // Evaluated in float throughout: 2^(79/12) × 82.41, about 7.9 kHz.
    return std::pow(2.0f, exponent) * kMinAnalysisFrequency;
}

} // namespace

// Dynamic initialisation happens before main(), so before the application
// object exists, as the detector relies on.
const float kMaxAnalysisFrequency = computeMaxAnalysisFrequency();

std::int32_t noteNameToMidi(std::string_view noteName)
{
    if (noteName.size() != 2 && noteName.size() != 3)
        throw std::invalid_argument("'noteName' should be two or three characters");

    // All but the last character is the pitch: "C#4" gives "C#" (index 1) and "E2" gives "E"
    // (index 4).
    const std::string_view pitch = noteName.substr(0, noteName.size() - 1);
    int pitchIndex = -1;
    for (std::size_t i = 0; i < kNoteNames.size(); ++i) {
        if (pitch == kNoteNames[i]) {
            pitchIndex = static_cast<int>(i);
            break;
        }
    }
    if (pitchIndex < 0)
        throw std::invalid_argument(
            "'noteName' is invalid. Note name without octave index is not found in the list of valid options");

    const char octaveChar = noteName.back();
    if (octaveChar < '0' || octaveChar > '9')
        throw std::invalid_argument("'noteName' contains octave index which is out of the valid midi octaves range");

    const int octave = octaveChar - '0';
    // "E2" gives (2 + 1) × 12 + 4 = 40; "C#4" gives 61.
    return (octave + 1) * 12 + pitchIndex;
}

std::string midiNoteToName(std::int32_t midiNote)
{
    if (midiNote < 0 || midiNote > 127)
        throw std::invalid_argument("'midiNote' out of valid MIDI range (0-127)");
    // Integer division and remainder invert noteNameToMidi: 40 gives octave 3 − 1 = 2 and pitch 40
    // % 12 = 4, so "E2".
    const int octave = midiNote / 12 - 1;
    return std::string(kNoteNames[static_cast<std::size_t>(midiNote % 12)]) + std::to_string(octave);
}

bool isNoteInGuitarRange(const std::string& noteName)
{
    std::int32_t midi = 0;
    try {
        midi = noteNameToMidi(noteName);
    } catch (const std::invalid_argument&) {
        return false;
    }
    // Computed on the first call only: E2 is 40 and E7 is 100.
    static const std::int32_t lowest = noteNameToMidi("E2");
    static const std::int32_t highest = noteNameToMidi("E7");
    return midi >= lowest && midi <= highest;
}
