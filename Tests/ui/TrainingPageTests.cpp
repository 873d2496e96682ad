/*
 * Tests ui::TrainingPage on a real controller without audio. Most tests drive the page by setting
 * the controller's counters and then calling its callbacks directly (onStatsChanged, onIncorrect,
 * onCorrect, onNewNote, onSessionComplete). They then read labels, colours, visibility and pixel
 * positions through TrainingPageView. The cases cover the set-up state, fonts and layout, mode and
 * range rules, saving on Start, verdict timing, pause and resume, result colours, Back and reset,
 * repaints and the replay icon.
 */
#include "TrainingPageFixture.h"
#include "LogRecorder.h"

#include <wx/log.h>
#include <wx/settings.h>
#include <wx/stopwatch.h>

#include <string>
#include <vector>

using uitest::sameRgb;

namespace {

// The colour of a correct verdict and of the flash, and the colour of a wrong verdict.
const wxColour kGreen(50, 205, 50);
const wxColour kOrange(255, 165, 0);
const wxString kStartLabel = wxString::FromUTF8("\xE2\x96\xB6 Start");

// What the page shows, state by state (backButton and visualizer always).
struct Shown {
    // One flag for each widget whose visibility changes with the page's state, in the order the
    // initialisers below use.
    bool setupPanel, prompt, note, stats, feedback, result, replay;
};

void expectShown(const TrainingPageView& view, const Shown& expected)
{
    EXPECT_EQ(view.setupPanel->IsShown(), expected.setupPanel);
    EXPECT_EQ(view.prompt->IsShown(), expected.prompt);
    EXPECT_EQ(view.note->IsShown(), expected.note);
    EXPECT_EQ(view.stats->IsShown(), expected.stats);
    EXPECT_EQ(view.feedback->IsShown(), expected.feedback);
    EXPECT_EQ(view.result->IsShown(), expected.result);
    EXPECT_EQ(view.replay->IsShown(), expected.replay);
    EXPECT_TRUE(view.back->IsShown());
    EXPECT_TRUE(view.visualizer->IsShown());
}

// The set-up state shows only the panel; the complete state adds the result.
constexpr Shown kSetupShown{true, false, false, false, false, false, false};
constexpr Shown kCompleteShown{true, false, false, false, false, true, false};

// What the controller does when it judges a note: counters, then callbacks.
void judgeWrong(TrainingSessionController& controller, const std::string& played)
{
    // A wrong note resets the streak and marks the round as having a mistake before the callbacks
    // fire. roundsCompleted is not advanced, so the title stays on the same round.
    controller.streak = 0;
    controller.mistakeInRound = true;
    controller.onStatsChanged();
    controller.onIncorrect(played);
}

TEST_F(TrainingPageTest, BuildsInTheSetUpStateFromTheSavedSettings)
{
    settings.training.rangeStart = "A2";
    // A range other than the defaults shows that the page reads the saved settings.
    settings.training.rangeEnd = "C#4";
    makePage();

    EXPECT_EQ(view->title->GetLabel(), "Set up your session");
    EXPECT_EQ(view->start->GetLabel(), kStartLabel);
    EXPECT_TRUE(view->start->IsEnabled());
    expectShown(*view, kSetupShown);

    EXPECT_TRUE(view->fretboardRadio->GetValue());
    EXPECT_FALSE(view->earRadio->GetValue());
    // In fretboard mode, the option to play the note is checked and enabled by default.
    EXPECT_TRUE(view->playNote->GetValue());
    EXPECT_TRUE(view->playNote->IsEnabled());
    EXPECT_EQ(view->range->fromNote(), "A2");
    EXPECT_EQ(view->range->toNote(), "C#4");

    // Colours and fixed sizes of the page (fonts and borders: below).
    for (wxStaticText* hint : {view->fretboardHint, view->earHint})
        EXPECT_EQ(hint->GetForegroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    EXPECT_EQ(view->fretboardHint->GetLabel(), "The note name is shown, play it in the right position on the fretboard");
    EXPECT_EQ(view->earHint->GetLabel(), "The note is only played, recognize it by ear and then play it on the fretboard");
    EXPECT_EQ(view->back->GetLabel(), "Back to Menu");
    EXPECT_EQ(view->back->GetSize(), wxSize(140, 30));
    EXPECT_EQ(view->start->GetSize(), wxSize(140, 30));
    EXPECT_EQ(view->replay->GetSize(), wxSize(30, 30));
    // The 20 x 20 image fits the button without being cut.
    EXPECT_EQ(view->replay->GetBestSize(), wxSize(30, 30));
    EXPECT_EQ(view->replay->GetToolTipText(), "Replay the reference note");

    // Back at the top left, level display at the top right, Start 35 pixels above the bottom.
    const wxSize client = page->GetClientSize();
    EXPECT_EQ(view->back->GetPosition(), wxPoint(10, 10));
    const wxRect levels = view->visualizer->GetRect();
    EXPECT_EQ(levels.GetSize(), wxSize(50, 50));
    // GetRight + 1 is the right edge, so the level display touches the client's right side with no
    // margin.
    EXPECT_EQ(levels.GetRight() + 1, client.x);
    EXPECT_EQ(view->start->GetRect().GetBottom() + 1, client.y - 35);
    // The row is the hidden replay button's 10 pixel gap and Start, centred.
    EXPECT_EQ(view->start->GetRect().x, (client.x - 150) / 2 + 10);
}

// A measured distance or position and the value the page's layout gives it.
struct Placement {
    const char* what;
    int actual;
    int expected;
};

// Each mismatch is reported with its description, so one failing distance does not hide the
// others.
void expectPlacements(const std::vector<Placement>& placements)
{
    for (const Placement& p : placements)
        EXPECT_EQ(p.actual, p.expected) << p.what;
}

// One past the last pixel row: the y at which a widget directly below would start.
int bottomOf(const wxWindow* window)
{
    return window->GetRect().GetBottom() + 1;
}

TEST_F(TrainingPageTest, TextsHaveTheirFontsAndControlsTheirBorders)
{
    makePage();
    // The headings are the panel's children 0 and 6, the indices TrainingPageView skips.
    auto* modeHeading = uitest::childAt<wxStaticText>(view->setupPanel, 0);
    auto* rangeHeading = uitest::childAt<wxStaticText>(view->setupPanel, 6);
    ASSERT_EQ(modeHeading->GetLabel(), "Training mode");
    ASSERT_EQ(rangeHeading->GetLabel(), "Note range");

    // Text labels must use the system face and, unless bold, its weight; only size and boldness
    // are the page's own.
    const wxFont system = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    struct FontCase {
        const char* what;
        wxWindow* window;
        double points;
        bool bold;
    };
    const std::vector<FontCase> fonts = {
        {"title", view->title, 17, false},       {"prompt", view->prompt, 12, false},
        {"note", view->note, 40, true},          {"score", view->stats, 12, false},
        {"result", view->result, 14, true},      {"verdict", view->feedback, 13, true},
        {"mode heading", modeHeading, 11, true}, {"range heading", rangeHeading, 11, true},
        {"fretboard hint", view->fretboardHint, 9, false}, {"ear hint", view->earHint, 9, false},
    };
    for (const FontCase& c : fonts) {
        EXPECT_DOUBLE_EQ(c.window->GetFont().GetFractionalPointSize(), c.points) << c.what;
        // 700 is the numeric weight of wxFONTWEIGHT_BOLD.
        EXPECT_EQ(c.window->GetFont().GetNumericWeight(), c.bold ? 700 : system.GetNumericWeight()) << c.what;
        EXPECT_EQ(c.window->GetFont().GetFaceName(), system.GetFaceName()) << c.what;
    }
    // Buttons, radio buttons and the check box keep the toolkit's own font.
    for (wxWindow* control : std::vector<wxWindow*>{view->back, view->start, view->fretboardRadio, view->earRadio,
                                                    view->playNote}) {
        EXPECT_DOUBLE_EQ(control->GetFont().GetFractionalPointSize(), system.GetFractionalPointSize());
        EXPECT_EQ(control->GetFont().GetNumericWeight(), system.GetNumericWeight());
    }

    // The set-up panel below the title, its controls in one column with the
    // hints and the check box indented under the fretboard choice.
    const wxSize client = page->GetClientSize();
    const wxRect panel = view->setupPanel->GetRect();
    // The centring entry stores a bool in the int fields, so true becomes 1 and the entry passes
    // when the margins differ by at most a pixel. Summing x and y tests both heading coordinates
    // at once. The range selector is centred by its own width, and the title is as wide as the
    // panel unless its text needs more.
    expectPlacements({
        {"set-up panel below the title", panel.y - bottomOf(view->title), 16},
        {"set-up panel centred (margins within a pixel)",
         std::abs(panel.x - (client.x - panel.GetRight() - 1)) <= 1, true},
        {"mode heading at the panel's top left", modeHeading->GetPosition().x + modeHeading->GetPosition().y, 0},
        {"fretboard choice below the heading", view->fretboardRadio->GetPosition().y - bottomOf(modeHeading), 6},
        {"fretboard choice at the left", view->fretboardRadio->GetPosition().x, 0},
        {"fretboard hint right below", view->fretboardHint->GetPosition().y - bottomOf(view->fretboardRadio), 0},
        {"fretboard hint indented", view->fretboardHint->GetPosition().x, 22},
        {"check box below the hint", view->playNote->GetPosition().y - bottomOf(view->fretboardHint), 4},
        {"check box indented", view->playNote->GetPosition().x, 22},
        {"ear choice below the check box", view->earRadio->GetPosition().y - bottomOf(view->playNote), 8},
        {"ear choice at the left", view->earRadio->GetPosition().x, 0},
        {"ear hint right below", view->earHint->GetPosition().y - bottomOf(view->earRadio), 0},
        {"ear hint indented", view->earHint->GetPosition().x, 22},
        {"range heading below the ear hint", rangeHeading->GetPosition().y - bottomOf(view->earHint), 16},
        {"range heading at the left", rangeHeading->GetPosition().x, 0},
        {"range below its heading", view->range->GetPosition().y - bottomOf(rangeHeading), 6},
        {"range centred in the panel", view->range->GetPosition().x,
         (panel.width - view->range->GetSize().x) / 2},
        {"title as wide as the centre column", view->title->GetSize().x,
         std::max(panel.width, view->title->GetBestSize().x)},
    });

    // Running: the prompt, the note, the score and the verdict stacked
    // under the title; the replay button 10 pixels left of Start.
    pressStart();
    // A wrong verdict makes the feedback label visible, so its place under the score can be
    // measured.
    judgeWrong(*controller, "F2");
    ASSERT_TRUE(view->feedback->IsShown());
    expectPlacements({
        {"prompt below the title", view->prompt->GetPosition().y - bottomOf(view->title), 8},
        {"note below the prompt", view->note->GetPosition().y - bottomOf(view->prompt), 4},
        {"score below the note", view->stats->GetPosition().y - bottomOf(view->note), 4},
        {"verdict below the score", view->feedback->GetPosition().y - bottomOf(view->stats), 4},
        {"prompt as wide as the title", view->prompt->GetSize().x, view->title->GetSize().x},
        {"Start right of replay", view->start->GetPosition().x - (view->replay->GetRect().GetRight() + 1), 10},
        {"replay level with Start", view->replay->GetPosition().y, view->start->GetPosition().y},
        {"Start above the bottom", client.y - bottomOf(view->start), 35},
    });

    // Complete: the result under the set-up panel.
    controller->stop();
    // 16 of 20 only fills the result label so that its position can be measured.
    controller->onSessionComplete(16, 20);
    expectPlacements({{"result below the set-up panel", view->result->GetPosition().y - bottomOf(view->setupPanel), 4}});
}

TEST_F(TrainingPageTest, EarModeDisablesAlsoPlayTheNoteWithoutChangingIt)
{
    settings.training.mode = TrainingMode::Ear;
    settings.training.playReferenceNote = false;
    makePage();

    EXPECT_TRUE(view->earRadio->GetValue());
    EXPECT_FALSE(view->playNote->IsEnabled());
    // Ear mode disables the check box but leaves the saved unchecked value in it.
    EXPECT_FALSE(view->playNote->GetValue());

    uitest::selectRadio(*view->fretboardRadio);
    EXPECT_TRUE(view->playNote->IsEnabled());
    EXPECT_FALSE(view->playNote->GetValue());
    // readSetup takes the mode from the radio buttons as they stand, without any press of Start.
    EXPECT_EQ(page->readSetup().mode, TrainingMode::Fretboard);

    view->playNote->SetValue(true);
    uitest::selectRadio(*view->earRadio);
    EXPECT_FALSE(view->playNote->IsEnabled());
    EXPECT_TRUE(view->playNote->GetValue());

    const TrainingSettings setup = page->readSetup();
    EXPECT_EQ(setup.mode, TrainingMode::Ear);
    EXPECT_TRUE(setup.playReferenceNote);
    // With no range set in the settings, the defaults E2 to E5 are read back.
    EXPECT_EQ(setup.rangeStart, "E2");
    EXPECT_EQ(setup.rangeEnd, "E5");
}

TEST_F(TrainingPageTest, AReversedRangeDisablesStartAndAPressDoesNothing)
{
    makePage();
    // F5 as the lower end lies above the default upper end E5, which reverses the range.
    uitest::selectChoice(*view->rangeFrom, view->rangeFrom->FindString("F5"));
    EXPECT_FALSE(view->start->IsEnabled());

    // Even a press that reaches the handler starts nothing and saves nothing.
    pressStart();
    EXPECT_FALSE(controller->running);
    EXPECT_EQ(view->title->GetLabel(), "Set up your session");
    // No settings file exists afterwards, so the refused Start wrote nothing to the temporary
    // config folder.
    EXPECT_FALSE(wxFileName::FileExists(settingsFilePath()));

    uitest::selectChoice(*view->rangeTo, view->rangeTo->FindString("F5"));
    EXPECT_TRUE(view->start->IsEnabled());
    // An equal lower and upper end is a valid one-note range.
    EXPECT_EQ(page->readSetup().rangeStart, "F5");
    EXPECT_EQ(page->readSetup().rangeEnd, "F5");
}

TEST_F(TrainingPageTest, StartSavesTheSetUpAndShowsRoundScoreAndFlashingNote)
{
    makePage();
    const wxColour titleColour = view->title->GetForegroundColour();
    // Limiting the range to E2 through G2 leaves four possible notes, checked below.
    uitest::selectChoice(*view->rangeTo, view->rangeTo->FindString("G2"));
    // The stopwatch starts before the press, so watchFlash measures the flash from the moment it
    // began.
    wxStopWatch sinceStart;
    pressStart();

    ASSERT_TRUE(controller->running);
    EXPECT_EQ(view->title->GetLabel(), "Round 1 of 20");
    EXPECT_EQ(view->stats->GetLabel(), "Correct: 0 / 0  |  Streak: 0");
    EXPECT_EQ(view->start->GetLabel(), "Pause");
    EXPECT_TRUE(view->start->IsEnabled());
    EXPECT_EQ(view->prompt->GetLabel(), "Play this note on the fretboard:");
    EXPECT_EQ(view->note->GetLabel().utf8_string(), controller->currentNoteName);
    const std::vector<std::string> range = {"E2", "F2", "F#2", "G2"};
    EXPECT_NE(std::find(range.begin(), range.end(), controller->currentNoteName), range.end());
    // While the session runs, the panel and result are hidden; the replay button shows because
    // playing the note is checked by default.
    expectShown(*view, {false, true, true, true, false, false, true});

    // The new note flashes green and fades back to the label's own colour
    // over 1500 ms.
    EXPECT_TRUE(sameRgb(view->title->GetForegroundColour(), kGreen));
    EXPECT_TRUE(sameRgb(view->note->GetForegroundColour(), kGreen));
    const uitest::FlashSeen flash = uitest::watchFlash(*view->title, kGreen, titleColour, 1500, sinceStart, 4000);
    EXPECT_TRUE(flash.ended);
    EXPECT_EQ(flash.early, std::vector<std::string>{});
    // The flash may end up to 15 percent late, 1725 ms, to allow for timer and paint delays.
    EXPECT_LE(flash.durationAtMostMs, 1500 * 1.15);

    // The set-up was stored and written.
    EXPECT_EQ(settings.training.rangeEnd, "G2");
    // A fresh AppSettings loaded from disk shows that Start wrote the file and did not only update
    // the settings in memory.
    AppSettings reloaded;
    reloaded.load();
    EXPECT_EQ(reloaded.training.rangeStart, "E2");
    EXPECT_EQ(reloaded.training.rangeEnd, "G2");
    EXPECT_EQ(reloaded.training.mode, TrainingMode::Fretboard);
}

TEST_F(TrainingPageTest, ASettingsFileThatCannotBeWrittenDoesNotStopTheSession)
{
    // XDG_CONFIG_HOME below a plain file: no folder can be made there.
    const wxString blocker = wxFileName::CreateTempFileName("quenfor-blocker-");
    // This replaces the folder the fixture set up; TearDown still removes its own folder and
    // restores the variable.
    wxSetEnv("XDG_CONFIG_HOME", blocker + "/config");
    makePage();

    // And the user sees no message about it.
    {
        LogRecorder log;
        pressStart();
        guitest::pumpFor(20);
        // FlushActive pushes any buffered log messages into the recorder before it is checked.
        wxLog::FlushActive();
        EXPECT_EQ(log.messages, std::vector<std::string>{});
    }

    EXPECT_TRUE(controller->running);
    EXPECT_EQ(view->start->GetLabel(), "Pause");
    // The blocker file is removed here, as the fixture only knows its own folder.
    wxRemoveFile(blocker);
}

TEST_F(TrainingPageTest, ModeDecidesPromptNoteAndReplayButton)
{
    struct Case {
        TrainingMode mode;
        bool playNote;
        const char* prompt;
        bool noteShown, replayShown;
    };
    // Replay is shown when the note is hidden or when playing it was asked for; only fretboard
    // mode without playing the note hides it.
    const std::vector<Case> cases = {
        {TrainingMode::Fretboard, true, "Play this note on the fretboard:", true, true},
        {TrainingMode::Fretboard, false, "Play this note on the fretboard:", true, false},
        {TrainingMode::Ear, false, "Listen to the note, then play it on the fretboard", false, true},
    };
    for (const Case& c : cases) {
        settings.training.mode = c.mode;
        settings.training.playReferenceNote = c.playNote;
        // Each case builds a fresh page from the changed settings; frame.reset at the end of the
        // loop destroys the previous page before the next makePage.
        makePage();
        pressStart();
        EXPECT_EQ(view->prompt->GetLabel(), c.prompt);
        EXPECT_EQ(view->note->IsShown(), c.noteShown) << c.prompt << " " << c.playNote;
        EXPECT_EQ(view->replay->IsShown(), c.replayShown) << c.prompt << " " << c.playNote;
        // Pressing replay asks the controller; without a SoundFont nothing sounds.
        if (c.replayShown)
            guitest::click(*view->replay);
        // referencePlaying stays false in every case, since synth is null in this fixture.
        EXPECT_FALSE(controller->referencePlaying);
        frame.reset();
    }
}

TEST_F(TrainingPageTest, VerdictsShowInTheirColoursAndHideAfterFifteenHundredMilliseconds)
{
    makePage();
    const wxColour noteColour = view->note->GetForegroundColour();
    uitest::TimerFirings pageTimers(page);
    pressStart();
    controller->currentNoteName = "A2";

    judgeWrong(*controller, "F2");
    EXPECT_EQ(view->feedback->GetLabel(), "Incorrect, you played F2");
    EXPECT_TRUE(sameRgb(view->feedback->GetForegroundColour(), kOrange));
    EXPECT_TRUE(view->feedback->IsShown());
    EXPECT_EQ(view->title->GetLabel(), "Round 1 of 20");
    EXPECT_EQ(view->stats->GetLabel(), "Correct: 0 / 0  |  Streak: 0");

    // A second wrong note 500 ms later starts the 1500 ms over.
    guitest::pumpFor(500);
    ASSERT_TRUE(view->feedback->IsShown());
    judgeWrong(*controller, "G#2");
    wxStopWatch sinceSecond;
    EXPECT_EQ(view->feedback->GetLabel(), "Incorrect, you played G#2");
    // The label may take up to 4 s to hide, but it must not hide before 1500 ms after the second
    // verdict, which proves the timer restarted.
    ASSERT_TRUE(guitest::pumpUntil([&] { return !view->feedback->IsShown(); }, 4000));
    EXPECT_GE(sinceSecond.Time(), 1500);

    // The right note: counters first, then the verdict, then the next target.
    controller->roundsCompleted = 1;
    controller->onStatsChanged();
    controller->onCorrect();
    EXPECT_EQ(view->feedback->GetLabel(), "Correct!");
    EXPECT_TRUE(sameRgb(view->feedback->GetForegroundColour(), kGreen));
    EXPECT_EQ(view->title->GetLabel(), "Round 2 of 20");
    EXPECT_EQ(view->stats->GetLabel(), "Correct: 0 / 1  |  Streak: 0");
    controller->currentNoteName = "C#3";
    wxStopWatch sinceNewNote;
    controller->onNewNote();
    EXPECT_EQ(view->note->GetLabel(), "C#3");
    EXPECT_TRUE(sameRgb(view->note->GetForegroundColour(), kGreen));
    // The verdict stays shown across the new note; only its own timer hides it.
    EXPECT_TRUE(view->feedback->IsShown());
    wxStopWatch sinceCorrect;
    // A flash after an earlier one has ended runs its full 1500 ms again.
    const uitest::FlashSeen flash = uitest::watchFlash(*view->note, kGreen, noteColour, 1500, sinceNewNote, 4000);
    EXPECT_TRUE(flash.ended);
    EXPECT_EQ(flash.early, std::vector<std::string>{});
    EXPECT_LE(flash.durationAtMostMs, 1500 * 1.15);
    ASSERT_TRUE(guitest::pumpUntil([&] { return !view->feedback->IsShown(); }, 4000));
    // sinceCorrect starts a little after the verdict, so the bound is lowered to 1400.
    EXPECT_GE(sinceCorrect.Time(), 1400);

    // Each verdict's timer was a one-shot of 1500 ms that fired once, for
    // the second wrong note and for the right one.
    ASSERT_EQ(pageTimers.firings.size(), 2u);
    for (const uitest::TimerFirings::Firing& firing : pageTimers.firings) {
        EXPECT_EQ(firing.intervalMs, 1500);
        EXPECT_TRUE(firing.oneShot);
    }
}

TEST_F(TrainingPageTest, PauseKeepsTheRoundVisibleAndResumeListensAgain)
{
    makePage();
    pressStart();
    const wxString note = view->note->GetLabel();

    pressStart();
    EXPECT_TRUE(controller->paused);
    EXPECT_EQ(view->start->GetLabel(), "Resume");
    expectShown(*view, {false, true, true, true, false, false, true});
    EXPECT_EQ(view->note->GetLabel(), note);

    // Resume must set the input ring's write position, moved here to 100, back to 0, so samples
    // left from before the pause are not judged.
    controller->inputRing.writePos = 100;
    pressStart();
    EXPECT_FALSE(controller->paused);
    EXPECT_TRUE(controller->running);
    EXPECT_EQ(controller->inputRing.writePos.load(), 0);
    EXPECT_EQ(view->start->GetLabel(), "Pause");
}

TEST_F(TrainingPageTest, TheFinalResultIsColouredByItsPercentage)
{
    struct Case {
        int correct, rounds;
        const char* text;
        wxColour colour;
    };
    // The cases mark the thresholds: 80 percent and up is green, 50 to 66.7 percent is yellow, and
    // 45 percent and below is red. 0 of 0 prints 0.0 percent instead of dividing by zero.
    const std::vector<Case> cases = {
        {16, 20, "Correct: 16 / 20 (80.0%)", {0, 128, 0}},
        {20, 20, "Correct: 20 / 20 (100.0%)", {0, 128, 0}},
        {10, 20, "Correct: 10 / 20 (50.0%)", {200, 180, 0}},
        {9, 20, "Correct: 9 / 20 (45.0%)", {255, 0, 0}},
        {2, 3, "Correct: 2 / 3 (66.7%)", {200, 180, 0}},
        {0, 0, "Correct: 0 / 0 (0.0%)", {255, 0, 0}},
    };
    makePage();
    for (const Case& c : cases) {
        // The same page is reused: each pass starts a new session from the complete state, and the
        // press after the loop checks this once more.
        pressStart();
        controller->currentNoteName = "E2";
        judgeWrong(*controller, "F2"); // a verdict on screen when the session ends
        controller->stop();
        controller->onSessionComplete(c.correct, c.rounds);

        EXPECT_EQ(view->title->GetLabel(), "Session Complete!");
        EXPECT_EQ(view->result->GetLabel(), c.text);
        EXPECT_TRUE(sameRgb(view->result->GetForegroundColour(), c.colour)) << c.text;
        EXPECT_EQ(view->start->GetLabel(), kStartLabel);
        EXPECT_TRUE(view->start->IsEnabled());
        expectShown(*view, kCompleteShown);
        // Start from the complete state begins a new session.
    }
    pressStart();
    EXPECT_TRUE(controller->running);
    EXPECT_FALSE(view->result->IsShown());
}

TEST_F(TrainingPageTest, BackCallsItsOwnerAndResetShowsTheSetUpWithoutAVerdict)
{
    makePage();
    int backs = 0;
    guitest::click(*view->back); // no owner yet: nothing happens
    page->onBack = [&] {
        ++backs;
        controller->stop();
    };
    pressStart();
    judgeWrong(*controller, "D3");
    ASSERT_TRUE(view->feedback->IsShown());

    guitest::click(*view->back);
    EXPECT_EQ(backs, 1);
    EXPECT_FALSE(controller->running);

    // resetToSetup hides the verdict and returns to the set-up state, whether the session was
    // stopped mid-round or completed.
    page->resetToSetup();
    EXPECT_EQ(view->title->GetLabel(), "Set up your session");
    EXPECT_EQ(view->start->GetLabel(), kStartLabel);
    expectShown(*view, kSetupShown);

    // After a completed session too.
    pressStart();
    controller->stop();
    controller->onSessionComplete(5, 20);
    page->resetToSetup();
    expectShown(*view, kSetupShown);
}

TEST_F(TrainingPageTest, DetectorActivityRepaintsThePage)
{
    makePage();
    uitest::WholeRepaints repaints(*page);
    // If the page repaints on its own, a repaint after setDetectorActivity would prove nothing, so
    // the test stops here.
    ASSERT_TRUE(repaints.quietBySelf()) << "the whole page repaints by itself; nothing to compare with";
    page->setDetectorActivity(true);
    EXPECT_TRUE(repaints.arrives());
}

// Pixels of the icon that are mostly opaque, and how many of them are dark.
struct Strokes {
    int opaque = 0;
    int dark = 0;
    int light = 0;
};

Strokes strokesOf(const wxBitmapBundle& icon, const wxSize& size)
{
    const wxImage image = icon.GetBitmap(size).ConvertToImage();
    Strokes strokes;
    for (int y = 0; y < image.GetHeight(); ++y) {
        for (int x = 0; x < image.GetWidth(); ++x) {
            // Pixels with alpha under 200, or all pixels of an image without alpha, are skipped,
            // leaving only the strokes themselves.
            if (!image.HasAlpha() || image.GetAlpha(x, y) < 200)
                continue;
            ++strokes.opaque;
            // dark counts channel sums below 255 and light counts sums above 510, the bottom and
            // top thirds of 0 to 765.
            const int sum = image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y);
            // Anti-aliased edges are a little lighter or darker than the stroke.
            strokes.dark += sum < 3 * 85;
            strokes.light += sum > 3 * 170;
        }
    }
    return strokes;
}

TEST_F(TrainingPageTest, ReplayIconIsBlackOnALightAppearance)
{
    makePage();
    ASSERT_FALSE(wxSystemSettings::GetAppearance().IsUsingDarkBackground());
    const wxBitmapBundle icon = ui::TrainingPage::makeReplayIcon(page);
    const wxSize dpi = page->GetDPI();
    // The default size is 20 pixels scaled by DPI / 96 and rounded; at 144 DPI that is 30 x 30.
    EXPECT_EQ(icon.GetDefaultSize(), wxSize(static_cast<int>(std::lround(20.0 * dpi.x / 96.0)),
                                            static_cast<int>(std::lround(20.0 * dpi.y / 96.0))));
    const Strokes strokes = strokesOf(icon, wxSize(40, 40));
    EXPECT_GT(strokes.opaque, 60);
    // Every opaque pixel being dark means no white stroke was left on a light appearance.
    EXPECT_EQ(strokes.dark, strokes.opaque);

    // Every stroke colour is replaced, none is left white.
    const std::string light = ui::TrainingPage::replayIconSvg(false);
    const std::string dark = ui::TrainingPage::replayIconSvg(true);
    EXPECT_EQ(light.find("#FFFFFF"), std::string::npos);
    EXPECT_EQ(dark.find("#000000"), std::string::npos);
    // Equal lengths show the two variants differ only in the swapped colour values.
    EXPECT_EQ(light.size(), dark.size());
    // The dark variant, drawn at 40 x 40, must produce more than 60 light pixels.
    EXPECT_GT(strokesOf(wxBitmapBundle::FromSVG(dark.c_str(), wxSize(24, 24)), wxSize(40, 40)).light, 60);
}

} // namespace
