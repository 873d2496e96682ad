// The program while the JACK server comes and goes: a server of this test's
// own stops under a running session, or starts after the program.
#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

#include <wx/choice.h>
#include <wx/stattext.h>

#include "RealStreamSupport.h"
#include "UiTestHelpers.h"
#include "training/TrainingSessionController.h"
#include "ui/AudioSettingsPage.h"
#include "ui/StartPage.h"
#include "ui/TrainingPage.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kLostBox =
    "The audio device was lost, so the app cannot hear your guitar any more.\n"
    "To use audio again, make sure the device or audio server is back, then restart Quenfor.\n\n"
    "Details: The JACK server has stopped.";

std::string statusLine(wxWindow& page)
{
    // The status line is the page's last static text.
    wxStaticText* last = nullptr;
    for (wxWindow* child : page.GetChildren()) {
        if (auto* text = dynamic_cast<wxStaticText*>(child))
            last = text;
    }
    return last == nullptr ? std::string() : uitest::shownText(*last).utf8_string();
}

wxChoice* driverList(wxWindow& page)
{
    for (wxWindow* child : page.GetChildren()) {
        if (auto* choice = dynamic_cast<wxChoice*>(child))
            return choice; // the first list is the driver's
    }
    return nullptr;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

TEST(AudioServer, ALostServerStopsTheSessionIsToldOnceAndNothingWaitsOnIt)
{
    OwnJackServer server;
    ASSERT_TRUE(server.start());
    ProgramSurroundings surroundings({});
    ScopedEnv jack("JACK_DEFAULT_SERVER", OwnJackServer::name());
    ParentFallbackRecorder recorder;
    OpenProgram program;
    MainComponent& component = *program.component;
    ASSERT_NE(component.audioEngine->stream, nullptr) << component.audioEngine->lastError;
    ASSERT_EQ(component.audioEngine->currentSettings().hostApi, kJackHostApiName);

    clickLabelled(*component.startPage, "Start Training");
    clickLabelled(*component.trainingPage, wxString::FromUTF8("\u25B6 Start"));
    ASSERT_TRUE(component.controller->running.load());

    {
        // The box comes up over the program's window even while another
        // window is active and the application's top window.
        OtherActiveWindow other(program.window);
        server.stop();
        ASSERT_TRUE(guitest::pumpUntil([&] { return !recorder.boxes.empty(); }, 2000));
        guitest::pumpFor(300);
        ASSERT_EQ(recorder.boxes.size(), 1u);
        const ParentFallbackRecorder::Fallbacks fallbacks = recorder.fallbacks.front();
        ASSERT_NE(fallbacks.activeFrame, program.window) << "the test cannot tell a box without a parent apart";
        ASSERT_EQ(fallbacks.topWindow, other.frame());
        EXPECT_EQ(recorder.boxes.front().parent, program.window);
    }
    EXPECT_EQ(recorder.boxes.front().message.utf8_string(), kLostBox);
    EXPECT_EQ(recorder.boxes.front().caption, "Quenfor");
    EXPECT_TRUE(recorder.boxes.front().style & wxICON_WARNING);
    EXPECT_EQ(component.audioEngine->stream, nullptr);

    // The session stopped as leaving its page stops it; the page is back at its set-up.
    EXPECT_FALSE(component.controller->running.load());
    EXPECT_EQ(component.controller->state, SessionState::Idle);
    EXPECT_TRUE(findByLabel(*component.trainingPage, wxString::FromUTF8("\u25B6 Start"))->IsShown());

    // The pages keep answering and say what happened; Apply says why JACK
    // cannot come back, at once.
    clickLabelled(*component.trainingPage, "Back to Menu");
    clickLabelled(*component.startPage, "Audio Settings");
    ui::AudioSettingsPage& page = *component.audioSettingsPage;
    EXPECT_EQ(statusLine(page), "Audio device lost: The JACK server has stopped. Restart Quenfor to use audio again.");
    auto start = Clock::now();
    clickLabelled(page, "Apply");
    EXPECT_LT(secondsSince(start), 1.0);
    EXPECT_EQ(statusLine(page), "Failed to open audio device: The JACK server stopped while Quenfor was running. "
                                "Restart Quenfor to use JACK again.");
    clickLabelled(page, "Back to Menu");
    ASSERT_TRUE(component.startPage->IsShown());
    EXPECT_EQ(recorder.boxes.size(), 1u);

    // Exit ends the window at once.
    start = Clock::now();
    clickLabelled(*component.startPage, "Exit");
    EXPECT_TRUE(guitest::pumpUntil([&] { return !program.alive; }, 2000));
    EXPECT_LT(secondsSince(start), 2.0);
}

TEST(AudioServer, AServerStartedAfterTheProgramIsFoundAndOpenedByApply)
{
    OwnJackServer server; // not running yet
    ProgramSurroundings surroundings({});
    ScopedEnv jack("JACK_DEFAULT_SERVER", OwnJackServer::name());
    BoxRecorder recorder;
    OpenProgram program;
    MainComponent& component = *program.component;
    ASSERT_TRUE(guitest::pumpUntil([&] { return !recorder.boxes.empty(); }));
    ASSERT_EQ(component.audioEngine->stream, nullptr) << "an audio device other than JACK opened";

    // The page is open before the server starts: JACK is not among its drivers.
    clickLabelled(*component.startPage, "Audio Settings");
    ui::AudioSettingsPage& page = *component.audioSettingsPage;
    wxChoice* drivers = driverList(page);
    ASSERT_NE(drivers, nullptr);
    EXPECT_EQ(drivers->FindString(kJackHostApiName, true), wxNOT_FOUND);

    ASSERT_TRUE(server.start());
    clickLabelled(page, "Apply");
    const int jackEntry = drivers->FindString(kJackHostApiName, true);
    ASSERT_NE(jackEntry, wxNOT_FOUND) << "Apply did not look for the devices that exist now";
    if (component.audioEngine->currentSettings().hostApi != kJackHostApiName) {
        // Another driver was chosen on this machine: pick JACK as a user would.
        uitest::selectChoice(*drivers, jackEntry);
        clickLabelled(page, "Apply");
    }
    ASSERT_NE(component.audioEngine->stream, nullptr) << statusLine(page);
    EXPECT_EQ(component.audioEngine->currentSettings().hostApi, kJackHostApiName);
    EXPECT_EQ(component.audioEngine->inputChannels, 2);
    EXPECT_EQ(statusLine(page), "Audio settings applied and saved");
    EXPECT_EQ(component.controller->sampleRate, 48000.0f);

    // The stream runs: the input reaches the session's peak history.
    const int peaks = component.controller->peakHistory.writeCount.load();
    EXPECT_TRUE(guitest::pumpUntil([&] { return component.controller->peakHistory.writeCount.load() > peaks + 8; }));

    // Shown again with a stream open, the page keeps its lists as they are.
    clickLabelled(page, "Back to Menu");
    drivers->Append("mark left by the test");
    clickLabelled(*component.startPage, "Audio Settings");
    EXPECT_NE(drivers->FindString("mark left by the test"), wxNOT_FOUND);
}
