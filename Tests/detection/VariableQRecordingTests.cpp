// The transform on real guitar notes: the recorded note's fundamental, octave
// and twelfth stand out, up to the top of the guitar's range.
#include "detection/ConstantQ.h"

#include "core/NoteNames.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Recording {
    std::vector<float> samples;
    int sampleRate = 0;
};

// Returns an empty Recording with sample rate 0, and records a non-fatal failure, when the file
// can't be opened or has more than one channel; the caller's sampleRate check then ends the test.
Recording readMonoWav(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr || info.channels != 1) {
        if (file != nullptr)
            sf_close(file);
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    Recording recording;
    recording.sampleRate = info.samplerate;
    recording.samples.resize(static_cast<std::size_t>(info.frames));
    // sf_readf_float can return fewer frames than the header announced, so this second resize
    // trims the unread tail and no zeros from the first resize are left at the end.
    recording.samples.resize(static_cast<std::size_t>(sf_readf_float(file, recording.samples.data(), info.frames)));
    sf_close(file);
    return recording;
}

struct RecordingCase {
    const char* file;
    const char* note;
};

class VariableQRecording : public testing::TestWithParam<RecordingCase> {};

} // namespace

TEST_P(VariableQRecording, HarmonicsOfTheRecordedNoteStandOut)
{
    const RecordingCase c = GetParam();
    const Recording recording = readMonoWav(std::string(QUENFOR_TEST_DATA) + "/guitar/" + c.file);
    ASSERT_GT(recording.sampleRate, 0);
    VariableQ transform(kMinAnalysisFrequency, kMaxAnalysisFrequency, static_cast<float>(recording.sampleRate));
    transform.setKernel(transform.buildKernel());

    // The window the note detector would take: the pluck comes after 0.3 s of
    // silence; skip its attack.
    const std::size_t start = static_cast<std::size_t>(0.3 * recording.sampleRate) + 1408;
    // A recording too short to hold one fftLen window after `start` ends the test here, before
    // computeMagnitudes is given a range running past the samples.
    ASSERT_LE(start + transform.fftLen(), recording.samples.size());
    std::vector<float> m(transform.binCount());
    transform.computeMagnitudes(recording.samples.data() + start, recording.samples.data() + start + transform.fftLen(),
                                m.data());

    // The test takes bin i as MIDI note 40 + i, one bin per semitone, so MIDI 40 is bin 0 and A3
    // (MIDI 57) is expected at bin 17.
    const std::size_t bin = static_cast<std::size_t>(noteNameToMidi(c.note) - 40);
    const float largest = *std::max_element(m.begin(), m.end());
    // The fundamental need not be the strongest bin, only stronger than 30% of it.
    EXPECT_GT(m[bin], 0.3f * largest);
    std::size_t bestHarmonics = 0;
    // Picks the bin whose magnitude times those 12 and 19 bins above (octave and twelfth) is
    // largest. i stops 19 bins short of the end so that i + 19 stays inside m, and the strict
    // comparison keeps the lower bin on a tie.
    for (std::size_t i = 0; i + 19 < m.size(); ++i) {
        if (m[i] * m[i + 12] * m[i + 19] > m[bestHarmonics] * m[bestHarmonics + 12] * m[bestHarmonics + 19])
            bestHarmonics = i;
    }
    EXPECT_EQ(bestHarmonics, bin);
}

INSTANTIATE_TEST_SUITE_P(GuitarNotes, VariableQRecording,
                         testing::Values(RecordingCase{"44100-nyanstrat-F2.wav", "F2"},
                                         RecordingCase{"44100-nyanstrat-A3.wav", "A3"},
                                         RecordingCase{"48000-nyanstrat-C5.wav", "C5"},
                                         RecordingCase{"48000-nyanstrat-D6.wav", "D6"},
                                         RecordingCase{"44100-fluidr3-27-C7.wav", "C7"}));
