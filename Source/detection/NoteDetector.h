#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/DetectionConfig.h"
#include "detection/ConstantQ.h"
#include "detection/OnsetDetector.h"

struct SampleRingBuffer;

// Note detection's progress; the session's update step reacts to changes.
enum class DetectorStatus : std::uint32_t {
    WarmingUp = 0,       // the onset detector's history is not yet full
    Ready = 1,           // waiting for an onset
    Collecting = 2,      // an onset was seen; the analysis window is filling
    NoteRecognised = 3,  // noteName() holds the recognised note
};

// Optional diagnostics; a hook that is not set is skipped.
struct DetectionHooks {
    std::function<void(float smoothedValue)> onOnsetValue;
    std::function<void(std::int32_t framesBack)> onOnset;
    std::function<void(const std::vector<float>& magnitudes)> onMagnitudes;
    std::function<void(float threshold)> onThreshold;
    std::function<void()> onTick;
};

// The harmonic choice over one window's semitone magnitudes: the note whose
// fundamental, octave and twelfth have the largest product.
struct HarmonicChoice {
    std::int32_t bestIndex = 0;  // bin of the fundamental; MIDI 40 + bestIndex
    float harmonic = 0.0f;       // magnitude in the three chosen bins
    float total = 0.0f;          // magnitude in all bins
};
HarmonicChoice chooseHarmonicNote(const std::vector<float>& magnitudes);

// Name of MIDI note 40 + bestIndex, such as "E2" for 0.
std::string noteNameForBin(std::int32_t bestIndex);

// Turns the stream of guitar samples into recognised note names: feeds the
// onset detector frame by frame and, after an onset, collects one analysis
// window, starting a fixed distance after the onset, for the variable-Q
// transform. Runs on the user-interface thread only; it is the sample ring's
// single consumer.
class NoteDetector {
public:
    // Builds the variable-Q kernel (the costly part of a session's start).
    NoteDetector(float sampleRate, const DetectionConfig& config);
    ~NoteDetector();
    NoteDetector(const NoteDetector&) = delete;
    NoteDetector& operator=(const NoteDetector&) = delete;

    // Replaces the onset detector and starts warming up again.
    void installOnsetDetector(std::unique_ptr<OnsetDetector> detector);

    // Forgets all input heard so far: drops the ring's unread samples and a
    // window being collected, and starts onset detection afresh, so that only
    // input arriving from now on can raise an onset. The last verdict stays
    // (a collection in progress ends in WarmingUp). As the ring's consumer it
    // moves the read position alone: the producer may be writing. Allocates
    // nothing.
    void forgetInput(SampleRingBuffer& inputRing);

    // Consumes unread samples (at most the free space of the analysis window)
    // and returns whether the status changed; true after every recognition,
    // false when nothing was read and after a backlog reset.
    bool process(SampleRingBuffer& inputRing, const DetectionHooks& hooks);

    float currentThreshold() const;

    DetectorStatus status() const { return status_; }
    const std::string& noteName() const { return noteName_; }
    const DetectionConfig& config() const { return config_; }
    const std::vector<float>& magnitudes() const { return magnitudes_; }
    std::uint32_t windowLength() const { return static_cast<std::uint32_t>(analysisBuffer_.size()); }

private:
    void dropFront(std::uint64_t count);

    DetectorStatus status_ = DetectorStatus::WarmingUp;
    float sampleRate_;
    DetectionConfig config_;
    std::unique_ptr<OnsetDetector> onsetDetector_;
    VariableQ variableQ_;
    std::uint64_t bufferFill_ = 0;
    std::vector<float> analysisBuffer_;
    bool skipPending_ = false;
    std::vector<float> magnitudes_;
    std::string noteName_;
};
