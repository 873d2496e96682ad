#include "DetectionStream.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>

#include <sndfile.h>

#include "training/TrainingSessionController.h"

Recording readRecording(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw std::runtime_error("Cannot read " + path + ": " + sf_strerror(nullptr));
    Recording recording;
    recording.sampleRate = static_cast<float>(info.samplerate);
    std::vector<float> frames(static_cast<std::size_t>(info.frames) *
                              static_cast<std::size_t>(info.channels));
    const sf_count_t read = sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    recording.samples.resize(static_cast<std::size_t>(read));
    for (sf_count_t i = 0; i < read; ++i)
        recording.samples[static_cast<std::size_t>(i)] =
            frames[static_cast<std::size_t>(i * info.channels)];
    return recording;
}

StreamDriver::StreamDriver(TrainingSessionController& controller, float sampleRate)
    : controller_(controller),
      sampleRate_(sampleRate),
      left_(kCallbackFrames),
      right_(kCallbackFrames),
      silence_(kCallbackFrames, 0.0f) {}

void StreamDriver::callback(const float* input, int frames) {
    std::fill(left_.begin(), left_.end(), 0.0f);
    std::fill(right_.begin(), right_.end(), 0.0f);
    controller_.pushInput(input, frames);
    controller_.mixReferenceNote(left_.data(), right_.data(), frames);
    framesPlayed_ += static_cast<std::uint64_t>(frames);
    // The timer fires every 50 ms of stream time and sees what arrived so far.
    while (static_cast<double>(ticks_ + 1) * kTickSeconds * sampleRate_ <=
           static_cast<double>(framesPlayed_)) {
        ++ticks_;
        controller_.update();
    }
}

void StreamDriver::play(const float* samples, std::size_t count) {
    for (std::size_t done = 0; done < count; done += kCallbackFrames) {
        const std::size_t frames = std::min<std::size_t>(kCallbackFrames, count - done);
        callback(samples + done, static_cast<int>(frames));
    }
}

void StreamDriver::playSilence(double seconds) {
    const auto frames = static_cast<std::size_t>(std::llround(seconds * sampleRate_));
    for (std::size_t done = 0; done < frames; done += kCallbackFrames)
        callback(silence_.data(),
                 static_cast<int>(std::min<std::size_t>(kCallbackFrames, frames - done)));
}

std::vector<RecognisedNote> detectNotes(const std::vector<float>& samples, float sampleRate,
                                        const DetectionConfig& config) {
    DetectionConfig endless = config;
    endless.notesPerSession = std::numeric_limits<std::int32_t>::max();
    SoundFontSynth* noSynth = nullptr;
    std::mutex synthMutex;
    TrainingSessionController controller(&noSynth, &synthMutex, sampleRate, endless);
    StreamDriver driver(controller, sampleRate);
    std::vector<RecognisedNote> notes;
    controller.onDetectorActivity = [&](bool) {
        if (controller.detector->status() == DetectorStatus::NoteRecognised)
            notes.push_back({driver.tickTime(), controller.detector->noteName()});
    };
    TrainingSettings settings;
    settings.playReferenceNote = false;
    controller.start(settings);
    driver.play(samples);
    driver.playSilence(1.0);
    return notes;
}
