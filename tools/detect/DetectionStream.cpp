/*
 * Reads channel 0 of sound files with libsndfile and feeds the samples, in pieces of at most
 * kCallbackFrames, into a training session controller whose update step runs on a clock of stream
 * time. SoundFileReader opens and checks a file and takes channel 0 out of one interleaved block
 * per read. readRecording keeps every block in memory, while detectNotesInFile passes each block
 * straight to a NoteRecogniser. NoteRecogniser owns a controller with no synth and a StreamDriver
 * over it, and records each note the detector reports as recognised. play may be called any number
 * of times before finish, because the driver's frame and tick counts carry over between calls.
 */
#include "DetectionStream.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>

#include <sndfile.h>

#include "training/TrainingSessionController.h"

namespace {

// Frames per block read from a sound file.
constexpr std::size_t kReadBlockFrames = 65536;

std::string rateText(int rate) { return std::to_string(rate) + " Hz"; }

}  // namespace

SoundFileReader::SoundFileReader(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // Passing nullptr to sf_strerror gives the reason the last sf_open failed.
    if (file == nullptr)
        throw std::runtime_error("Cannot read " + path + ": " + sf_strerror(nullptr));
    const auto rate = static_cast<float>(info.samplerate);
    if (!(rate >= kMinRecordingRate && rate <= kMaxRecordingRate) || info.channels < 1) {
        // The file is closed here because file_ is not yet set, and the destructor does not run
        // when a constructor throws.
        sf_close(file);
        // A header with no channel is reported as such before the rate, whatever rate it claims.
        if (info.channels < 1) throw std::runtime_error(path + " has no audio channel");
        throw std::runtime_error(path + " claims a sample rate of " + rateText(info.samplerate) +
                                 ", outside " + rateText(static_cast<int>(kMinRecordingRate)) +
                                 " to " + rateText(static_cast<int>(kMaxRecordingRate)));
    }
    file_ = file;
    channels_ = info.channels;
    sampleRate_ = rate;
    // One block of interleaved frames, for example 65536 × 2 = 131072 floats for a stereo file.
    frames_.resize(kReadBlockFrames * static_cast<std::size_t>(channels_));
}

SoundFileReader::~SoundFileReader() { sf_close(static_cast<SNDFILE*>(file_)); }

// Reads in blocks of at most kReadBlockFrames and copies only the first sample of each frame. For
// example, maxFrames 100000 gives a read of 65536 frames and then one of 34464, unless the file
// ends first.
std::size_t SoundFileReader::read(float* destination, std::size_t maxFrames) {
    std::size_t done = 0;
    while (done < maxFrames) {
        const std::size_t want = std::min(kReadBlockFrames, maxFrames - done);
        const sf_count_t got = sf_readf_float(static_cast<SNDFILE*>(file_), frames_.data(),
                                              static_cast<sf_count_t>(want));
        // End of file and an error both end the loop, so the caller just sees fewer frames than it
        // asked for.
        if (got <= 0) break;
        for (sf_count_t i = 0; i < got; ++i)
            destination[done + static_cast<std::size_t>(i)] =
                frames_[static_cast<std::size_t>(i) * static_cast<std::size_t>(channels_)];
        done += static_cast<std::size_t>(got);
    }
    return done;
}

Recording readRecording(const std::string& path) {
    SoundFileReader reader(path);
    Recording recording;
    recording.sampleRate = reader.sampleRate();
    std::vector<float> block(kReadBlockFrames);
    // The loop ends when read returns 0. Unlike detectNotesInFile, memory here grows with the
    // file.
    while (const std::size_t got = reader.read(block.data(), block.size()))
        recording.samples.insert(recording.samples.end(), block.begin(),
                                 block.begin() + static_cast<std::ptrdiff_t>(got));
    return recording;
}

StreamDriver::StreamDriver(TrainingSessionController& controller, float sampleRate,
                           double tickSeconds)
    : controller_(controller),
      sampleRate_(sampleRate),
      tickSeconds_(tickSeconds),
      left_(kCallbackFrames),
      right_(kCallbackFrames),
      silence_(kCallbackFrames, 0.0f) {}

void StreamDriver::callback(const float* input, int frames) {
    // The outputs are zeroed so that mixReferenceNote writes onto silence, not onto the previous
    // callback's output.
    std::fill(left_.begin(), left_.end(), 0.0f);
    std::fill(right_.begin(), right_.end(), 0.0f);
    controller_.pushInput(input, frames);
    controller_.mixReferenceNote(left_.data(), right_.data(), frames);
    framesPlayed_ += static_cast<std::uint64_t>(frames);
    // The timer fires every tick of stream time and sees what arrived so far.
    while (static_cast<double>(ticks_ + 1) * tickSeconds_ * sampleRate_ <=
           static_cast<double>(framesPlayed_)) {
        // ticks_ is raised before update, so tickTime() read during update is the time of this
        // tick.
        ++ticks_;
        controller_.update();
    }
}

void StreamDriver::play(const float* samples, std::size_t count) {
    for (std::size_t done = 0; done < count; done += kCallbackFrames) {
        // The last piece may be short. For example, 1000 samples go in as 512 and then 488.
        const std::size_t frames = std::min<std::size_t>(kCallbackFrames, count - done);
        callback(samples + done, static_cast<int>(frames));
    }
}

void StreamDriver::playSilence(double seconds) {
    // For example, 1.0 s at 44100 Hz is 44100 frames: 86 callbacks of 512 frames, then one of 68.
    const auto frames = static_cast<std::size_t>(std::llround(seconds * sampleRate_));
    for (std::size_t done = 0; done < frames; done += kCallbackFrames)
        callback(silence_.data(),
                 static_cast<int>(std::min<std::size_t>(kCallbackFrames, frames - done)));
}

// Members are initialised in declaration order. noSynth and synthMutex must come before
// controller, which takes their addresses, and controller must come before driver, which keeps a
// reference to it. Keeping Parts on the heap keeps these addresses fixed for the lambdas that
// capture p.
struct NoteRecogniser::Parts {
    Parts(float sampleRate, const DetectionConfig& config)
        : controller(&noSynth, &synthMutex, sampleRate, config), driver(controller, sampleRate) {}

    SoundFontSynth* noSynth = nullptr;
    std::mutex synthMutex;
    TrainingSessionController controller;
    StreamDriver driver;
    std::vector<RecognisedNote> notes;
};

NoteRecogniser::NoteRecogniser(float sampleRate, const DetectionConfig& config) {
    DetectionConfig endless = config;
    // The largest int32 count keeps the single round from ending.
    endless.notesPerSession = std::numeric_limits<std::int32_t>::max();
    parts_ = std::make_unique<Parts>(sampleRate, endless);
    Parts& p = *parts_;
    // One endless round: a new round starts detection afresh, so a recognised
    // note that happened to match the (random) target would change what is
    // heard next. A target no recognition names keeps the round open.
    p.controller.onNewNote = [&p] { p.controller.currentNoteName.clear(); };
    p.controller.onDetectorActivity = [&p](bool) {
        // Only a status of NoteRecognised at the moment of the call is recorded, stamped with the
        // driver's current tick time.
        if (p.controller.detector->status() == DetectorStatus::NoteRecognised)
            p.notes.push_back({p.driver.tickTime(), p.controller.detector->noteName()});
    };
    TrainingSettings settings;
    // With no reference note, the outputs that mixReferenceNote writes play no part here.
    settings.playReferenceNote = false;
    p.controller.start(settings);
}

NoteRecogniser::~NoteRecogniser() = default;

void NoteRecogniser::play(const float* samples, std::size_t count) {
    parts_->driver.play(samples, count);
}

std::vector<RecognisedNote> NoteRecogniser::finish() {
    // The trailing second lets a note near the end reach a decision before the list is moved out.
    parts_->driver.playSilence(1.0);
    return std::move(parts_->notes);
}

std::vector<RecognisedNote> detectNotes(const std::vector<float>& samples, float sampleRate,
                                        const DetectionConfig& config) {
    NoteRecogniser recogniser(sampleRate, config);
    recogniser.play(samples.data(), samples.size());
    return recogniser.finish();
}

std::vector<RecognisedNote> detectNotesInFile(const std::string& path, float sampleRate,
                                              const DetectionConfig& config) {
    SoundFileReader reader(path);
    // A positive rate replaces the file's rate without resampling, so only the detector and the
    // tick clock change.
    NoteRecogniser recogniser(sampleRate > 0.0f ? sampleRate : reader.sampleRate(), config);
    std::vector<float> block(kReadBlockFrames);
    while (const std::size_t got = reader.read(block.data(), block.size()))
        recogniser.play(block.data(), got);
    return recogniser.finish();
}
