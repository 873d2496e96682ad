/*
 * Opens the real main window inside prepared surroundings and checks its start-up state, its page
 * switching, its exit path and how start-up problems are reported. Each test builds a
 * ProgramSurroundings first, then a recorder for message boxes, then an OpenProgram, and that
 * order is kept everywhere. The tests click labelled buttons and pump the event loop, then read
 * MainComponent members directly: its pages, timer, audio engine, synthesizer and controller.
 * Start-up problems are expected to wait in pendingMessages until the loop runs and then appear
 * together as a single warning box.
 */
#include "AppTestSupport.h"
#include "FifoWatchdog.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include <wx/choice.h>
#include <wx/display.h>

#include "audio/AudioEngine.h"
#include "core/DetectionConfig.h"
#include "synth/SoundFontSynth.h"
#include "training/TrainingSessionController.h"
#include "ui/AudioSettingsPage.h"
#include "ui/AboutPage.h"
#include "ui/StartPage.h"
#include "ui/TrainingPage.h"

using Surroundings = ProgramSurroundings;
using SoundFontChoice = ProgramSurroundings::Options::SoundFont;

namespace {

// The JACK test server runs at this rate (see CMakeLists.txt).
constexpr double kServerRate = 48000.0;

// Any voice whose presetIndex is not negative counts as sounding. The Exit test holds synthMutex
// around this call because the audio thread renders the same voices.
bool hasActiveVoice(const SoundFontSynth* synth)
{
    for (int i = 0; i < synth->voiceCount; ++i) {
        if (synth->voices[i].presetIndex >= 0)
            return true;
    }
    return false;
}

// Each shown page adds one to the count. Every test expects exactly 1, so a switch that leaves the
// old page up or shows nothing is caught.
int visiblePages(const MainComponent& component)
{
    return int(component.startPage->IsShown()) + int(component.trainingPage->IsShown()) +
           int(component.audioSettingsPage->IsShown()) + int(component.aboutPage->IsShown());
}

} // namespace

TEST(MainWindow, StartsOnTheStartPageWithTheStreamAndTheSynthesizerAtTheStreamRate)
{
    Surroundings surroundings({});
    BoxRecorder recorder;
    OpenProgram program;
    MainComponent& component = *program.component;

    // The frame: 800 x 680 unscaled, centred, resizable, filled by the component.
    EXPECT_EQ(program.window->GetSize(), wxSize(800, 680));
    EXPECT_TRUE(program.window->HasFlag(wxRESIZE_BORDER));
    // Centring is checked against the client area of the display the window is on, with 1 px
    // tolerance for the halving. For example, a client area 1366 wide at x = 0 gives (1366 - 800)
    // / 2 = 283.
    const wxRect screen = wxDisplay(wxDisplay::GetFromWindow(program.window)).GetClientArea();
    const wxPoint position = program.window->GetPosition();
    EXPECT_NEAR(position.x, screen.x + (screen.width - 800) / 2, 1);
    EXPECT_NEAR(position.y, screen.y + (screen.height - 680) / 2, 1);
    // The component fills the whole client area, not just part of it.
    EXPECT_EQ(component.GetSize(), program.window->GetClientSize());
    EXPECT_TRUE(program.window->GetIcons().GetIconCount() == 9);

    // Pages and the timer.
    EXPECT_TRUE(component.startPage->IsShown());
    EXPECT_EQ(visiblePages(component), 1);
    // The timer runs from start-up on every page: it repeats every 50 ms and is not one-shot.
    EXPECT_TRUE(component.timer.IsRunning());
    EXPECT_EQ(component.timer.GetInterval(), 50);
    EXPECT_FALSE(component.timer.IsOneShot());

    // The stream on the default devices, which here are JACK's.
    ASSERT_NE(component.audioEngine->stream, nullptr) << component.audioEngine->lastError;
    // With no saved settings the stream opens on PortAudio's default devices.
    EXPECT_EQ(component.audioEngine->streamConfig.inputDevice, Pa_GetDefaultInputDevice());
    EXPECT_EQ(component.audioEngine->streamConfig.outputDevice, Pa_GetDefaultOutputDevice());
    EXPECT_EQ(component.audioEngine->currentSettings().hostApi, "JACK Audio Connection Kit");
    EXPECT_EQ(component.audioEngine->sampleRate, kServerRate);
    // The controller is the engine's processor, so input audio goes to the session.
    EXPECT_EQ(component.audioEngine->processor, component.controller.get());

    // The synthesizer and the next session follow the stream's rate.
    ASSERT_NE(component.soundFont, nullptr);
    EXPECT_EQ(component.soundFont->outSampleRate, float(kServerRate));
    EXPECT_EQ(component.soundFont->outputMode, SoundFontOutputMode::InterleavedStereo);
    EXPECT_EQ(component.soundFont->globalGainDb, 0.0f);
    EXPECT_EQ(component.controller->sampleRate, float(kServerRate));
    // The preset is whatever findPresetIndex returns for these arguments. The next check requires
    // that lookup to succeed rather than fall back.
    EXPECT_EQ(component.controller->presetIndex, SoundFontSynth::findPresetIndex(component.soundFont, 26, 0));
    EXPECT_GE(component.controller->presetIndex, 0);

    // Nothing went wrong, so no box; and starting wrote no settings.
    guitest::pumpFor(200);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_TRUE(component.pendingMessages.empty());
    EXPECT_FALSE(std::filesystem::exists(surroundings.settingsPath()));
}

TEST(MainWindow, EveryWayOffTheTrainingPageStopsTheSessionAndItsReferenceNote)
{
    Surroundings surroundings({});
    BoxRecorder recorder;
    OpenProgram program;
    MainComponent& component = *program.component;
    TrainingSessionController& controller = *component.controller;

    // The same session set-up is repeated for each of the three ways off the page. SCOPED_TRACE
    // names the way that failed.
    for (const char* way : {"Back to Menu", "Audio Settings", "About"}) {
        SCOPED_TRACE(way);
        clickLabelled(*component.startPage, "Start Training");
        ASSERT_TRUE(component.trainingPage->IsShown());
        EXPECT_EQ(visiblePages(component), 1);
        clickLabelled(*component.trainingPage, wxString::FromUTF8("\u25B6 Start"));
        ASSERT_TRUE(controller.running.load());
        // A reference note is started by hand so the test can check that leaving also silences it.
        controller.startReferenceNote(60);
        ASSERT_TRUE(controller.referencePlaying.load());

        if (std::string(way) == "Back to Menu") {
            clickLabelled(*component.trainingPage, way);
        } else {
            // The other pages are reached from the start page only, so go
            // there through the component directly while the session runs.
            std::string(way) == "About" ? component.showAboutPage() : component.showAudioSettingsPage();
        }
        EXPECT_FALSE(controller.running.load());
        EXPECT_FALSE(controller.paused.load());
        EXPECT_FALSE(controller.referencePlaying.load());
        EXPECT_EQ(controller.state, SessionState::Idle);
        EXPECT_FALSE(component.trainingPage->IsShown());
        EXPECT_EQ(visiblePages(component), 1);
        // This returns to the start page so the next iteration can click Start Training there.
        component.showStartPage();
    }

    // Coming back shows the set-up view again, not the last session.
    clickLabelled(*component.startPage, "Start Training");
    // The start button is shown again, which means the page was reset to set-up rather than left
    // on the ended session.
    EXPECT_TRUE(findByLabel(*component.trainingPage, wxString::FromUTF8("\u25B6 Start"))->IsShown());
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST(MainWindow, AudioSettingsAreFilledOnTheFirstVisitOnly)
{
    Surroundings surroundings({});
    BoxRecorder recorder;
    OpenProgram program;
    MainComponent& component = *program.component;

    EXPECT_FALSE(component.audioSettingsPage->populated);
    clickLabelled(*component.startPage, "Audio Settings");
    ASSERT_TRUE(component.audioSettingsPage->IsShown());
    EXPECT_TRUE(component.audioSettingsPage->populated);

    // Leave a mark in the lists that a second filling would wipe out.
    std::vector<wxChoice*> lists;
    // Only direct children of the page are collected, so the test needs at least one list at that
    // level.
    for (wxWindow* child : component.audioSettingsPage->GetChildren()) {
        if (auto* list = dynamic_cast<wxChoice*>(child))
            lists.push_back(list);
    }
    ASSERT_FALSE(lists.empty());
    for (wxChoice* list : lists)
        list->Append("mark left by the test");

    clickLabelled(*component.audioSettingsPage, "Back to Menu");
    EXPECT_TRUE(component.startPage->IsShown());
    clickLabelled(*component.startPage, "Audio Settings");
    // The mark surviving shows the lists were not cleared and refilled on the second visit.
    for (wxChoice* list : lists)
        EXPECT_NE(list->FindString("mark left by the test"), wxNOT_FOUND);
    EXPECT_EQ(visiblePages(component), 1);
}

TEST(MainWindow, ExitClosesTheWindowWithoutVetoWhileTheStreamRunsAndANoteSounds)
{
    Surroundings surroundings({});
    BoxRecorder recorder;
    OpenProgram program;
    MainComponent& component = *program.component;
    ASSERT_NE(component.audioEngine->stream, nullptr);

    // The note is started before the close, so the window has to close while a voice is sounding.
    component.controller->startReferenceNote(52);
    {
        std::lock_guard<std::mutex> lock(component.synthMutex);
        ASSERT_TRUE(hasActiveVoice(component.soundFont));
    }
    // Let the audio thread render the note for a while.
    guitest::pumpFor(200);

    // This starts as true, so if no close event arrives at all the check below also fails.
    bool couldVeto = true;
    program.window->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& event) {
        couldVeto = event.CanVeto();
        event.Skip();
    });
    clickLabelled(*component.startPage, "Exit");
    EXPECT_FALSE(couldVeto);
    // program.alive turns false once the window is gone. The wait confirms the close actually
    // completed.
    EXPECT_TRUE(guitest::pumpUntil([&] { return !program.alive; }));
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST(MainWindow, ExitWithoutAnExitCallbackDoesNothing)
{
    Surroundings surroundings({});
    BoxRecorder recorder;
    OpenProgram program;
    // With the callback cleared, the Exit button must neither close nor hide the window.
    program.component->onExitRequested = nullptr;
    clickLabelled(*program.component->startPage, "Exit");
    guitest::pumpFor(50);
    EXPECT_TRUE(program.alive);
    EXPECT_TRUE(program.window->IsShown());
}

TEST(StartupMessages, ThreeProblemsShowOneBoxWithThreeTextsInOrder)
{
    ProgramSurroundings::Options options;
    options.soundFont = SoundFontChoice::Damaged;
    // Both entries are invalid, so two issues are expected. Together with the damaged SoundFont
    // and no JACK server this makes three problems.
    options.detectionIni = "[Session]\nNotesPerSession=-5\n[OnsetDetection]\nOverlapDenominator=1\n";
    options.jackServer = false;
    Surroundings surroundings(options);
    BoxRecorder recorder;
    OpenProgram program;
    MainComponent& component = *program.component;

    // The problems wait until the event loop runs.
    EXPECT_EQ(component.pendingMessages.size(), 3u);
    EXPECT_TRUE(recorder.boxes.empty());
    // These are the fallbacks: no synthesizer, preset 0, no stream, and the default
    // notesPerSession of 20 in place of the rejected -5.
    EXPECT_EQ(component.soundFont, nullptr);
    EXPECT_EQ(component.controller->presetIndex, 0);
    EXPECT_EQ(component.audioEngine->stream, nullptr);
    EXPECT_EQ(component.controller->detectionConfig.notesPerSession, 20);
    // The audio part of the message ends with the engine's own error text, so that text is
    // captured here and must not be empty.
    const std::string audioReason = component.audioEngine->lastError;
    ASSERT_FALSE(audioReason.empty());

    ASSERT_TRUE(guitest::pumpUntil([&] { return !recorder.boxes.empty(); }));
    // The extra pump would let a second box arrive if the problems were shown separately.
    guitest::pumpFor(100);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    const BoxRecorder::Box& box = recorder.boxes.front();

    std::vector<std::string> issues;
    // The ini is loaded again to get the exact issue texts, so the expected message does not copy
    // the parser's wording.
    loadDetectionConfig(wxString(ProgramSurroundings::detectionIniPath().c_str()), issues);
    ASSERT_EQ(issues.size(), 2u);
    // The sections are joined by blank lines in a fixed order: SoundFont, then detection.ini, then
    // audio.
    const std::string expected =
        "The SoundFont file " + surroundings.soundFontPath().string() +
        " could not be loaded, so reference notes cannot be played.\nPlease re-extract the application package."
        "\n\n"
        "Some entries in " + ProgramSurroundings::detectionIniPath().string() + " were ignored:\n  - " +
        issues[0] + "\n  - " + issues[1] +
        "\n\n"
        "No audio device could be opened, so the app cannot hear your guitar.\n"
        "Open Audio Settings and pick your input and output devices.\n\nDetails: " + audioReason;
    EXPECT_EQ(box.message.utf8_string(), expected);
    EXPECT_EQ(box.caption, "Quenfor");
    EXPECT_TRUE(box.style & wxICON_WARNING);
    EXPECT_TRUE(box.style & wxOK);
    EXPECT_TRUE(component.pendingMessages.empty());

    // The program goes on: the start page is there and leads on.
    EXPECT_TRUE(component.startPage->IsShown());
    clickLabelled(*component.startPage, "Start Training");
    EXPECT_TRUE(component.trainingPage->IsShown());
    // pendingMessages was emptied when the box appeared, so calling this again shows nothing new.
    component.showPendingMessages();
    EXPECT_EQ(recorder.boxes.size(), 1u);
}

TEST(StartupMessages, TheBoxBelongsToTheProgramsWindowEvenWhenAnotherWindowIsActive)
{
    ProgramSurroundings::Options options;
    options.soundFont = SoundFontChoice::None;
    Surroundings surroundings(options);
    ParentFallbackRecorder recorder;
    OpenProgram program;
    OtherActiveWindow other(program.window);

    ASSERT_TRUE(guitest::pumpUntil([&] { return !recorder.boxes.empty(); }));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    // The fallbacks record which frame was active and which was the top window when the box
    // opened.
    const ParentFallbackRecorder::Fallbacks fallbacks = recorder.fallbacks.front();
    // If the active frame were already the program's window, a box with no parent would pass by
    // accident.
    ASSERT_NE(fallbacks.activeFrame, program.window) << "the test cannot tell a box without a parent apart";
    ASSERT_EQ(fallbacks.topWindow, other.frame());
    // The box's parent is the program's window, not the active window or the top window.
    EXPECT_EQ(recorder.boxes.front().parent, program.window);
}

TEST(StartupMessages, AMissingSoundFontIsNamedByItsPlaceInTheProgramFolder)
{
    ProgramSurroundings::Options options;
    options.soundFont = SoundFontChoice::None;
    Surroundings surroundings(options);
    BoxRecorder recorder;
    OpenProgram program;
    ASSERT_TRUE(guitest::pumpUntil([&] { return !recorder.boxes.empty(); }));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    // A missing file is named by its relative place in the program folder, whereas a file that
    // fails to load is named by its full path.
    EXPECT_EQ(recorder.boxes.front().message.utf8_string(),
              "The SoundFont file Resources/GeneralUser-GS_compact.sf2 was not found next to the application, "
              "so reference notes cannot be played.\nPlease re-extract the application package.");
    EXPECT_EQ(program.component->soundFont, nullptr);
    // The stream still starts; only the session's rate follows it.
    ASSERT_NE(program.component->audioEngine->stream, nullptr);
    EXPECT_EQ(program.component->controller->sampleRate, float(kServerRate));
    // With no synthesizer the preset stays 0, yet the sample rate still follows the stream.
    EXPECT_EQ(program.component->controller->presetIndex, 0);
}

TEST(StartupMessages, SavedDevicesThatAreGoneFallBackToTheDefaultsSilentlyAndStaySaved)
{
    // Every saved device and the saved rate point at hardware that is not present.
    const std::string saved = "[Audio]\nHostApi=Gone\nInputDevice=Unplugged in\nOutputDevice=Unplugged out\n"
                              "SampleRate=96000\n";
    ProgramSurroundings::Options options;
    options.settingsIni = saved;
    Surroundings surroundings(options);
    BoxRecorder recorder;
    OpenProgram program;
    MainComponent& component = *program.component;
    ASSERT_NE(component.audioEngine->stream, nullptr) << component.audioEngine->lastError;
    // The stream runs at the server's rate, not the saved 96000.
    EXPECT_EQ(component.audioEngine->sampleRate, kServerRate);
    ASSERT_TRUE(component.appSettings.audio.has_value());
    // The saved names stay in appSettings, and the last check shows the file is byte-for-byte
    // unchanged.
    EXPECT_EQ(component.appSettings.audio->outputDevice, "Unplugged out");
    guitest::pumpFor(200);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(readFile(surroundings.settingsPath()), saved);
}

TEST(StartupMessages, TheSoundFontInTheWorkingFolderWinsEvenWhenItIsDamaged)
{
    // Only existence decides: the damaged copy in the working folder is
    // reported, not passed over for the good one beside the executable.
    ProgramSurroundings::Options options;
    options.soundFont = SoundFontChoice::Damaged;
    // A good copy exists beside the executable, but the damaged one in the working folder is still
    // the one used.
    options.goodSoundFontBesideProgram = true;
    Surroundings surroundings(options);
    BoxRecorder recorder;
    OpenProgram program;
    EXPECT_EQ(program.component->soundFont, nullptr);
    ASSERT_TRUE(guitest::pumpUntil([&] { return !recorder.boxes.empty(); }));
    EXPECT_EQ(recorder.boxes.front().message.utf8_string(),
              "The SoundFont file " + surroundings.soundFontPath().string() +
                  " could not be loaded, so reference notes cannot be played.\n"
                  "Please re-extract the application package.");
}

TEST(StartupMessages, WithoutOneInTheWorkingFolderTheSoundFontBesideTheExecutableIsLoaded)
{
    ProgramSurroundings::Options options;
    options.soundFont = SoundFontChoice::None;
    options.goodSoundFontBesideProgram = true;
    Surroundings surroundings(options);
    BoxRecorder recorder;
    OpenProgram program;
    // The copy beside the executable is used here and loads with no box.
    EXPECT_NE(program.component->soundFont, nullptr);
    guitest::pumpFor(200);
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST(StartupMessages, AFifoForTheSoundFontAndAnAbsurdDetectionIniAreReportedWithoutWaiting)
{
    // A FIFO under the SoundFont's name would hold an ordinary open until
    // something wrote to it, before the window ever appeared; a group nested
    // 150,000 levels deep would overflow the stack when parsed.
    std::string nested = "[a";
    // The group header grows to 2 + 2 × 149,999 = 300,000 characters, far over the 32768-byte
    // limit named in the message, so the whole file is rejected.
    for (int i = 1; i < 150000; ++i)
        nested += "/a";
    ProgramSurroundings::Options options;
    options.soundFont = SoundFontChoice::None;
    options.detectionIni = nested + "]\n[Session]\nNotesPerSession=3\n";
    Surroundings surroundings(options);
    std::filesystem::create_directories(surroundings.soundFontPath().parent_path());
    // The FIFO takes the SoundFont's place; mkfifo must succeed, or the test cannot show the start
    // avoids blocking on it.
    ASSERT_EQ(::mkfifo(surroundings.soundFontPath().c_str(), 0600), 0);
    BoxRecorder recorder;
    // The optional lets the program open inside the watchdog's scope and still be used after the
    // watchdog ends.
    std::optional<OpenProgram> program;
    {
        FifoWatchdog watchdog(surroundings.soundFontPath());
        program.emplace();
        // hadToStep reports whether the watchdog had to intervene, which the message treats as the
        // start having waited on the FIFO.
        EXPECT_FALSE(watchdog.hadToStep()) << "the start waited on the FIFO";
    }
    EXPECT_EQ(program->component->soundFont, nullptr);
    // The oversized file falls back to the defaults, so notesPerSession is 20 even though the file
    // asks for 3.
    EXPECT_EQ(program->component->controller->detectionConfig.notesPerSession, 20);
    ASSERT_TRUE(guitest::pumpUntil([&] { return !recorder.boxes.empty(); }));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes.front().message.utf8_string(),
              "The SoundFont file " + surroundings.soundFontPath().string() +
                  " could not be loaded, so reference notes cannot be played.\n"
                  "Please re-extract the application package.\n\n"
                  "Some entries in " + ProgramSurroundings::detectionIniPath().string() + " were ignored:\n"
                  "  - the whole file: it is larger than 32768 bytes, using the defaults");
    // The FIFO is still in place afterwards: the start only reported it and did not replace it.
    EXPECT_TRUE(std::filesystem::is_fifo(surroundings.soundFontPath()));
}

TEST(MainWindow, TheDetectorsActivityRepaintsTheTrainingPage)
{
    Surroundings surroundings({});
    BoxRecorder recorder;
    OpenProgram program;
    MainComponent& component = *program.component;
    clickLabelled(*component.startPage, "Start Training");
    uitest::WholeRepaints repaints(*component.trainingPage);
    // If the page repainted by itself, a repaint after the callback would prove nothing, so that
    // case stops the test.
    ASSERT_TRUE(repaints.quietBySelf()) << "the whole page repaints by itself; nothing to compare with";
    ASSERT_TRUE(component.controller->onDetectorActivity);
    // The controller's activity callback is called directly, as the detector would call it, and a
    // whole-page repaint must follow.
    component.controller->onDetectorActivity(true);
    EXPECT_TRUE(repaints.arrives());
}
