#include "TrainingPageFixture.h"

#include "DetectionStream.h"
#include "SessionTestSupport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// A training page on a real controller whose detection hears real guitar
// recordings (Tests/data/guitar, see ATTRIBUTION.md), fed as the audio
// engine would: 512-frame callbacks and the 50 ms update step.

namespace {

using uitest::sameRgb;

const std::string kData = std::string(QUENFOR_TEST_DATA) + "/guitar/";

TEST_F(TrainingPageTest, PlayedNotesBecomeVerdictsScoreAndFinalResult)
{
    const Recording wrong = readRecording(kData + "44100-nyanstrat-F2.wav");
    const Recording right = readRecording(kData + "44100-nyanstrat-A3.wav");
    ASSERT_EQ(wrong.sampleRate, 44100.0f);
    ASSERT_EQ(right.sampleRate, 44100.0f);

    // A one-note range makes the target known: every round asks for A3.
    config.notesPerSession = 2;
    settings.training.rangeStart = "A3";
    settings.training.rangeEnd = "A3";
    settings.training.playReferenceNote = false;
    makePage(right.sampleRate);
    StreamDriver stream(*controller, right.sampleRate);

    pressStart();
    EXPECT_EQ(view->title->GetLabel(), "Round 1 of 2");
    EXPECT_EQ(view->note->GetLabel(), "A3");

    stream.play(wrong.samples);
    EXPECT_EQ(view->feedback->GetLabel(), "Incorrect, you played F2");
    EXPECT_TRUE(view->feedback->IsShown());
    EXPECT_TRUE(sameRgb(view->feedback->GetForegroundColour(), wxColour(255, 165, 0)));
    EXPECT_EQ(view->title->GetLabel(), "Round 1 of 2");
    EXPECT_EQ(view->stats->GetLabel(), "Correct: 0 / 0  |  Streak: 0");

    // The guitar's level reaches the display on its own timer.
    EXPECT_TRUE(guitest::pumpUntil([&] {
        const auto& levels = view->visualizer->currentLevels();
        return levels.size() == 20 && std::any_of(levels.begin(), levels.end(), [](float l) { return l > 0.0f; });
    }));

    // The right note after a wrong one counts the round but not as correct.
    stream.play(right.samples);
    EXPECT_EQ(view->feedback->GetLabel(), "Correct!");
    EXPECT_TRUE(sameRgb(view->feedback->GetForegroundColour(), wxColour(50, 205, 50)));
    EXPECT_EQ(view->title->GetLabel(), "Round 2 of 2");
    EXPECT_EQ(view->stats->GetLabel(), "Correct: 0 / 1  |  Streak: 0");
    EXPECT_TRUE(sameRgb(view->note->GetForegroundColour(), wxColour(50, 205, 50))); // the next note flashes
    EXPECT_EQ(view->start->GetLabel(), "Pause");

    // Right at the first attempt ends the session: 1 of 2.
    stream.play(right.samples);
    EXPECT_FALSE(controller->running);
    EXPECT_EQ(view->title->GetLabel(), "Session Complete!");
    EXPECT_EQ(view->result->GetLabel(), "Correct: 1 / 2 (50.0%)");
    EXPECT_TRUE(sameRgb(view->result->GetForegroundColour(), wxColour(200, 180, 0)));
    EXPECT_TRUE(view->result->IsShown());
    EXPECT_TRUE(view->setupPanel->IsShown());
    EXPECT_FALSE(view->feedback->IsShown());
    EXPECT_FALSE(view->note->IsShown());
    EXPECT_EQ(view->start->GetLabel(), wxString::FromUTF8("\xE2\x96\xB6 Start"));
}

TEST_F(TrainingPageTest, NothingIsJudgedWhilePaused)
{
    const Recording right = readRecording(kData + "44100-nyanstrat-A3.wav");
    settings.training.rangeStart = "A3";
    settings.training.rangeEnd = "A3";
    makePage(right.sampleRate);
    StreamDriver stream(*controller, right.sampleRate);

    pressStart();
    pressStart(); // Pause
    stream.play(right.samples);
    EXPECT_FALSE(view->feedback->IsShown());
    EXPECT_EQ(view->stats->GetLabel(), "Correct: 0 / 0  |  Streak: 0");

    pressStart(); // Resume
    stream.play(right.samples);
    EXPECT_EQ(view->feedback->GetLabel(), "Correct!");
    EXPECT_EQ(view->stats->GetLabel(), "Correct: 1 / 1  |  Streak: 1");
    EXPECT_EQ(view->title->GetLabel(), "Round 2 of 20");
}

// The page with the General MIDI SoundFont loaded, its reference note
// (bank 0, preset 26) heard through the audio callback's mix.
class TrainingPageWithSoundFontTest : public TrainingPageTest {
protected:
    void SetUp() override
    {
        TrainingPageTest::SetUp();
        soundFont = loadSynth(kGeneralMidiSoundFont, kRate);
        ASSERT_NE(soundFont, nullptr) << kGeneralMidiSoundFont;
        synth = soundFont.get();
    }
    void TearDown() override
    {
        TrainingPageTest::TearDown(); // the controller goes before the synthesizer
        soundFont.reset();
    }

    // Root mean square of the next `frames` frames of the left channel.
    float mixedLevel(int frames)
    {
        std::vector<float> left(512);
        std::vector<float> right(512);
        double sum = 0.0;
        for (int done = 0; done < frames; done += 512) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            controller->mixReferenceNote(left.data(), right.data(), 512);
            for (float sample : left)
                sum += double(sample) * sample;
        }
        return static_cast<float>(std::sqrt(sum / (frames / 512 * 512)));
    }

    static constexpr int kRate = 44100;
    SynthHandle soundFont;
};

TEST_F(TrainingPageWithSoundFontTest, TheReplayButtonSoundsTheReferenceNoteAgain)
{
    settings.training.mode = TrainingMode::Ear;
    settings.training.rangeStart = "A3";
    settings.training.rangeEnd = "A3";
    makePage(float(kRate));
    controller->presetIndex = SoundFontSynth::findPresetIndex(synth, 26, 0);
    ASSERT_GE(controller->presetIndex, 0);
    pressStart();
    ASSERT_TRUE(view->replay->IsShown());
    const int a3 = 57;

    const float firstAttack = mixedLevel(kRate / 4);
    mixedLevel(kRate * 4);
    const float faded = mixedLevel(kRate / 4);
    ASSERT_GT(firstAttack, 0.01f);
    ASSERT_LT(faded, firstAttack / 4) << "the note must fade for its return to show";

    guitest::click(*view->replay);
    const float secondAttack = mixedLevel(kRate / 4);
    EXPECT_NEAR(secondAttack, firstAttack, firstAttack * 0.2f);
    // One voice of the key sounds, the earlier one released.
    EXPECT_EQ(unreleasedVoices(synth, a3), 1);
}

} // namespace
