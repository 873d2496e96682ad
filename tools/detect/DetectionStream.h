#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/DetectionConfig.h"

class TrainingSessionController;

// Helpers that run a session's detection over recorded audio the way the
// program does: 512-frame audio callbacks (pushInput, then mixReferenceNote)
// and the update step every 50 ms of stream time. Used by quenfor-detect, the
// benchmark and the tests on real recordings.

inline constexpr int kCallbackFrames = 512;
inline constexpr double kTickSeconds = 0.05;

// Channel 0 of a sound file and its rate. Throws std::runtime_error with
// libsndfile's reason when the file cannot be read.
struct Recording {
    std::vector<float> samples;
    float sampleRate = 0.0f;
};
Recording readRecording(const std::string& path);

// Plays samples into a controller as stream callbacks and ticks its update
// step on a 50 ms clock of stream time, which carries over between calls.
class StreamDriver {
public:
    StreamDriver(TrainingSessionController& controller, float sampleRate);

    void play(const float* samples, std::size_t count);
    void play(const std::vector<float>& samples) { play(samples.data(), samples.size()); }
    void playSilence(double seconds);

    // Stream time of the tick being run (inside update) or last run.
    double tickTime() const { return static_cast<double>(ticks_) * kTickSeconds; }
    double streamTime() const { return static_cast<double>(framesPlayed_) / sampleRate_; }

    // What the last callback wrote to the two output channels (silence plus
    // the reference note).
    const std::vector<float>& outputLeft() const { return left_; }
    const std::vector<float>& outputRight() const { return right_; }

private:
    void callback(const float* input, int frames);

    TrainingSessionController& controller_;
    float sampleRate_;
    std::uint64_t framesPlayed_ = 0;
    std::int64_t ticks_ = 0;
    std::vector<float> left_;
    std::vector<float> right_;
    std::vector<float> silence_;
};

struct RecognisedNote {
    double time = 0.0;  // stream time of the tick that recognised it, in seconds
    std::string name;
};

// Every note a session's detection recognises in the samples, followed by one
// second of silence so that a note near the end is decided too. Nothing is
// judged: the session never ends on its own.
std::vector<RecognisedNote> detectNotes(const std::vector<float>& samples, float sampleRate,
                                        const DetectionConfig& config);
