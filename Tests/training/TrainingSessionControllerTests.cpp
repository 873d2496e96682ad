/*
 * Drives a TrainingSessionController with synthetic plucks, noise and one recorded guitar note,
 * then checks the order of its callbacks, its counters and its state changes. The fixture builds
 * the controller around a null synth pointer and pairs it with a StreamDriver that feeds it audio.
 * Every callback appends one string to `log`, so a test can compare the whole sequence with
 * ElementsAre. A test starts a session with sessionSettings(first, last) and plays audio through
 * the driver, or pushes blocks and calls update() by hand. It then reads the public fields: state,
 * streak, correctCount, roundsCompleted, mistakeInRound and the detector's status. Some tests
 * write into inputRing or swap the detector to reach a moment that playing audio can't pin down.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "DetectionStream.h"
#include "SessionTestSupport.h"
#include "training/TrainingSessionController.h"

using ::testing::ElementsAre;

namespace {

// The sample rate every synthetic signal and the controller use. The recorded file must match it.
constexpr float kRate = 44100.0f;
// MIDI note numbers, with 69 as A4 as in pluck(): 45 is A2 and 60 is C4.
constexpr int kA2 = 45;
constexpr int kC4 = 60;
// Block size for playBlocksUntilRecognised. A block starts at block * 512 samples, about 11.6 ms
// per block at 44100 Hz.
constexpr std::size_t kBlockFrames = 512;

// A controller without a SoundFont that logs every callback in order.
class SessionTest : public ::testing::Test {
protected:
    // Replaces both the controller and the driver, so any callback set before the call is gone.
    // Tests that override a callback must do so after calling this. Passing 1 makes a single round
    // end the session.
    void makeController(std::int32_t notesPerSession = 20) {
        DetectionConfig config;
        config.notesPerSession = notesPerSession;
        controller = std::make_unique<TrainingSessionController>(&synth, &synthMutex, kRate, config);
        driver = std::make_unique<StreamDriver>(*controller, kRate);
        controller->onStatsChanged = [this] { log.push_back("stats"); };
        // Reads currentNoteName when the callback fires, so the log shows which target the
        // controller had already set when it announced it.
        controller->onNewNote = [this] { log.push_back("new " + controller->currentNoteName); };
        controller->onCorrect = [this] { log.push_back("correct"); };
        controller->onIncorrect = [this](const std::string& played) { log.push_back("incorrect " + played); };
        controller->onSessionComplete = [this](std::int32_t correct, std::int32_t rounds) {
            // Records whether the session still runs when completion is reported.
            // LastRightNoteStopsTheSessionBeforeReportingIt relies on this to see the stop happen
            // first.
            log.push_back("complete " + std::to_string(correct) + "/" + std::to_string(rounds) +
                          (controller->running ? " running" : " stopped"));
        };
        // Stores the detector's status at the moment of each report, so a test can check which
        // states trigger activity.
        controller->onDetectorActivity = [this](bool active) {
            activity.push_back({active, controller->detector->status()});
        };
    }

    void SetUp() override { makeController(); }

    // Plays a pluck after a moment of quiet and lets it ring out.
    void playNote(int midiNote) {
        // The noise comes first so the detector hears quiet before the onset. The pluck decays as
        // exp(-2t), so after 1.2 s it has fallen to about exp(-2.4), roughly 0.09 of its peak.
        driver->play(noiseFloor(0.3f, kRate));
        driver->play(pluck(midiNote, 1.2f, kRate));
    }

    // The controller receives the address of this null pointer. Every test therefore runs with no
    // synth to render through.
    SoundFontSynth* synth = nullptr;
    std::mutex synthMutex;
    std::unique_ptr<TrainingSessionController> controller;
    std::unique_ptr<StreamDriver> driver;
    std::vector<std::string> log;
    std::vector<std::pair<bool, DetectorStatus>> activity;
};

// Plays `samples` into a session in audio blocks with an update step after
// each, for at most `maxBlocks` blocks. Returns how many blocks it took to
// recognise a note, or 0 when none was recognised.
std::size_t playBlocksUntilRecognised(TrainingSessionController& session, const std::vector<float>& samples,
                                      std::size_t maxBlocks) {
    // Only whole blocks are pushed, and a trailing partial block is dropped. For example, 1000
    // samples give one block, since 2 * 512 > 1000.
    for (std::size_t block = 0; block < maxBlocks && (block + 1) * kBlockFrames <= samples.size(); ++block) {
        session.pushInput(samples.data() + block * kBlockFrames, kBlockFrames);
        session.update();
        // The count includes the block that completed the recognition, so `blocks - 1` blocks are
        // the most that can be fed without recognising.
        if (session.detector->status() == DetectorStatus::NoteRecognised) return block + 1;
    }
    return 0;
}

}  // namespace

// Starting the session emits the stats update before the first target. A second start while the
// session runs changes nothing: the log stays empty and the detector object is the same one.
TEST_F(SessionTest, StartAnnouncesZeroCountersBeforeTheFirstTarget) {
    controller->start(sessionSettings("A2", "A2"));
    EXPECT_THAT(log, ElementsAre("stats", "new A2"));
    EXPECT_TRUE(controller->running);
    EXPECT_FALSE(controller->paused);
    EXPECT_EQ(controller->state, SessionState::Presenting);
    EXPECT_EQ(controller->currentNote, kA2);
    ASSERT_NE(controller->detector, nullptr);
    EXPECT_EQ(controller->detector->status(), DetectorStatus::WarmingUp);

    log.clear();
    const NoteDetector* detector = controller->detector.get();
    controller->start(sessionSettings("C4", "C4"));  // ignored while running
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(controller->currentNoteName, "A2");
    EXPECT_EQ(controller->detector.get(), detector);
}

// A reversed range (E5 to E2) is sorted into 40..76. Thirty restarts over E2..G2, which is four
// notes, are expected to draw each of 40 to 43 at least once.
TEST_F(SessionTest, RangeIsOrderedAndDrawsEveryNoteInIt) {
    controller->start(sessionSettings("E5", "E2"));
    EXPECT_EQ(controller->rangeLow, 40);
    EXPECT_EQ(controller->rangeHigh, 76);
    controller->randomEngine.seed(20240601);  // reproducible draws
    std::set<int> drawn;
    for (int i = 0; i < 30; ++i) {
        controller->stop();
        controller->start(sessionSettings("E2", "G2"));
        drawn.insert(controller->currentNote);
    }
    EXPECT_EQ(drawn, (std::set<int>{40, 41, 42, 43}));
}

// Every round must be answerable: targets come only from the notes the
// detector can name, E2 (40) to D#7 (99).
TEST_F(SessionTest, TargetsStayWithinTheNotesTheDetectorNames) {
    // Each case shows how a range is limited. A range above the top is clamped down to 99. C1..D1
    // lies wholly below 40 and collapses to the single note 40.
    struct Case {
        const char* first;
        const char* last;
        int low;
        int high;
        int draws;  // enough to see both ends
    };
    controller->randomEngine.seed(20240601);  // reproducible draws
    for (const Case& c : {Case{"E7", "E7", 99, 99, 1}, Case{"C7", "E7", 96, 99, 30},
                          Case{"E2", "E7", 40, 99, 10}, Case{"C1", "D1", 40, 40, 1}}) {
        SCOPED_TRACE(std::string(c.first) + ".." + c.last);
        std::set<int> drawn;
        for (int i = 0; i < c.draws; ++i) {
            controller->stop();
            controller->start(sessionSettings(c.first, c.last));
            EXPECT_EQ(controller->rangeLow, c.low);
            EXPECT_EQ(controller->rangeHigh, c.high);
            drawn.insert(controller->currentNote);
        }
        EXPECT_GE(*drawn.begin(), c.low);
        EXPECT_LE(*drawn.rbegin(), c.high);
        // Full coverage is checked only for ranges of at most four notes. The wide E2..E7 case
        // checks its bounds alone, since ten draws needn't hit every note.
        if (c.high - c.low < 4) {
            EXPECT_EQ(drawn.size(), static_cast<std::size_t>(c.high - c.low + 1));
        }
    }
    controller->stop();
    controller->start(sessionSettings("E7", "E7"));
    // A range clamped to 99 names its target D#7, not the E7 that was asked for.
    EXPECT_EQ(controller->currentNoteName, "D#7");
}

TEST_F(SessionTest, InvalidNoteNameThrowsAndStartsNothing) {
    // "H2" is not a valid note name. The controller throws std::invalid_argument before any state
    // changes, so no callback fires and no detector is created.
    EXPECT_THROW(controller->start(sessionSettings("H2", "E5")), std::invalid_argument);
    EXPECT_FALSE(controller->running);
    EXPECT_EQ(controller->state, SessionState::Idle);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(controller->detector, nullptr);
}

TEST_F(SessionTest, WrongNoteThenRightNoteCountsTheRoundButNotTheScore) {
    controller->start(sessionSettings("A2", "A2"));
    log.clear();
    playNote(kC4);
    // A wrong note reports the stats first and leaves the round open: the state stays Listening
    // and the streak is reset.
    EXPECT_THAT(log, ElementsAre("stats", "incorrect C4"));
    EXPECT_EQ(controller->state, SessionState::Listening);
    EXPECT_EQ(controller->streak, 0);
    EXPECT_TRUE(controller->mistakeInRound);

    log.clear();
    playNote(kA2);
    // The next round starts within the same update step.
    EXPECT_THAT(log, ElementsAre("stats", "correct", "new A2"));
    EXPECT_EQ(controller->correctCount, 0);
    EXPECT_EQ(controller->roundsCompleted, 1);
    EXPECT_EQ(controller->streak, 0);
    EXPECT_FALSE(controller->mistakeInRound);
    // playNote keeps running update steps after the verdict, so the new round has already moved
    // past Presenting by the time it returns.
    EXPECT_EQ(controller->state, SessionState::Listening);

    playNote(kA2);
    EXPECT_EQ(controller->correctCount, 1);
    EXPECT_EQ(controller->streak, 1);
    EXPECT_EQ(controller->roundsCompleted, 2);
}

// A wrong answer in the middle of a run: the streak drops to 0 and stays
// there through the round that finishes after the mistake.
TEST_F(SessionTest, AWrongAnswerEndsTheStreakAndTheRoundAfterItScoresNothing) {
    struct Step {
        const char* what;
        int played;
        std::int32_t correctCount;
        std::int32_t roundsCompleted;
        std::int32_t streak;
    };
    // Worked sequence: two right notes raise the streak to 1 and then 2. A wrong note sets the
    // streak to 0 and changes no count. The right note that follows completes round 3 but leaves
    // correctCount at 2. Only the next right note scores, giving 3 of 4 with a streak of 1.
    const Step steps[] = {
        {"right", kA2, 1, 1, 1},
        {"right", kA2, 2, 2, 2},
        {"wrong", kC4, 2, 2, 0},
        {"right after the mistake", kA2, 2, 3, 0},
        {"right", kA2, 3, 4, 1},
    };
    controller->start(sessionSettings("A2", "A2"));
    int number = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(++number) + ": " + step.what);
        playNote(step.played);
        EXPECT_EQ(controller->correctCount, step.correctCount);
        EXPECT_EQ(controller->roundsCompleted, step.roundsCompleted);
        EXPECT_EQ(controller->streak, step.streak);
    }
}

// A note recognised in the first update step of a round (one still ringing
// from the round before, or played too early) is not judged; the next one is.
TEST_F(SessionTest, ANoteRecognisedWhileTheTargetIsPresentedIsNotJudged) {
    // The same audio that playNote(kA2) plays, held in one buffer so it can be cut at exact block
    // boundaries.
    std::vector<float> early = noiseFloor(0.3f, kRate);
    const std::vector<float> note = pluck(kA2, 1.2f, kRate);
    early.insert(early.end(), note.begin(), note.end());

    // A detector that recognises A2 with the next block it reads: a first
    // session finds the block that completes the recognition, a second one
    // hears everything before it.
    SoundFontSynth* noSynth = nullptr;
    std::mutex noSynthMutex;
    // Separate controllers with their own null synth pointer and mutex, used only to find the
    // block that completes the recognition.
    TrainingSessionController rehearsal(&noSynth, &noSynthMutex, kRate, DetectionConfig{});
    rehearsal.start(sessionSettings("A2", "A2"));
    // maxBlocks is set to the sample count, so only the length of the signal bounds the loop.
    const std::size_t blocks = playBlocksUntilRecognised(rehearsal, early, early.size());
    // At least one block has to come before the recognising one, or there would be nothing to feed
    // `earlier`.
    ASSERT_GT(blocks, 1u);
    TrainingSessionController earlier(&noSynth, &noSynthMutex, kRate, DetectionConfig{});
    earlier.start(sessionSettings("A2", "A2"));
    // `earlier` hears every block except the one that completes the recognition. Given the same
    // input, its detector recognises A2 on that next block.
    ASSERT_EQ(playBlocksUntilRecognised(earlier, early, blocks - 1), 0u);

    controller->start(sessionSettings("A2", "A2"));
    ASSERT_EQ(controller->state, SessionState::Presenting);
    log.clear();
    // The primed detector is swapped in while the controller is still Presenting, since only
    // start() has run. The next update step therefore recognises the note during the presenting
    // step itself.
    controller->detector = std::move(earlier.detector);
    // Written straight into the ring, bypassing pushInput, so exactly the completing block is
    // waiting for update().
    controller->inputRing.write(early.data() + (blocks - 1) * kBlockFrames, kBlockFrames);
    controller->update();
    ASSERT_EQ(controller->detector->status(), DetectorStatus::NoteRecognised);
    ASSERT_EQ(controller->detector->noteName(), "A2");
    // A note recognised during the presenting step fires no callback and changes no counter. The
    // step still moves the state on to Listening.
    EXPECT_THAT(log, ::testing::IsEmpty());
    EXPECT_EQ(controller->correctCount, 0);
    EXPECT_EQ(controller->roundsCompleted, 0);
    EXPECT_EQ(controller->streak, 0);
    EXPECT_FALSE(controller->mistakeInRound);
    EXPECT_EQ(controller->state, SessionState::Listening);

    playNote(kA2);
    EXPECT_THAT(log, ElementsAre("stats", "correct", "new A2"));
    EXPECT_EQ(controller->correctCount, 1);
    EXPECT_EQ(controller->roundsCompleted, 1);
    EXPECT_EQ(controller->streak, 1);
}

// A round judges only what is played once its target is shown: a real pluck
// is answered right, and the same string is plucked again just before or
// after the update step that judges it and shows the next target.
TEST_F(SessionTest, OnlyWhatIsPlayedAfterTheNextTargetAppearsIsJudged) {
    // The recording must be at 44100 Hz, because the splice offsets below are computed with kRate.
    const Recording a3 = readRecording(std::string(QUENFOR_TEST_DATA) + "/guitar/44100-nyanstrat-A3.wav");
    ASSERT_EQ(a3.sampleRate, kRate);
    // The spliced copy starts here, so the re-pluck attacks at once instead of after the leading
    // silence.
    const auto pluckStart = static_cast<std::size_t>(0.3 * kRate);  // after 0.3 s of digital silence

    // Plays samples into a new one-note session and lets them ring out:
    // every verdict, and the stream time of the step that gave it.
    std::vector<std::string> verdicts;
    std::vector<double> verdictTimes;
    // Each session gets a new controller and driver. The verdict callbacks are replaced to record
    // driver->tickTime() at the update step that judged.
    const auto playSession = [&](const std::vector<float>& samples) {
        makeController();
        verdicts.clear();
        verdictTimes.clear();
        controller->onCorrect = [&] {
            verdicts.push_back("correct");
            verdictTimes.push_back(driver->tickTime());
        };
        controller->onIncorrect = [&](const std::string& played) {
            verdicts.push_back("incorrect " + played);
            verdictTimes.push_back(driver->tickTime());
        };
        controller->start(sessionSettings("A3", "A3"));
        driver->play(samples);
        // The trailing 1.5 s of silence lets a re-pluck near the end still be recognised and
        // judged.
        driver->playSilence(1.5);
    };

    playSession(a3.samples);
    ASSERT_THAT(verdicts, ElementsAre("correct"));
    // The step that judged the first pluck also presents the next target. Each case places its
    // re-pluck relative to this time.
    const double nextTarget = verdictTimes[0];  // the step that starts the next round

    struct Case {
        const char* when;
        double repluck;  // seconds after the step that shows the next target
        std::vector<std::string> verdicts;
    };
    // A re-pluck 20 ms before the next target is heard before that target appears, so it draws no
    // verdict. One 200 ms after is judged as a second correct answer.
    const Case cases[] = {
        {"20 ms before the next target", -0.02, {"correct"}},
        {"200 ms after the next target", 0.2, {"correct", "correct"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        // Sample index of the re-pluck. For example, if nextTarget were 0.80 s, the first case
        // gives llround(0.78 * 44100) = 34398.
        const auto repluck = static_cast<std::size_t>(std::llround((nextTarget + c.repluck) * kRate));
        ASSERT_LT(repluck, a3.samples.size());
        // The recording is cut at the re-pluck and followed by the pluck again from its onset, as
        // if the string were struck while still ringing.
        std::vector<float> samples(a3.samples.begin(), a3.samples.begin() + static_cast<std::ptrdiff_t>(repluck));
        samples.insert(samples.end(), a3.samples.begin() + static_cast<std::ptrdiff_t>(pluckStart),
                       a3.samples.end());
        playSession(samples);
        EXPECT_EQ(verdicts, c.verdicts);
        ASSERT_FALSE(verdictTimes.empty());
        // Exact equality: the splice must not move the step at which the first pluck is judged.
        EXPECT_EQ(verdictTimes[0], nextTarget) << "the first pluck was judged otherwise";
        if (verdictTimes.size() > 1) {
            EXPECT_GT(verdictTimes[1], nextTarget + c.repluck) << "judged before it was played";
        }
    }
}

TEST_F(SessionTest, LastRightNoteStopsTheSessionBeforeReportingIt) {
    // With one note per session, the only round ends the session. Completion is reported after
    // running is already false and the state is back to Idle.
    makeController(1);
    controller->start(sessionSettings("A2", "A2"));
    log.clear();
    playNote(kA2);
    EXPECT_THAT(log, ElementsAre("stats", "correct", "complete 1/1 stopped"));
    EXPECT_EQ(controller->state, SessionState::Idle);

    makeController(1);
    controller->start(sessionSettings("A2", "A2"));
    log.clear();
    // A wrong note first still ends the one-round session on the right note, scoring 0 of 1.
    playNote(kC4);
    playNote(kA2);
    EXPECT_THAT(log, ElementsAre("stats", "incorrect C4", "stats", "correct", "complete 0/1 stopped"));
}

// Every activity report carries true, and none arrives while the detector is still WarmingUp.
TEST_F(SessionTest, DetectorActivityIsOnlyEverReportedAsTrueAndNotForWarmingUp) {
    controller->start(sessionSettings("A2", "A2"));
    playNote(kC4);
    ASSERT_FALSE(activity.empty());
    for (const auto& [active, status] : activity) {
        EXPECT_TRUE(active);
        EXPECT_NE(status, DetectorStatus::WarmingUp);
    }
}

TEST_F(SessionTest, PausedSessionIgnoresInputAndUpdates) {
    controller->start(sessionSettings("A2", "A2"));
    int hookCalls = 0;
    controller->hooks.onTick = [&] { ++hookCalls; };
    controller->hooks.onThreshold = [&](float) { ++hookCalls; };
    controller->pause();
    EXPECT_TRUE(controller->paused);
    log.clear();

    const std::vector<float> block(512, 0.5f);
    const std::int32_t peaksBefore = controller->peakHistory.writeCount.load();
    // While paused, pushInput skips the ring but still records peaks: this 512-frame block adds
    // two entries to peakHistory.
    controller->pushInput(block.data(), 512);
    EXPECT_EQ(controller->inputRing.available(), 0);  // the ring is left alone
    EXPECT_EQ(controller->peakHistory.writeCount.load(), peaksBefore + 2);  // peaks go on

    // Filled directly, so the test can check that update() leaves pending input alone while
    // paused.
    controller->inputRing.write(block.data(), 512);  // as if left over from before
    controller->update();
    EXPECT_EQ(controller->inputRing.available(), 512);
    EXPECT_EQ(hookCalls, 0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(controller->state, SessionState::Presenting);

    // Resuming discards what was in the ring and resets its write position. The next update then
    // calls each hook once and moves from Presenting to Listening.
    controller->resume();
    EXPECT_FALSE(controller->paused);
    EXPECT_EQ(controller->inputRing.available(), 0);
    EXPECT_EQ(controller->inputRing.writePos.load(), 0);
    controller->update();
    EXPECT_EQ(hookCalls, 2);
    EXPECT_EQ(controller->state, SessionState::Listening);
}

TEST_F(SessionTest, InputReachesTheRingOnlyWhileASessionRuns) {
    const std::vector<float> block(512, 0.25f);
    // Before any session, input still feeds the peak history (two entries per 512 frames) but not
    // the ring.
    controller->pushInput(block.data(), 512);
    EXPECT_EQ(controller->inputRing.available(), 0);
    EXPECT_EQ(controller->peakHistory.writeCount.load(), 2);

    controller->start(sessionSettings("A2", "A2"));
    controller->pushInput(block.data(), 512);
    EXPECT_EQ(controller->inputRing.available(), 512);

    controller->stop();
    // After stop() the ring neither grows nor empties: it keeps the 512 samples from the running
    // session.
    controller->pushInput(block.data(), 512);
    EXPECT_EQ(controller->inputRing.available(), 512);
    EXPECT_EQ(controller->state, SessionState::Idle);
    EXPECT_FALSE(controller->running);
}

TEST_F(SessionTest, WithoutASoundFontEverythingWorksSilently) {
    // Ear mode with the reference note turned on. With no synth, no reference starts, either at
    // the start or on replay.
    controller->start(sessionSettings("A2", "A2", TrainingMode::Ear, true));
    EXPECT_FALSE(controller->referencePlaying);
    controller->replayReferenceNote();
    EXPECT_FALSE(controller->referencePlaying);
    std::vector<float> left(512, 0.125f);
    std::vector<float> right(512, 0.125f);
    controller->referencePlaying = true;  // even so, nothing can be rendered
    // The mutex is held while mixReferenceNote runs on another thread. If the call tried to lock
    // it, it would block and wait_for would time out after 5 s.
    std::unique_lock<std::mutex> held(synthMutex);
    auto mixed = std::async(std::launch::async, [&] {
        controller->mixReferenceNote(left.data(), right.data(), 512);
    });
    const bool finished = mixed.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Unlocked before the blocking wait, so a call stuck on the mutex can finish and the test
    // doesn't hang.
    held.unlock();
    mixed.wait();
    EXPECT_TRUE(finished) << "mixReferenceNote took the mutex without a SoundFont";
    // The buffers keep their values: nothing was mixed into them.
    EXPECT_EQ(left, std::vector<float>(512, 0.125f));
    EXPECT_EQ(right, std::vector<float>(512, 0.125f));
    controller->referencePlaying = false;
    controller->stop();
    EXPECT_FALSE(controller->running);
}
