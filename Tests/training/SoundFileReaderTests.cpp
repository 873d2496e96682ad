/*
 * Tests SoundFileReader and readRecording on float WAV files written with libsndfile into the
 * temporary directory. One test checks that reading a three-channel file whole, or in pieces of
 * uneven size, gives exactly its channel 0. The other checks which header sample rates are
 * accepted and the exact error message for rates outside that range. Each test removes the files
 * it writes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <sndfile.h>
#include <unistd.h>

#include "DetectionStream.h"

// Recordings are read block by block; what comes out must be channel 0 of
// the whole file, whatever the block boundaries, and a header that claims an
// impossible sample rate is refused before anything is read.

namespace {

std::filesystem::path writeWav(const std::string& name, int rate, int channels,
                               const std::vector<float>& interleaved) {
    // The process id keeps parallel runs (other build trees) apart.
    const auto path = std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "-" + name);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    // libsndfile counts frames, so the sample count is divided by the channel count.
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size()) / channels);
    sf_close(file);
    return path;
}

}  // namespace

TEST(SoundFileReader, ReadsChannelZeroAcrossBlockBoundaries) {
    const std::size_t frames = 150001;  // more than two read blocks
    std::vector<float> interleaved;
    std::vector<float> channel0;
    for (std::size_t i = 0; i < frames; ++i) {
        // Channel 0 cycles through 4096 distinct values in [0, 1), while the other channels hold
        // constants, so reading the wrong channel or mixing channels changes the result.
        const float value = static_cast<float>(i % 4096) / 4096.0f;
        channel0.push_back(value);
        interleaved.push_back(value);
        interleaved.push_back(-0.5f);
        interleaved.push_back(0.25f);
    }
    const auto path = writeWav("quenfor-reader-test.wav", 48000, 3, interleaved);

    const Recording whole = readRecording(path.string());
    EXPECT_EQ(whole.sampleRate, 48000.0f);
    EXPECT_EQ(whole.samples, channel0);

    SoundFileReader reader(path.string());
    std::vector<float> pieces;
    std::vector<float> block(1000);
    // These reads take 1 + 999 + 1000 = 2000 frames, leaving 148001 frames in the file.
    for (std::size_t want : {std::size_t{1}, std::size_t{999}, std::size_t{1000}}) {
        const std::size_t got = reader.read(block.data(), want);
        EXPECT_EQ(got, want);
        pieces.insert(pieces.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
    }
    std::vector<float> rest(frames);
    // Asking for more frames than remain returns the short count, frames - 2000.
    const std::size_t got = reader.read(rest.data(), rest.size());
    EXPECT_EQ(got, frames - 2000);
    pieces.insert(pieces.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(got));
    EXPECT_EQ(pieces, channel0);
    // Once the file is exhausted, a read returns 0.
    EXPECT_EQ(reader.read(rest.data(), rest.size()), 0u);
    std::filesystem::remove(path);
}

TEST(SoundFileReader, RefusesAHeaderRateOutsideTheDeviceRates) {
    const std::vector<float> silence(100, 0.0f);
    struct Case {
        int rate;
        bool accepted;
    };
    // 8000 and 384000 are accepted, so both limits are inclusive; one past either limit is
    // refused, and so is a rate far outside.
    for (const Case c : {Case{7999, false}, Case{8000, true}, Case{384000, true}, Case{384001, false},
                         Case{2000000000, false}}) {
        SCOPED_TRACE(c.rate);
        const auto path = writeWav("quenfor-rate-test.wav", c.rate, 1, silence);
        if (c.accepted) {
            // An accepted reader reports the header rate unchanged, as a float.
            EXPECT_EQ(SoundFileReader(path.string()).sampleRate(), static_cast<float>(c.rate));
        } else {
            // Construction must throw std::runtime_error; if it returns, ADD_FAILURE records the
            // wrong acceptance and the test goes on to the next case.
            try {
                SoundFileReader reader(path.string());
                ADD_FAILURE() << "accepted";
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(std::string(error.what()), path.string() + " claims a sample rate of " +
                                                         std::to_string(c.rate) +
                                                         " Hz, outside 8000 Hz to 384000 Hz");
            }
        }
        std::filesystem::remove(path);
    }
}
