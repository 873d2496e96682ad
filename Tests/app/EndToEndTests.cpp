// A user's session through the real window: the settings file chooses a
// one-note range, detection.ini beside the program shortens the session, the
// buttons start it and a JACK client of ours plays guitar recordings into the
// program's input port.
#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

#include "JackFeeder.h"
#include "audio/AudioEngine.h"
#include "training/TrainingSessionController.h"
#include "ui/StartPage.h"
#include "ui/TrainingPage.h"

namespace {

// The range starts and ends at A3, so every round asks for A3. The A3 recording is therefore right
// every time and the C5 one wrong.
const std::string kSettings = "[Training]\nMode=fretboard\nPlayReferenceNote=1\nRangeStart=A3\nRangeEnd=A3\n";
// The session ends after three notes, so three plucks are enough to reach the completion screen.
const std::string kThreeNotes = "[Session]\nNotesPerSession=3\n";
// The Guitar waits up to 5000 ms for this port before connecting to it.
const char* const kInputPort = "Quenfor:in_0";

// Checks are non-fatal, so a wrong rate or an empty file is reported but the samples are still
// returned and played.
std::vector<float> recording(const char* name)
{
    int rate = 0;
    std::vector<float> samples = readSoundFileChannel0(std::string(QUENFOR_TEST_DATA) + "/" + name, &rate);
    EXPECT_EQ(rate, 48000) << name;
    EXPECT_FALSE(samples.empty()) << name;
    return samples;
}

// A shown control anywhere under `parent` whose label satisfies `matches`.
wxWindow* findShown(wxWindow& parent, const std::function<bool(const wxString&)>& matches)
{
    // The search is depth-first in child order and returns the first match. A hidden window is
    // skipped together with everything under it, so controls on a hidden page never match.
    for (wxWindow* child : parent.GetChildren()) {
        if (!child->IsShown())
            continue;
        if (matches(child->GetLabel()))
            return child;
        if (wxWindow* found = findShown(*child, matches))
            return found;
    }
    return nullptr;
}

wxWindow* findShownText(wxWindow& parent, const std::string& text)
{
    // The whole label must equal the text after conversion to UTF-8; a prefix or substring does
    // not match.
    return findShown(parent, [&](const wxString& label) { return label.utf8_string() == text; });
}

// Plays the recordings one after another into the program's input.
class Guitar {
public:
    explicit Guitar(const std::vector<std::vector<float>>& plucks)
    {
        // Concatenation plays the plucks back to back with no gap. Three copies of one recording
        // make a buffer three times its length.
        std::vector<float> all;
        for (const auto& pluck : plucks)
            all.insert(all.end(), pluck.begin(), pluck.end());
        // Each step runs only if the one before succeeded. On failure a non-fatal failure is
        // recorded and nothing plays, so the test's own wait runs out and adds its context.
        if (!feeder.ok() || !feeder.waitForPort(kInputPort, 5000) || !feeder.feed(0, kInputPort)) {
            ADD_FAILURE() << "cannot reach " << kInputPort << ": " << feeder.error();
            return;
        }
        // The feeder is a member, so it lasts exactly as long as the Guitar object.
        feeder.start({std::move(all)}, 0);
    }

private:
    JackFeeder feeder{"QuenforGuitar", {}, 1, 0};
};

ProgramSurroundings::Options sessionOptions()
{
    ProgramSurroundings::Options options;
    options.detectionIni = kThreeNotes;
    options.settingsIni = kSettings;
    return options;
}

// Members are built in declaration order: the files are written and the box recorder is in place
// before the program opens. Destruction runs in reverse, so the program closes first.
struct Session {
    Session() : surroundings(sessionOptions()) {}

    ProgramSurroundings surroundings;
    BoxRecorder recorder;
    OpenProgram program;

    ui::TrainingPage& page() { return *program.component->trainingPage; }

    void start()
    {
        // ASSERT failures in this void helper only return from start(); the calling test keeps
        // running.
        ASSERT_NE(program.component->audioEngine->stream, nullptr) << program.component->audioEngine->lastError;
        clickLabelled(*program.component->startPage, "Start Training");
        ASSERT_TRUE(page().IsShown());
        // Nothing is written before a session starts.
        EXPECT_EQ(readFile(surroundings.settingsPath()), kSettings);
        clickLabelled(page(), wxString::FromUTF8("\u25B6 Start"));
        // Pressing the start button on the training page starts the controller, which the atomic
        // running flag shows.
        ASSERT_TRUE(program.component->controller->running.load());
    }
};

} // namespace

TEST(EndToEnd, ThreeRightPlucksCompleteAThreeNoteSessionWithAFullScore)
{
    Session session;
    session.start();
    TrainingSessionController& controller = *session.program.component->controller;
    EXPECT_EQ(controller.detectionConfig.notesPerSession, 3);
    EXPECT_EQ(controller.currentNoteName, "A3");
    // Starting a session saves the set-up.
    EXPECT_NE(readFile(session.surroundings.settingsPath()).find("RangeStart=A3"), std::string::npos);

    const std::vector<float> a3 = recording("audio/nyanstrat-A3-48000.wav");
    // The Guitar stays alive until the test ends, so playback continues while the loop is pumped.
    Guitar guitar({a3, a3, a3});
    // The wait lasts up to 20000 ms. On failure the rounds completed and correct answers are
    // reported to show how far the session got.
    EXPECT_TRUE(guitest::pumpUntil([&] { return findShownText(session.page(), "Session Complete!") != nullptr; },
                                   20000))
        << "rounds completed: " << controller.roundsCompleted << ", correct: " << controller.correctCount;
    EXPECT_NE(findShownText(session.page(), "Correct: 3 / 3 (100.0%)"), nullptr);
    EXPECT_FALSE(controller.running.load());
    // A full run ends with no message box.
    EXPECT_TRUE(session.recorder.boxes.empty());
}

TEST(EndToEnd, AWrongNoteIsNamedInTheVerdict)
{
    Session session;
    session.start();
    Guitar guitar({recording("guitar/48000-nyanstrat-C5.wav")});
    wxWindow* verdict = nullptr;
    // The predicate saves the matching control so its exact label can be checked after the wait.
    EXPECT_TRUE(guitest::pumpUntil(
        [&] {
            verdict = findShown(session.page(), [](const wxString& label) {
                return label.StartsWith("Incorrect, you played ");
            });
            return verdict != nullptr;
        },
        10000));
    // The wait's failure is non-fatal, so the control may be null here.
    if (verdict != nullptr) {
        EXPECT_EQ(verdict->GetLabel(), "Incorrect, you played C5");
    }
    EXPECT_EQ(session.program.component->controller->correctCount, 0);
    // A wrong note scores nothing but leaves the three-note session running.
    EXPECT_TRUE(session.program.component->controller->running.load());
}
