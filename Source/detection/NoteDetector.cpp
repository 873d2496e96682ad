#include "detection/NoteDetector.h"

#include <algorithm>
#include <stdexcept>

#include "core/NoteNames.h"
#include "core/SampleRing.h"
#include "detection/RateScale.h"

namespace {

// The fundamental's bin, its octave (+12) and its twelfth (+19).
constexpr std::int32_t kOctave = 12;
constexpr std::int32_t kTwelfth = 19;
// Below this total magnitude a window counts as silence.
constexpr float kMinTotalMagnitude = 0.0001f;
// MIDI number of the lowest bin (E2).
constexpr std::int32_t kLowestBinNote = 40;

}  // namespace

HarmonicChoice chooseHarmonicNote(const std::vector<float>& magnitudes) {
    const auto& m = magnitudes;
    const std::int32_t binCount = static_cast<std::int32_t>(m.size());
    HarmonicChoice choice;
    float best = 0.0f;
    for (std::int32_t i = 0; i < binCount - kTwelfth; ++i) {
        const float product = (m[i] * m[i + kOctave]) * m[i + kTwelfth];
        if (product > best) {  // strict: the first maximum wins
            best = product;
            choice.bestIndex = i;
        }
    }
    for (float magnitude : m) choice.total += magnitude;
    if (binCount > kTwelfth) {
        const std::int32_t b = choice.bestIndex;
        choice.harmonic = m[b];
        choice.harmonic += m[b + kOctave];
        choice.harmonic += m[b + kTwelfth];
    }
    return choice;
}

std::string noteNameForBin(std::int32_t bestIndex) {
    return midiNoteToName(kLowestBinNote + bestIndex);
}

NoteDetector::NoteDetector(float sampleRate, const DetectionConfig& config)
    : sampleRate_(sampleRate),
      config_(config),
      variableQ_(kMinAnalysisFrequency, kMaxAnalysisFrequency, sampleRate) {
    analysisBuffer_.assign(variableQ_.fftLen(), 0.0f);
    magnitudes_.assign(variableQ_.binCount(), 0.0f);
    variableQ_.setKernel(variableQ_.buildKernel());
    // The configured skip is a count at 44.1 and 48 kHz: it lasts as long at
    // every rate. The buffer holds at most fftLen samples, so a longer skip
    // could never be satisfied.
    const std::uint64_t longest = variableQ_.fftLen() - 1;
    config_.samplesToSkipAfterOnset =
        std::min(std::min(config_.samplesToSkipAfterOnset, longest) * durationScale(sampleRate), longest);
}

NoteDetector::~NoteDetector() = default;

void NoteDetector::installOnsetDetector(std::unique_ptr<OnsetDetector> detector) {
    onsetDetector_ = std::move(detector);
    status_ = DetectorStatus::WarmingUp;
}

void NoteDetector::forgetInput(SampleRingBuffer& inputRing) {
    // Not only the ring: the onset detector's last spectrum and smoothing
    // history still hold the last few frames and would raise their onset.
    if (onsetDetector_) onsetDetector_->reset();
    inputRing.discardUnread();
    bufferFill_ = 0;
    skipPending_ = false;
    if (status_ == DetectorStatus::Collecting) status_ = DetectorStatus::WarmingUp;
}

float NoteDetector::currentThreshold() const {
    return onsetDetector_ ? onsetDetector_->currentThreshold() : config_.adaptiveThresholdOffset;
}

void NoteDetector::dropFront(std::uint64_t count) {
    std::copy(analysisBuffer_.begin() + static_cast<std::ptrdiff_t>(count),
              analysisBuffer_.begin() + static_cast<std::ptrdiff_t>(bufferFill_),
              analysisBuffer_.begin());
    bufferFill_ -= count;
}

bool NoteDetector::process(SampleRingBuffer& inputRing, const DetectionHooks& hooks) {
    if (!onsetDetector_) throw std::logic_error("No onset detector installed");
    const std::uint64_t windowLength = analysisBuffer_.size();

    const std::int32_t available = inputRing.available();
    if (available == 0) return false;

    // A whole window waiting means we fell behind: start afresh rather than
    // analyse stale input. Only our read position moves; the producer may be
    // writing right now.
    if (static_cast<std::uint64_t>(available) >= windowLength) {
        forgetInput(inputRing);
        status_ = DetectorStatus::WarmingUp;
        return false;
    }

    const DetectorStatus oldStatus = status_;

    const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(available),
                                                    windowLength - bufferFill_);
    inputRing.read(analysisBuffer_.data() + bufferFill_, static_cast<std::int32_t>(n));
    const std::uint64_t start = bufferFill_;
    const std::uint64_t end = bufferFill_ + n;
    bufferFill_ = end;

    // Feed the new samples to the onset detector frame by frame. An onset
    // moves the window's start back to a few hops before the end of the
    // onset's frame, as the smoothing delays the detection by that much.
    const std::uint64_t framesBack = (onsetDetector_->smoothingWindowSize() + 1) / 2;
    const std::uint64_t back = onsetDetector_->hop() * framesBack;
    std::uint64_t pos = start;
    std::uint64_t space = onsetDetector_->remainingFillSize();
    bool onsetFound = false;
    std::uint64_t cut = 0;
    while (end - pos >= space) {
        onsetDetector_->fillFrame(analysisBuffer_.data() + pos, space);
        pos += space;
        const bool onset = onsetDetector_->processFrame();
        space = onsetDetector_->remainingFillSize();
        if (hooks.onOnsetValue) hooks.onOnsetValue(onsetDetector_->smoothedValue());
        if (onset) {
            onsetFound = true;
            if (hooks.onOnset) hooks.onOnset(static_cast<std::int32_t>(framesBack));
            cut = pos > back ? pos - back : 0;
        }
    }
    if (pos < end) onsetDetector_->fillFrame(analysisBuffer_.data() + pos, end - pos);

    if (status_ == DetectorStatus::WarmingUp && onsetDetector_->isWarmedUp())
        status_ = DetectorStatus::Ready;

    if (onsetFound) {
        if (cut > 0) dropFront(cut);
        skipPending_ = true;
        status_ = DetectorStatus::Collecting;
    } else if (status_ != DetectorStatus::Collecting) {
        bufferFill_ = 0;  // outside a collection samples only feed the onset detector
    }

    const std::uint64_t skip = config_.samplesToSkipAfterOnset;
    if (skipPending_ && bufferFill_ >= skip) {
        dropFront(skip);
        skipPending_ = false;
    }

    if (bufferFill_ < windowLength) return status_ != oldStatus;

    variableQ_.computeMagnitudes(analysisBuffer_.data(), analysisBuffer_.data() + windowLength,
                                 magnitudes_.data());
    if (hooks.onMagnitudes) hooks.onMagnitudes(magnitudes_);
    bufferFill_ = 0;

    const HarmonicChoice choice = chooseHarmonicNote(magnitudes_);
    if (choice.total < kMinTotalMagnitude ||
        choice.harmonic / choice.total < config_.noteToNoiseRatioThreshold) {
        status_ = DetectorStatus::Ready;
        return status_ != oldStatus;
    }
    status_ = DetectorStatus::NoteRecognised;
    noteName_ = noteNameForBin(choice.bestIndex);
    return true;
}
