/*
 * Implements a single-producer, single-consumer ring of atomic samples alongside a history of
 * per-chunk peaks. The producer owns writePos and the consumer owns readPos. Each side loads its
 * own position relaxed, stores its samples relaxed, and publishes the new position with a release
 * store. The other side's acquire load of that position then makes the samples before it visible.
 * PeakHistory follows the same pattern, with a slot chosen by its running writeCount.
 */
#include "core/SampleRing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

void storeAudible(std::atomic<float>* slots, const float* values, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i)
        slots[i].store(audibleSample(values[i]), std::memory_order_relaxed);
}

}  // namespace

// std::atomic<float> starts at 0 (value-initialised since C++20).
SampleRingBuffer::SampleRingBuffer() : samples(static_cast<std::size_t>(kCapacity)) {}

std::int32_t SampleRingBuffer::available() const {
    const std::int32_t write = writePos.load(std::memory_order_acquire);
    const std::int32_t read = readPos.load(std::memory_order_relaxed);  // ours
    const std::int32_t unread = write - read;
    // A negative difference means the writer has wrapped past the end: with capacity 8, read 6 and
    // write 2, −4 + 8 gives 4 unread samples.
    return unread < 0 ? unread + capacity : unread;
}

void SampleRingBuffer::write(const float* input, std::int32_t count) {
    std::int32_t write = writePos.load(std::memory_order_relaxed);  // ours
    // A block longer than the ring keeps only its newest capacity samples;
    // the older ones would be overwritten anyway.
    while (count > 0) {
        const std::int32_t piece = std::min(count, capacity);
        // The samples that fit before the end of the ring go there, and the rest wrap to slot 0:
        // with capacity 8, write 6 and piece 5, slots 6–7 and 0–2 are filled and write becomes 3.
        const std::int32_t first = std::min(capacity - write, piece);
        storeAudible(samples.data() + write, input, first);
        storeAudible(samples.data(), input + first, piece - first);
        write += piece;
        if (write >= capacity) write -= capacity;
        input += piece;
        count -= piece;
    }
    // Published only after every sample store, so a reader that acquires this position also sees
    // those samples.
    writePos.store(write, std::memory_order_release);
}

void SampleRingBuffer::read(float* destination, std::int32_t count) {
    std::int32_t read = readPos.load(std::memory_order_relaxed);  // ours
    // Nothing here checks available(), so a count beyond it would return older samples.
    copyFromRing(destination, samples.data(), capacity, read, count);  // relaxed loads
    read += count;
    if (read >= capacity) read -= capacity;
    readPos.store(read, std::memory_order_release);
}

void SampleRingBuffer::discardUnread() {
    // The producer may be writing: move our own position only.
    readPos.store(writePos.load(std::memory_order_acquire), std::memory_order_release);
}

void SampleRingBuffer::resetPositions() {
    readPos.store(0, std::memory_order_release);
    writePos.store(0, std::memory_order_release);
}

PeakHistory::PeakHistory() : peaks(static_cast<std::size_t>(kCapacity)) {}

void PeakHistory::push(const float* input, std::int32_t frameCount) {
    std::int32_t consumed = 0;
    while (consumed < frameCount) {
        // A piece never passes the end of the current chunk, and the partial chunk carries over
        // between calls: with chunkSize 256, chunkFill 200 and 100 frames, 56 complete the chunk
        // and 44 start the next.
        const std::int32_t piece = std::min(chunkSize - chunkFill, frameCount - consumed);
        for (std::int32_t i = 0; i < piece; ++i)
            currentPeak = std::max(currentPeak, std::fabs(audibleSample(input[consumed + i])));
        consumed += piece;
        chunkFill += piece;
        if (chunkFill == chunkSize) {
            const std::int32_t count = writeCount.load(std::memory_order_relaxed);  // ours
            peaks[static_cast<std::size_t>(count % capacity)].store(currentPeak,
                                                                   std::memory_order_relaxed);
            // Past the largest count, continue with the smallest count >= capacity
            // that names the same next slot.
            const std::int32_t next = count == std::numeric_limits<std::int32_t>::max()
                                          ? capacity + (count % capacity + 1) % capacity
                                          : count + 1;
            // The peak store above becomes visible to any reader that acquires this count.
            writeCount.store(next, std::memory_order_release);
            currentPeak = 0.0f;
            chunkFill = 0;
        }
    }
}

void copyFromRing(float* destination, const float* ring, std::int32_t capacity,
                  std::int32_t start, std::int32_t count) {
    // Requires start < capacity and count ≤ capacity. The copy splits at the end of the ring into
    // two ranges, as write does.
    const std::int32_t first = std::min(capacity - start, count);
    if (first > 0) std::copy(ring + start, ring + start + first, destination);
    const std::int32_t rest = count - first;
    if (rest > 0) std::copy(ring, ring + rest, destination + first);
}

void copyFromRing(float* destination, const std::atomic<float>* ring, std::int32_t capacity,
                  std::int32_t start, std::int32_t count) {
    const std::int32_t first = std::min(capacity - start, count);
    for (std::int32_t i = 0; i < first; ++i)
        destination[i] = ring[start + i].load(std::memory_order_relaxed);
    const std::int32_t rest = count - first;
    for (std::int32_t i = 0; i < rest; ++i)
        destination[first + i] = ring[i].load(std::memory_order_relaxed);
}
