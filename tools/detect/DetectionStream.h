#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// The sample rates a recording may claim: those of the audio devices the
// program opens, with room on both sides.
inline constexpr float kMinRecordingRate = 8000.0f;
inline constexpr float kMaxRecordingRate = 384000.0f;

// Channel 0 of a sound file, read block by block so that memory does not grow
// with the file. Throws std::runtime_error with libsndfile's reason when the
// file cannot be opened, and with the claimed rate when the header's sample
// rate lies outside [kMinRecordingRate, kMaxRecordingRate].
class SoundFileReader {
public:
    explicit SoundFileReader(const std::string& path);
    ~SoundFileReader();
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    float sampleRate() const { return sampleRate_; }
    // Up to maxFrames samples of channel 0 into destination; 0 at the end.
    std::size_t read(float* destination, std::size_t maxFrames);

private:
    void* file_ = nullptr;  // SNDFILE, kept out of this header
    int channels_ = 1;
    float sampleRate_ = 0.0f;
    std::vector<float> frames_;  // one block of interleaved frames
};

// Channel 0 of a sound file and its rate, whole (for short test recordings).
// Throws as SoundFileReader does.
struct Recording {
    std::vector<float> samples;
    float sampleRate = 0.0f;
};
Recording readRecording(const std::string& path);

// Plays samples into a controller as stream callbacks and ticks its update
// step on a clock of stream time (50 ms, as the program's timer, unless a
// slower user-interface thread is to be imitated), which carries over between
// calls.
class StreamDriver {
public:
    StreamDriver(TrainingSessionController& controller, float sampleRate,
                 double tickSeconds = kTickSeconds);

    void play(const float* samples, std::size_t count);
    void play(const std::vector<float>& samples) { play(samples.data(), samples.size()); }
    void playSilence(double seconds);

    // Stream time of the tick being run (inside update) or last run.
    double tickTime() const { return static_cast<double>(ticks_) * tickSeconds_; }
    double streamTime() const { return static_cast<double>(framesPlayed_) / sampleRate_; }

    // What the last callback wrote to the two output channels (silence plus
    // the reference note).
    const std::vector<float>& outputLeft() const { return left_; }
    const std::vector<float>& outputRight() const { return right_; }

private:
    void callback(const float* input, int frames);

    TrainingSessionController& controller_;
    float sampleRate_;
    double tickSeconds_;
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

// A session's detection over a stream of samples played in pieces: every note
// it recognises, with one second of silence after the last piece so that a
// note near the end is decided too. No note is judged right: the session has
// one round that never ends, so detection is never started afresh.
class NoteRecogniser {
public:
    NoteRecogniser(float sampleRate, const DetectionConfig& config);
    ~NoteRecogniser();

    void play(const float* samples, std::size_t count);
    // Plays the closing second of silence and hands over the notes.
    std::vector<RecognisedNote> finish();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

std::vector<RecognisedNote> detectNotes(const std::vector<float>& samples, float sampleRate,
                                        const DetectionConfig& config);
// The same over a sound file, read block by block; rate 0 takes the file's.
std::vector<RecognisedNote> detectNotesInFile(const std::string& path, float sampleRate,
                                              const DetectionConfig& config);
