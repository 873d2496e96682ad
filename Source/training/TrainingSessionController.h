#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/AppSettings.h"
#include "core/DetectionConfig.h"
#include "core/SampleRing.h"
#include "detection/NoteDetector.h"

struct SoundFontSynth;

enum class SessionState : std::uint32_t {
    Idle = 0,        // no session
    Presenting = 1,  // a new target was just set
    Listening = 2,   // recognised notes are judged
    Answered = 4,    // the target was played; the next round starts in the same step
};

// Runs a training session: draws a target note from the range, presents it
// (and sounds it when asked), runs note detection on the guitar's input,
// judges recognised notes, keeps score and streak, and ends after
// detectionConfig.notesPerSession rounds.
//
// Threads: pushInput and mixReferenceNote run on the audio thread; everything
// else, callbacks included, on the user-interface thread. The public fields
// below are for reading by the pages; only the controller writes them.
class TrainingSessionController {
public:
    // soundFont points at the owner's synthesizer pointer (which may be null:
    // no reference notes); synthMutex guards every call on the synthesizer.
    TrainingSessionController(SoundFontSynth** soundFont, std::mutex* synthMutex,
                              float sampleRate, const DetectionConfig& config);
    ~TrainingSessionController();
    TrainingSessionController(const TrainingSessionController&) = delete;
    TrainingSessionController& operator=(const TrainingSessionController&) = delete;

    // User-interface thread.
    void start(const TrainingSettings& given);  // throws on an invalid note name
    void stop();
    void pause();
    void resume();
    void replayReferenceNote();
    void setSampleRate(float rate);
    void update();  // the 50 ms step
    void startReferenceNote(std::int32_t midiNote);
    void stopReferenceNote();

    // Audio thread: never allocates, locks only synthMutex around the render.
    void pushInput(const float* input, int frameCount);
    void mixReferenceNote(float* left, float* right, int frameCount);

    // Callbacks; one that is not set is skipped.
    std::function<void()> onStateChanged;
    std::function<void(bool)> onDetectorActivity;
    std::function<void()> onStatsChanged;
    std::function<void()> onNewNote;
    std::function<void(const std::string& playedNote)> onIncorrect;
    std::function<void()> onCorrect;
    std::function<void(std::int32_t correctCount, std::int32_t roundsCompleted)> onSessionComplete;

    SoundFontSynth** soundFont;
    std::mutex* synthMutex;
    float sampleRate;
    std::int32_t presetIndex = 0;  // set by the owner

    SampleRingBuffer inputRing;
    PeakHistory peakHistory;  // read by the input level display
    std::vector<float> renderBuffer;
    static constexpr std::int32_t maxRenderFrames = 512;

    std::unique_ptr<NoteDetector> detector;
    DetectionConfig detectionConfig;  // notesPerSession is the session length
    DetectionHooks hooks;

    SessionState state = SessionState::Idle;
    std::atomic<bool> running{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> referencePlaying{false};

    TrainingSettings settings;  // the running session's copy
    std::string currentNoteName;
    std::int32_t currentNote = 0;
    std::int32_t rangeLow;
    std::int32_t rangeHigh;
    std::mt19937 randomEngine;

    std::int32_t correctCount = 0;
    std::int32_t roundsCompleted = 0;
    std::int32_t streak = 0;
    bool mistakeInRound = false;

    // Highest target drawn: the detector names notes up to D#7 (MIDI 99), so
    // a range reaching E7 draws at most D#7 and every round can be answered.
    static constexpr std::int32_t kHighestAnswerableNote = 99;

private:
    void nextRound();
    void evaluateDetectedNote();
    void setState(SessionState newState);
    bool soundFontLoaded() const { return soundFont != nullptr && *soundFont != nullptr; }
};
