#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <wx/string.h>

class wxConfigBase;

// The tuning values of note detection and the session length. Built-in
// defaults, optionally overridden by a hand-edited detection.ini.
struct DetectionConfig {
    std::uint32_t overlapDenominator = 8;         // frames share frameSize / value samples
    // Low enough that a pluck at an ordinary interface level (peaks of -18 to
    // -36 dBFS) still lifts the onset value over the adaptive threshold.
    float amplitudeAcceptanceThreshold = 0.0001f; // floor of spectral magnitudes
    std::uint64_t smoothingWindowSize = 5;        // onset values in the moving average
    float adaptiveThresholdOffset = 10.0f;        // added to the running mean
    float pastMklMeanUpdateRate = 0.1f;           // rate of the running mean
    std::uint64_t samplesToSkipAfterOnset = 4096; // dropped after an onset
    float noteToNoiseRatioThreshold = 0.3f;       // least share of the note's harmonics
    std::int32_t notesPerSession = 20;            // rounds in a session
};

// Smallest usable overlap denominator: with 1 the overlap equals the frame and
// the onset frames would never advance, so the loader rejects it too.
inline constexpr std::uint32_t kMinOverlapDenominator = 2;

// Reads detection.ini at `path`. Every rejected entry keeps its default and
// appends one human-readable UTF-8 line to `issues` (nothing is removed from
// it). A missing file gives the defaults and no line. Never throws because of
// the file's content.
DetectionConfig loadDetectionConfig(const wxString& path, std::vector<std::string>& issues);

// Updates `field` from the entry at `key` when it exists, parses as the
// field's type and lies within [lower, upper]; otherwise leaves it alone and,
// for a present but unusable entry, appends one line to `issues`.
void readConfigValue(const wxConfigBase& config, const wxString& key, std::uint32_t& field,
                     std::uint32_t lower, std::uint32_t upper, std::vector<std::string>& issues);
void readConfigValue(const wxConfigBase& config, const wxString& key, float& field,
                     float lower, float upper, std::vector<std::string>& issues);
void readConfigValue(const wxConfigBase& config, const wxString& key, std::uint64_t& field,
                     std::uint64_t lower, std::uint64_t upper, std::vector<std::string>& issues);
void readConfigValue(const wxConfigBase& config, const wxString& key, std::int32_t& field,
                     std::int32_t lower, std::int32_t upper, std::vector<std::string>& issues);

// The float as "%g" prints it (promoted to double): 1e-09, 0.0001, 1000.
std::string formatFloat(float value);
