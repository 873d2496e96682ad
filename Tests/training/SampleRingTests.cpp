/*
 * Tests the ring buffers the audio thread fills. copyFromRing reads a window that may wrap past
 * the last slot, SampleRingBuffer stores samples between atomic read and write positions, and
 * PeakHistory keeps one peak for every completed 256-sample chunk. Positions and counts are set
 * directly to reach wrap-around and the 32-bit limit without writing that many samples, and the
 * atomic slots are read back one by one. Both rings are also checked to store non-finite or
 * far-out-of-range input as silence.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "core/SampleRing.h"

namespace {

// Gives first, first plus step, first plus two steps and so on. With ramp(8, 0.0f), slot i holds
// i, so any misplaced copy shows up as a wrong number.
std::vector<float> ramp(int count, float first = 1.0f, float step = 1.0f) {
    std::vector<float> values(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = first + step * static_cast<float>(i);
    return values;
}

}  // namespace

TEST(CopyFromRing, WrapsFromTheLastSlotToSlotZero) {
    const std::vector<float> ring = ramp(8, 0.0f);  // slot i holds i
    std::vector<float> out(4, -1.0f);
    // Ring of 8 read from slot 6 for 4 values: slots 6 and 7, then wrapping to slots 0 and 1.
    copyFromRing(out.data(), ring.data(), 8, 6, 4);
    EXPECT_EQ(out, (std::vector<float>{6, 7, 0, 1}));

    // The same read from a ring of atomic floats must give the same values as from plain floats.
    std::vector<std::atomic<float>> atomicRing(8);
    for (int i = 0; i < 8; ++i) atomicRing[static_cast<std::size_t>(i)] = static_cast<float>(i);
    std::vector<float> fromAtomics(4, -1.0f);
    copyFromRing(fromAtomics.data(), atomicRing.data(), 8, 6, 4);
    EXPECT_EQ(fromAtomics, out);
}

TEST(CopyFromRing, WithoutWrapTouchesOnlyCountValues) {
    const std::vector<float> ring = ramp(8, 0.0f);
    std::vector<float> out(5, -1.0f);
    // Reading 3 values from slot 2 stays inside the ring; the trailing -1 values prove nothing is
    // written past count.
    copyFromRing(out.data(), ring.data(), 8, 2, 3);
    EXPECT_EQ(out, (std::vector<float>{2, 3, 4, -1, -1}));
}

TEST(SampleRingBuffer, StartsEmptyWithZeroedSlots) {
    SampleRingBuffer ring;
    EXPECT_EQ(ring.capacity, 65536);
    ASSERT_EQ(ring.samples.size(), 65536u);
    EXPECT_EQ(ring.available(), 0);
    EXPECT_EQ(ring.readPos.load(), 0);
    EXPECT_EQ(ring.writePos.load(), 0);
    // Every one of the 65536 slots must start at zero.
    for (const auto& s : ring.samples) ASSERT_EQ(s.load(), 0.0f);
}

TEST(SampleRingBuffer, WriteNearTheEndWrapsToTheFront) {
    SampleRingBuffer ring;
    // Both positions sit 36 slots before the end. A 512-sample write fills those 36 slots and puts
    // the other 476 at the front, so writePos ends at 512 - 36 = 476.
    ring.writePos = ring.capacity - 36;
    ring.readPos = ring.capacity - 36;
    const std::vector<float> block = ramp(512);
    ring.write(block.data(), 512);

    EXPECT_EQ(ring.writePos.load(), 476);
    EXPECT_EQ(ring.available(), 512);
    for (int i = 0; i < 36; ++i)
        ASSERT_EQ(ring.samples[static_cast<std::size_t>(ring.capacity - 36 + i)].load(), block[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 476; ++i)
        ASSERT_EQ(ring.samples[static_cast<std::size_t>(i)].load(), block[static_cast<std::size_t>(36 + i)]);
    // Slot 476 is still zero, so the write stopped exactly at its last sample.
    EXPECT_EQ(ring.samples[476].load(), 0.0f);

    std::vector<float> out(512);
    ring.read(out.data(), 512);
    EXPECT_EQ(out, block);
    // The read wraps the same way and catches up with writePos, leaving nothing available.
    EXPECT_EQ(ring.readPos.load(), 476);
    EXPECT_EQ(ring.available(), 0);
}

TEST(SampleRingBuffer, ProducerOverwritesUnreadSamplesWhenTheConsumerFallsBehind) {
    SampleRingBuffer ring;
    const std::vector<float> block = ramp(1000);
    for (int i = 0; i < 66; ++i) ring.write(block.data(), 1000);  // 66000 > capacity
    EXPECT_EQ(ring.readPos.load(), 0);
    // 66000 written samples wrap writePos once, to 66000 - 65536 = 464, while readPos stays at 0.
    EXPECT_EQ(ring.writePos.load(), 66000 - 65536);
    EXPECT_EQ(ring.available(), 66000 - 65536);  // the rest looks consumed
}

TEST(SampleRingBuffer, BlockLongerThanTheRingKeepsItsNewestSamples) {
    SampleRingBuffer ring;
    // Steps of 1/128 keep every value distinct, exact and within the input range.
    const std::vector<float> block = ramp(ring.capacity + 100, 1.0f / 128, 1.0f / 128);
    // Writing 65636 samples in one call leaves writePos at 65636 mod 65536, which is 100.
    ring.write(block.data(), static_cast<std::int32_t>(block.size()));
    EXPECT_EQ(ring.writePos.load(), 100);
    // Slot 99 holds the last sample, slot 100 the oldest one kept.
    EXPECT_EQ(ring.samples[99].load(), block.back());
    // Block index 65636 - 65536 = 100 is the first of the newest 65536 samples, the only ones the
    // ring can hold.
    EXPECT_EQ(ring.samples[100].load(), block[static_cast<std::size_t>(ring.capacity + 100 - 65536)]);
}

// discardUnread catches readPos up to writePos, 700, and leaves writePos alone; resetPositions
// then puts both back at zero.
TEST(SampleRingBuffer, DiscardUnreadMovesOnlyTheReadPosition) {
    SampleRingBuffer ring;
    const std::vector<float> block = ramp(700);
    ring.write(block.data(), 700);
    ring.discardUnread();
    EXPECT_EQ(ring.available(), 0);
    EXPECT_EQ(ring.readPos.load(), 700);
    EXPECT_EQ(ring.writePos.load(), 700);

    ring.resetPositions();
    EXPECT_EQ(ring.readPos.load(), 0);
    EXPECT_EQ(ring.writePos.load(), 0);
}

// 1024 peaks of 256-sample chunks cover the newest 262144 input samples.
TEST(PeakHistory, StartsZeroed) {
    PeakHistory history;
    EXPECT_EQ(history.capacity, 1024);
    EXPECT_EQ(history.chunkSize, 256);
    ASSERT_EQ(history.peaks.size(), 1024u);
    EXPECT_EQ(history.writeCount.load(), 0);
    EXPECT_EQ(history.chunkFill, 0);
    EXPECT_EQ(history.currentPeak, 0.0f);
}

TEST(PeakHistory, OneCallCanCompleteSeveralChunks) {
    PeakHistory history;
    // 600 samples fill chunk 0 (samples 0 to 255) and chunk 1 (256 to 511). The last 88 stay in
    // the open chunk, whose peak is held in currentPeak rather than in a slot. Peaks are absolute
    // values.
    std::vector<float> input(600, 0.0f);
    input[10] = -0.5f;    // chunk 0
    input[300] = 0.25f;   // chunk 1
    input[520] = -0.75f;  // the 88 samples left over
    input[599] = 0.5f;
    history.push(input.data(), 600);

    EXPECT_EQ(history.writeCount.load(), 2);
    EXPECT_EQ(history.peaks[0].load(), 0.5f);
    EXPECT_EQ(history.peaks[1].load(), 0.25f);
    EXPECT_EQ(history.chunkFill, 88);
    EXPECT_EQ(history.currentPeak, 0.75f);
}

// 200 samples plus 56 complete exactly one 256-sample chunk. The peak found in the first call must
// survive into the second, and the open chunk then resets to no samples and a zero peak.
TEST(PeakHistory, ChunkSplitOverTwoCallsGivesOnePeak) {
    PeakHistory history;
    std::vector<float> first(200, 0.1f);
    first[50] = -0.9f;
    std::vector<float> second(56, 0.2f);
    history.push(first.data(), 200);
    EXPECT_EQ(history.writeCount.load(), 0);
    history.push(second.data(), 56);
    EXPECT_EQ(history.writeCount.load(), 1);
    EXPECT_FLOAT_EQ(history.peaks[0].load(), 0.9f);
    EXPECT_EQ(history.chunkFill, 0);
    EXPECT_EQ(history.currentPeak, 0.0f);
}

TEST(PeakHistory, SlotsWrapAroundTheCapacity) {
    PeakHistory history;
    std::vector<float> chunk(256);
    for (int k = 0; k < 1030; ++k) {
        // Chunk k holds k/2048 throughout, so each stored peak names the chunk it came from. Chunk
        // k goes to slot k mod 1024, and chunks 1024 to 1029 overwrite slots 0 to 5.
        std::fill(chunk.begin(), chunk.end(), static_cast<float>(k) / 2048.0f);
        history.push(chunk.data(), 256);
    }
    EXPECT_EQ(history.writeCount.load(), 1030);
    EXPECT_EQ(history.peaks[5].load(), 1029.0f / 2048.0f);  // newest: slot (1030 - 1) % 1024
    EXPECT_EQ(history.peaks[6].load(), 6.0f / 2048.0f);      // oldest still held
}

TEST(PeakHistory, CountStepsBackInsteadOfOverflowingAndKeepsTheSlotSequence) {
    PeakHistory history;
    // 2^31 - 2 mod 1024 is 1022, so the next peak lands in slot 1022 and the push after it in slot
    // 1023.
    history.writeCount = std::numeric_limits<std::int32_t>::max() - 1;
    std::vector<float> chunk(256, 0.5f);
    history.push(chunk.data(), 256);  // peak number 2^31 - 2, slot 1022
    EXPECT_EQ(history.writeCount.load(), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(history.peaks[1022].load(), 0.5f);

    std::fill(chunk.begin(), chunk.end(), 0.25f);
    history.push(chunk.data(), 256);  // slot 1023, then the count must name slot 0 next
    EXPECT_EQ(history.peaks[1023].load(), 0.25f);
    // Another increment past the 32-bit maximum would overflow. The test pins no exact value, only
    // that the count is a multiple of 1024 that is at least 1024, so its next slot is 0.
    const std::int32_t count = history.writeCount.load();
    EXPECT_GE(count, history.capacity);
    EXPECT_EQ(count % history.capacity, 0);

    std::fill(chunk.begin(), chunk.end(), 0.125f);
    history.push(chunk.data(), 256);
    EXPECT_EQ(history.peaks[0].load(), 0.125f);
    // After stepping back, the count rises by one per chunk again.
    EXPECT_EQ(history.writeCount.load(), count + 1);
}

// A driver glitch (not a number, an infinity or a value far beyond full scale)
// reaches neither ring as such: it is stored, and counted in the peak, as
// silence. Loud but possible values pass untouched.
TEST(InputGlitches, AreStoredAsSilenceInBothRings) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        float stored;
    };
    // The limit lies at 1000: 1000.0 is kept and 1000.5 becomes silence. A tiny value such as
    // 1e-30 passes unchanged, and the sign bit of a NaN makes no difference.
    const Case cases[] = {
        {nan, 0.0f},       {-nan, 0.0f},     {inf, 0.0f},        {-inf, 0.0f},
        {1e20f, 0.0f},     {-1e20f, 0.0f},   {1000.5f, 0.0f},    {-1000.5f, 0.0f},
        {1000.0f, 1000.0f}, {-1000.0f, -1000.0f}, {1.5f, 1.5f},   {-0.25f, -0.25f},
        {1e-30f, 1e-30f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SampleRingBuffer ring;
        PeakHistory peaks;
        // One full chunk makes push commit exactly one peak, to slot 0.
        std::vector<float> block(PeakHistory::kChunkSize, 0.125f);
        block[100] = c.value;
        ring.write(block.data(), static_cast<std::int32_t>(block.size()));
        peaks.push(block.data(), static_cast<std::int32_t>(block.size()));
        EXPECT_EQ(ring.samples[100].load(), c.stored);
        // The neighbouring samples must keep their value, so only the bad sample itself is
        // replaced.
        EXPECT_EQ(ring.samples[99].load(), 0.125f);
        EXPECT_EQ(ring.samples[101].load(), 0.125f);
        ASSERT_EQ(peaks.writeCount.load(), 1);
        // The other samples in the chunk set a floor of 0.125 on the peak, so a silenced glitch
        // leaves exactly that.
        EXPECT_EQ(peaks.peaks[0].load(), std::max(0.125f, std::fabs(c.stored)));
    }
}
