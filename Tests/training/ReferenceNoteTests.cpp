/*
 * Checks the reference note of a training session against a real SoundFont synthesizer. It covers
 * how mixReferenceNote adds rendered audio to the output buffers, when replayReferenceNote sounds
 * a note, and whether each round's note is released before the next. Each test starts a session
 * through the fixture's TrainingSessionController with sessionSettings. It then calls the
 * audio-thread methods directly, or feeds recorded or synthesized input through a StreamDriver.
 * Voice counts from unreleasedVoices and the synthesizer's voicePlayIndex act as witnesses for
 * note-on and note-off, so the tests read synthesizer state as well as output samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "DetectionStream.h"
#include "SessionTestSupport.h"
#include "training/TrainingSessionController.h"

// The reference note on the audio thread and the session judged from audio
// rendered by our own synthesizer (the General MIDI SoundFont installed with
// the build dependencies, bank 0 preset 26, as the program uses).

namespace {

// Used both to load the synthesizer and, as a float, as the controller's rate; the recording read
// later is also a 44100 Hz file.
constexpr int kRate = 44100;
// Looked up in bank 0 with findPresetIndex; SetUp fails if the SoundFont has no such preset.
constexpr std::uint16_t kGuitarPreset = 26;

// The controller keeps the addresses of synth and synthMutex, so both must outlive it. Declaring
// controller last makes it destroyed first, before the mutex, the pointer and the handle that
// closes the synthesizer.
class ReferenceNoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        handle = loadSynth(kGeneralMidiSoundFont, kRate);
        // An assertion in SetUp ends the test; the streamed path names the SoundFont file that
        // could not be loaded.
        ASSERT_NE(handle, nullptr) << kGeneralMidiSoundFont;
        // The controller receives a pointer to this member pointer, not the synthesizer itself, so
        // it must stay at a fixed address for the fixture's lifetime.
        synth = handle.get();
        controller = std::make_unique<TrainingSessionController>(&synth, &synthMutex,
                                                                 static_cast<float>(kRate), DetectionConfig{});
        // The controller plays its reference notes with this index; a negative value means the
        // preset was not found.
        controller->presetIndex = SoundFontSynth::findPresetIndex(synth, kGuitarPreset, 0);
        ASSERT_GE(controller->presetIndex, 0);
    }

    SynthHandle handle;
    SoundFontSynth* synth = nullptr;
    std::mutex synthMutex;
    std::unique_ptr<TrainingSessionController> controller;
};

// Largest absolute value among count samples, 0 when count is zero; the tests compare it with
// exactly 0.0f to prove silence.
float peakOf(const float* values, int count) {
    float peak = 0.0f;
    for (int i = 0; i < count; ++i) peak = std::max(peak, std::fabs(values[i]));
    return peak;
}

}  // namespace

// The buffers are cleared before each of the four calls, so only the last call's output is
// inspected. Its first 512 frames carry the note and its last 512 must stay exactly zero.
TEST_F(ReferenceNoteTest, LongCallbackGetsTheNoteOnItsFirst512FramesOnly) {
    controller->start(sessionSettings("A3", "A3", TrainingMode::Ear, false));
    ASSERT_TRUE(controller->referencePlaying);
    std::vector<float> left(1024, 0.0f);
    std::vector<float> right(1024, 0.0f);
    for (int block = 0; block < 4; ++block) {  // past the attack
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        controller->mixReferenceNote(left.data(), right.data(), 1024);
    }
    EXPECT_GT(peakOf(left.data(), 512), 0.001f);
    EXPECT_GT(peakOf(right.data(), 512), 0.001f);
    EXPECT_EQ(peakOf(left.data() + 512, 512), 0.0f);
    EXPECT_EQ(peakOf(right.data() + 512, 512), 0.0f);
}

// Passing one buffer as both left and right must add both channels into it. The twin renders into
// separate buffers whose starting values, 0.5 and 0.25, are subtracted again to recover what each
// channel gained.
TEST_F(ReferenceNoteTest, OneOutputBufferReceivesBothChannels) {
    // A twin synthesizer playing the same note gives the separate channels.
    SynthHandle twin = loadSynth(kGeneralMidiSoundFont, kRate);
    SoundFontSynth* twinSynth = twin.get();
    std::mutex twinMutex;
    TrainingSessionController stereo(&twinSynth, &twinMutex, static_cast<float>(kRate), DetectionConfig{});
    stereo.presetIndex = controller->presetIndex;
    controller->start(sessionSettings("E4", "E4", TrainingMode::Ear, false));
    stereo.start(sessionSettings("E4", "E4", TrainingMode::Ear, false));

    std::vector<float> mono(512, 0.5f);
    std::vector<float> left(512, 0.5f);
    std::vector<float> right(512, 0.25f);
    controller->mixReferenceNote(mono.data(), mono.data(), 512);
    stereo.mixReferenceNote(left.data(), right.data(), 512);
    for (int i = 0; i < 512; ++i) {
        // The sum of what the twin added to left and to right is what the shared buffer should
        // have gained over its starting 0.5.
        const float rendered = (left[static_cast<std::size_t>(i)] - 0.5f) + (right[static_cast<std::size_t>(i)] - 0.25f);
        // The tolerance allows for rounding differences between adding the two channels in one
        // buffer and summing them here.
        ASSERT_NEAR(mono[static_cast<std::size_t>(i)], 0.5f + rendered, 1e-6f) << "frame " << i;
    }
    // Without this check, two controllers that both rendered silence would pass the loop.
    EXPECT_GT(peakOf(mono.data(), 512), 0.5f);
}

// Fretboard mode with playReferenceNote false sounds no reference note, and the buffers must come
// back unchanged, value for value.
TEST_F(ReferenceNoteTest, NothingIsMixedWhileNoReferenceNotePlays) {
    controller->start(sessionSettings("A3", "A3", TrainingMode::Fretboard, false));
    EXPECT_FALSE(controller->referencePlaying);
    std::vector<float> left(512, 0.125f);
    std::vector<float> right(512, 0.125f);
    controller->mixReferenceNote(left.data(), right.data(), 512);
    EXPECT_EQ(left, std::vector<float>(512, 0.125f));
    EXPECT_EQ(right, std::vector<float>(512, 0.125f));
}

// A replay restarts the note instead of stacking a second note-on of the same
// key: the single note-off at the end of the round then releases everything,
// and nothing of this note sounds again under later reference notes.
TEST_F(ReferenceNoteTest, ReplayLeavesNoUnreleasedVoiceBehind) {
    controller->start(sessionSettings("A3", "A3", TrainingMode::Ear, false));
    const int key = controller->currentNote;
    // One note-on of a SoundFont preset may start several voices, so later checks compare against
    // this count rather than against 1.
    const int perNote = unreleasedVoices(synth, key);
    ASSERT_GT(perNote, 0);

    for (int replay = 0; replay < 3; ++replay) {
        controller->replayReferenceNote();
        EXPECT_TRUE(controller->referencePlaying);
        // The count must stay at one note's worth after every replay instead of growing by perNote
        // each time.
        EXPECT_EQ(unreleasedVoices(synth, key), perNote);
    }
    controller->stop();
    EXPECT_FALSE(controller->referencePlaying);
    EXPECT_EQ(unreleasedVoices(synth, key), 0);

    controller->start(sessionSettings("C5", "C5", TrainingMode::Ear, false));
    EXPECT_EQ(unreleasedVoices(synth, key), 0);
    // This reuses the A3 voice count for C5, so it relies on the preset giving both keys the same
    // number of voices.
    EXPECT_EQ(unreleasedVoices(synth, controller->currentNote), perNote);
}

TEST_F(ReferenceNoteTest, ReplayOnlyWhenTheRoundPresentsASoundingNote) {
    struct Case {
        const char* what;
        TrainingMode mode;
        bool playReference;
        bool pause;
        bool stopFirst;
        bool replays;
    };
    const Case cases[] = {
        {"ear mode", TrainingMode::Ear, false, false, false, true},
        {"fretboard mode with the reference note", TrainingMode::Fretboard, true, false, false, true},
        {"fretboard mode without it", TrainingMode::Fretboard, false, false, false, false},
        {"paused", TrainingMode::Ear, false, true, false, false},
        {"no session", TrainingMode::Ear, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        controller->start(sessionSettings("A3", "A3", c.mode, c.playReference));
        if (c.pause) controller->pause();
        if (c.stopFirst) controller->stop();
        // Any change in this value after replayReferenceNote is taken as the replay having sounded
        // a note.
        const std::uint32_t noteOns = synth->voicePlayIndex;
        controller->replayReferenceNote();
        EXPECT_EQ(synth->voicePlayIndex != noteOns, c.replays);
        // Stopping after every case makes each one begin from a stopped controller; the "no
        // session" case is stopped twice.
        controller->stop();
    }
}

TEST_F(ReferenceNoteTest, SessionIsJudgedFromNotesOurSynthesizerPlays) {
    // The "guitar" is a second synthesizer whose output is fed to the input;
    // the session itself sounds no reference note.
    SynthHandle guitarHandle = loadSynth(kGeneralMidiSoundFont, kRate);
    SoundFontSynth* guitar = guitarHandle.get();
    const int preset = SoundFontSynth::findPresetIndex(guitar, kGuitarPreset, 0);
    // Renders the key in 512-frame blocks of interleaved stereo and keeps only the left channel at
    // even indices. The length rounds up to whole blocks: 1.5 s gives 66150 frames, so 130 blocks
    // of 512, that is 66560 samples.
    auto play = [&](int key, float seconds) {
        std::vector<float> input;
        std::vector<float> block(2 * 512);
        SoundFontSynth::noteOn(guitar, preset, key, 1.0f);
        for (int done = 0; done < static_cast<int>(seconds * kRate); done += 512) {
            SoundFontSynth::renderFloat(guitar, block.data(), 512);
            for (int i = 0; i < 512; ++i) input.push_back(block[static_cast<std::size_t>(2 * i)]);
        }
        SoundFontSynth::noteOff(guitar, preset, key);
        return input;
    };

    DetectionConfig config;
    // With one note per session, the first round that is won completes the session.
    config.notesPerSession = 1;
    SoundFontSynth* noSynth = nullptr;
    std::mutex mutex;
    // The controller gets the address of a null pointer, so it has no synthesizer to sound notes
    // with.
    TrainingSessionController session(&noSynth, &mutex, static_cast<float>(kRate), config);
    StreamDriver driver(session, static_cast<float>(kRate));
    std::vector<std::string> log;
    session.onIncorrect = [&](const std::string& played) { log.push_back("incorrect " + played); };
    session.onCorrect = [&] { log.push_back("correct"); };
    session.onSessionComplete = [&](std::int32_t correct, std::int32_t rounds) {
        log.push_back("complete " + std::to_string(correct) + "/" + std::to_string(rounds));
    };
    session.start(sessionSettings("A3", "A3", TrainingMode::Fretboard, false));

    driver.play(noiseFloor(0.5f, static_cast<float>(kRate)));
    driver.play(play(60, 1.5f));  // C4: wrong
    driver.play(play(57, 1.5f));  // A3: right
    // A wrong answer followed by the right one ends the round unscored, so the session completes
    // with 0 correct of 1.
    EXPECT_EQ(log, (std::vector<std::string>{"incorrect C4", "correct", "complete 0/1"}));
    EXPECT_FALSE(session.running);
}

// A right answer silences the target's reference note before the next round
// sounds its own: otherwise every round would leave one more note ringing
// under the next ones. Judged from a real recording through the session, with
// the synthesizer's own voices as the witness.
TEST_F(ReferenceNoteTest, RightAnswerReleasesTheReferenceNoteBeforeTheNextRound) {
    // QUENFOR_TEST_DATA gives the directory of the test recordings.
    const Recording a3 = readRecording(std::string(QUENFOR_TEST_DATA) + "/guitar/44100-nyanstrat-A3.wav");
    StreamDriver driver(*controller, static_cast<float>(kRate));
    std::vector<int> soundingAtCorrect;
    std::vector<int> soundingAtNewNote;
    int key = 0;
    // key is captured by reference and read when the callback fires, not when it is set.
    controller->onCorrect = [&] { soundingAtCorrect.push_back(unreleasedVoices(synth, key)); };
    controller->onNewNote = [&] { key = controller->currentNote; };
    controller->start(sessionSettings("A3", "A3", TrainingMode::Ear, false));
    const int perNote = unreleasedVoices(synth, key);
    ASSERT_GT(perNote, 0);
    // From here on, onNewNote no longer updates key. Because the range is A3 to A3, every round's
    // note is that same key. Each entry records how many of its voices are still unreleased when a
    // new round is announced.
    controller->onNewNote = [&] { soundingAtNewNote.push_back(unreleasedVoices(synth, key)); };

    // Each pass of the recording is expected to win one round.
    for (int round = 0; round < 3; ++round) driver.play(a3.samples);
    ASSERT_EQ(controller->roundsCompleted, 3);
    EXPECT_EQ(soundingAtCorrect, std::vector<int>(3, 0));
    EXPECT_EQ(soundingAtNewNote, std::vector<int>(3, 0));
    // Only the new round's note sounds, once.
    EXPECT_EQ(unreleasedVoices(synth, key), perNote);
    EXPECT_TRUE(controller->referencePlaying);
}
