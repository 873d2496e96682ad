#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Note names such as "C4" or "F#3" and their MIDI numbers. One table of sharp
// pitch names serves the whole program: targets and detected notes are
// compared as these texts.

inline constexpr std::array<const char*, 12> kNoteNames = {
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

inline constexpr float kMinAnalysisFrequency = 82.41f;

// 79 semitones above E2, computed once in single precision: the variable-Q
// bin count is derived from the ratio of the two floats, and only this exact
// float gives 79 bins.
extern const float kMaxAnalysisFrequency;

// Throws std::invalid_argument for a malformed name. Accepts C0..B9 (12..131).
std::int32_t noteNameToMidi(std::string_view noteName);

// Throws std::invalid_argument outside 0..127. MIDI 0..11 format as octave -1.
std::string midiNoteToName(std::int32_t midiNote);

// True for names from "E2" to "E7"; false (never an exception) otherwise.
bool isNoteInGuitarRange(const std::string& noteName);
