#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

// The two rings between the audio thread and the user-interface thread.
//
// SampleRingBuffer: single producer (the stream callback) and single consumer
// (note detection). Only the producer stores writePos, with release order,
// after the samples it covers are in place; only the consumer stores readPos.
// Both positions are set to 0 only while the producer does not write.
// The producer never looks at readPos, so nothing orders a consumer's read of
// a slot before the producer's next write to it one lap later: the slots are
// therefore stored and loaded atomically, without ordering (plain moves).
//
// PeakHistory: one peak level per 256 input samples, written by the audio
// thread and read lock-free by the input level display. writeCount grows and
// is stored with release order after the peak it counts; the newest peak is in
// slot (writeCount - 1) % capacity. Instead of overflowing (after about 130
// days of input) writeCount steps back to a value that names the same slot and
// is still >= capacity, so readers may use plain positive arithmetic.

// Largest input value taken as sound, 60 dB above full scale. A value beyond
// it, an infinity or a NaN can only be a glitch of the driver or the device:
// both rings store it as silence, so that one bad sample can neither peg the
// level display nor turn note detection's spectra and running mean infinite
// (and then NaN) for the rest of the session.
inline constexpr float kMaxInputMagnitude = 1000.0f;
inline float audibleSample(float value) {
    // Written so that a NaN fails the comparison too.
    return value >= -kMaxInputMagnitude && value <= kMaxInputMagnitude ? value : 0.0f;
}

struct SampleRingBuffer {
    static constexpr std::int32_t kCapacity = 65536;

    SampleRingBuffer();

    // Unread samples: writePos - readPos, plus capacity when negative. Loads
    // writePos with acquire order, so the samples counted may be read after.
    std::int32_t available() const;

    // Producer side: copies count samples in at writePos (at most two block
    // copies per capacity's worth; glitches become 0, see audibleSample), then
    // publishes them with one release store of writePos. Never looks at
    // readPos: a slow consumer loses samples.
    void write(const float* input, std::int32_t count);

    // Consumer side: copies count unread samples out from readPos and moves
    // readPos past them. count must not exceed available().
    void read(float* destination, std::int32_t count);

    // Consumer side: discards every unread sample by moving readPos alone to
    // the current writePos (safe while the producer writes).
    void discardUnread();

    // Both positions to 0. Only while the producer does not write.
    void resetPositions();

    const std::int32_t capacity = kCapacity;
    std::vector<std::atomic<float>> samples;
    std::atomic<std::int32_t> readPos{0};
    std::atomic<std::int32_t> writePos{0};
};

struct PeakHistory {
    static constexpr std::int32_t kCapacity = 1024;
    static constexpr std::int32_t kChunkSize = 256;

    PeakHistory();

    // Audio thread: folds frameCount samples (glitches as 0, see
    // audibleSample) into the running chunk peak and stores one peak per
    // completed chunk.
    void push(const float* input, std::int32_t frameCount);

    const std::int32_t capacity = kCapacity;
    const std::int32_t chunkSize = kChunkSize;
    // Slots are stored and loaded atomically without ordering; writeCount
    // orders them.
    std::vector<std::atomic<float>> peaks;
    std::atomic<std::int32_t> writeCount{0};
    float currentPeak = 0.0f;  // audio thread only
    std::int32_t chunkFill = 0;  // audio thread only
};

// Copies count consecutive ring values starting at slot start into
// destination, wrapping from the last slot to slot 0.
void copyFromRing(float* destination, const float* ring, std::int32_t capacity,
                  std::int32_t start, std::int32_t count);
// The same for the peak history's atomic slots (relaxed loads).
void copyFromRing(float* destination, const std::atomic<float>* ring,
                  std::int32_t capacity, std::int32_t start, std::int32_t count);
