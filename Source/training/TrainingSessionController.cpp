#include "training/TrainingSessionController.h"

#include <algorithm>
#include <utility>

#include "core/NoteNames.h"
#include "detection/OnsetDetector.h"
#include "detection/RateScale.h"
#include "synth/SoundFontSynth.h"

namespace {

// The lowest note the detector can name (E2).
constexpr std::int32_t kLowestAnswerableNote = 40;
constexpr float kReferenceVelocity = 1.0f;

template <typename Callback, typename... Args>
void fire(const Callback& callback, Args&&... args) {
    if (callback) callback(std::forward<Args>(args)...);
}

}  // namespace

TrainingSessionController::TrainingSessionController(SoundFontSynth** soundFont,
                                                     std::mutex* synthMutex, float sampleRate,
                                                     const DetectionConfig& config)
    : soundFont(soundFont),
      synthMutex(synthMutex),
      sampleRate(sampleRate),
      renderBuffer(static_cast<std::size_t>(2 * maxRenderFrames), 0.0f),
      detectionConfig(config),
      rangeLow(noteNameToMidi("E2")),
      rangeHigh(noteNameToMidi("E5")),
      randomEngine(std::random_device{}()) {}

TrainingSessionController::~TrainingSessionController() { stop(); }

void TrainingSessionController::start(const TrainingSettings& given) {
    if (running) return;
    // Parse before changing anything: a bad name leaves the controller as it was.
    std::int32_t low = noteNameToMidi(given.rangeStart);
    std::int32_t high = noteNameToMidi(given.rangeEnd);
    if (low > high) std::swap(low, high);
    settings = given;
    // Draw only notes the detector can name, so every round can be answered
    // (the range may reach E7; the detector names E2 to D#7).
    rangeLow = std::clamp(low, kLowestAnswerableNote, kHighestAnswerableNote);
    rangeHigh = std::clamp(high, kLowestAnswerableNote, kHighestAnswerableNote);

    inputRing.resetPositions();  // the producer is not writing: running is false
    running = true;
    paused = false;

    correctCount = 0;
    roundsCompleted = 0;
    streak = 0;
    mistakeInRound = false;
    fire(onStatsChanged);

    detector = std::make_unique<NoteDetector>(sampleRate, detectionConfig);
    const DetectionConfig& c = detector->config();
    detector->installOnsetDetector(std::make_unique<OnsetDetector>(
        onsetLog2FrameSize(sampleRate), c.overlapDenominator, c.amplitudeAcceptanceThreshold,
        c.adaptiveThresholdOffset, c.smoothingWindowSize, c.pastMklMeanUpdateRate));

    nextRound();
}

void TrainingSessionController::stop() {
    stopReferenceNote();
    running = false;
    paused = false;
    setState(SessionState::Idle);
}

void TrainingSessionController::pause() {
    if (running && !paused) paused = true;
}

void TrainingSessionController::resume() {
    if (!paused) return;
    inputRing.resetPositions();  // the producer is not writing: paused is true
    paused = false;
}

void TrainingSessionController::replayReferenceNote() {
    if (!running || paused) return;
    if (settings.mode != TrainingMode::Ear && !settings.playReferenceNote) return;
    if (state != SessionState::Presenting && state != SessionState::Listening) return;
    // Release the sounding note first: a second note-on of the same key would
    // stay unreleased and sound again under later reference notes.
    stopReferenceNote();
    startReferenceNote(currentNote);
}

void TrainingSessionController::setSampleRate(float rate) { sampleRate = rate; }

void TrainingSessionController::update() {
    if (!running || paused) return;

    const bool changed = detector->process(inputRing, hooks);
    fire(hooks.onThreshold, detector->currentThreshold());
    fire(hooks.onTick);

    if (changed && detector->status() != DetectorStatus::WarmingUp) {
        fire(onDetectorActivity, true);
        if (detector->status() == DetectorStatus::NoteRecognised && state == SessionState::Listening)
            evaluateDetectedNote();
    }
    if (state == SessionState::Presenting) setState(SessionState::Listening);
    if (state == SessionState::Answered) nextRound();
}

void TrainingSessionController::nextRound() {
    // A round judges only what is played once its target is shown: input
    // still waiting in the ring (the rest of the last answer, or a pluck made
    // just before) must not be heard as an answer to the new target.
    detector->forgetInput(inputRing);
    std::uniform_int_distribution<std::int32_t> draw(rangeLow, rangeHigh);
    currentNote = draw(randomEngine);
    currentNoteName = midiNoteToName(currentNote);
    mistakeInRound = false;
    fire(onNewNote);
    setState(SessionState::Presenting);
    if (settings.mode == TrainingMode::Ear || settings.playReferenceNote)
        startReferenceNote(currentNote);
}

void TrainingSessionController::evaluateDetectedNote() {
    const std::string played = detector->noteName();
    if (played == currentNoteName) {
        if (!mistakeInRound) {
            ++correctCount;
            ++streak;
        }
        ++roundsCompleted;
        setState(SessionState::Answered);
        stopReferenceNote();
        fire(onStatsChanged);
        fire(onCorrect);
        if (roundsCompleted >= detectionConfig.notesPerSession) {
            stop();
            fire(onSessionComplete, correctCount, roundsCompleted);
        }
        return;
    }
    streak = 0;
    mistakeInRound = true;
    fire(onStatsChanged);
    fire(onIncorrect, played);
}

void TrainingSessionController::setState(SessionState newState) {
    if (newState == state) return;
    state = newState;
    fire(onStateChanged);
}

void TrainingSessionController::startReferenceNote(std::int32_t midiNote) {
    if (!soundFontLoaded()) return;
    std::lock_guard<std::mutex> lock(*synthMutex);
    SoundFontSynth::noteOn(*soundFont, presetIndex, midiNote, kReferenceVelocity);
    referencePlaying = true;
}

void TrainingSessionController::stopReferenceNote() {
    if (!referencePlaying || !soundFontLoaded()) return;
    std::lock_guard<std::mutex> lock(*synthMutex);
    SoundFontSynth::noteOff(*soundFont, presetIndex, currentNote);
    referencePlaying = false;
}

void TrainingSessionController::pushInput(const float* input, int frameCount) {
    peakHistory.push(input, frameCount);
    if (running.load() && !paused.load()) inputRing.write(input, frameCount);
}

void TrainingSessionController::mixReferenceNote(float* left, float* right, int frameCount) {
    if (!referencePlaying.load() || !soundFontLoaded()) return;
    const int frames = std::min(maxRenderFrames, frameCount);
    {
        std::lock_guard<std::mutex> lock(*synthMutex);
        SoundFontSynth::renderFloat(*soundFont, renderBuffer.data(), frames);
    }
    for (int i = 0; i < frames; ++i) {
        left[i] += renderBuffer[static_cast<std::size_t>(2 * i)];
        right[i] += renderBuffer[static_cast<std::size_t>(2 * i + 1)];
    }
}
