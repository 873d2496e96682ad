// quenfor-ui-preview PAGE STATE [--size WIDTHxHEIGHT] [--ready-file PATH]
//
// Shows one page of the program in one state in a frame whose client area is
// 800 x 680 (or the --size given, for instance the main window's minimum),
// with the real widgets on a real training session controller (no audio, no
// SoundFont). `--list` prints the page/state pairs. With --ready-file the
// tool writes that file once the state is reached and the window has settled,
// so a script can take a screenshot then (tools/screenshots.sh).
//
// To add a page: add rows to previewTable() below.

#include "audio/AudioEngine.h"
#include "core/AppSettings.h"
#include "core/DetectionConfig.h"
#include "training/TrainingSessionController.h"
#include "ui/AboutPage.h"
#include "ui/AudioSettingsPage.h"
#include "ui/StartPage.h"
#include "ui/TextFileViewer.h"
#include "ui/TrainingPage.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/timer.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// What the pages of a preview share: the program's long-lived objects.
struct PreviewContext {
    PreviewContext() : controller(&synth, &synthMutex, 44100.0f, DetectionConfig{}) {}

    AppSettings settings;
    SoundFontSynth* synth = nullptr;
    std::mutex synthMutex;
    TrainingSessionController controller;
    std::unique_ptr<AudioEngine> audioEngine; // only for the audio settings page
};

// Runs `action` once after `ms` milliseconds on the event loop.
void after(int ms, std::function<void()> action)
{
    auto* timer = new wxTimer;
    timer->Bind(wxEVT_TIMER, [timer, action](wxTimerEvent&) {
        action();
        timer->Stop();
        wxTheApp->CallAfter([timer] { delete timer; });
    });
    timer->StartOnce(ms);
}

// Presses the first button below `parent` whose label starts with `prefix`.
bool pressButton(wxWindow* parent, const wxString& prefix)
{
    for (wxWindow* child : parent->GetChildren()) {
        if (auto* button = dynamic_cast<wxButton*>(child); button && button->GetLabel().StartsWith(prefix)) {
            wxCommandEvent event(wxEVT_BUTTON, button->GetId());
            event.SetEventObject(button);
            button->GetEventHandler()->ProcessEvent(event);
            return true;
        }
        if (pressButton(child, prefix))
            return true;
    }
    return false;
}

// The user picks `entry` in the first choice below `parent`.
bool chooseInFirstChoice(wxWindow* parent, const wxString& entry)
{
    for (wxWindow* child : parent->GetChildren()) {
        if (auto* choice = dynamic_cast<wxChoice*>(child)) {
            choice->SetStringSelection(entry);
            wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
            event.SetEventObject(choice);
            event.SetInt(choice->GetSelection());
            choice->GetEventHandler()->ProcessEvent(event);
            return true;
        }
        if (chooseInFirstChoice(child, entry))
            return true;
    }
    return false;
}

// A plucked note's decaying level, so the input display shows bars.
void feedPluck(PeakHistory& history)
{
    std::vector<float> chunk(static_cast<std::size_t>(history.chunkSize), 0.0f);
    for (int k = 0; k < 24; ++k) {
        chunk[0] = 0.9f * std::exp(-0.12f * static_cast<float>(k)) + 0.04f * static_cast<float>(k % 3);
        history.push(chunk.data(), history.chunkSize);
    }
}

// The controller's side of a wrong note (counters, then the callbacks).
void playWrongNote(TrainingSessionController& controller, const std::string& played)
{
    controller.streak = 0;
    controller.mistakeInRound = true;
    if (controller.onStatsChanged)
        controller.onStatsChanged();
    if (controller.onIncorrect)
        controller.onIncorrect(played);
}

const wxString kStartPrefix = wxString::FromUTF8("\xE2\x96\xB6");
constexpr int kAfterFlashMs = 1600; // the new-note flash has faded

// One row per page and state. `build` creates the page in the frame and
// brings it into the state; it calls `ready` once the state is reached.
struct Preview {
    std::string page;
    std::string state;
    std::function<wxWindow*(PreviewContext&, wxFrame*, std::function<void()> ready)> build;
};

ui::TrainingPage* trainingPage(PreviewContext& context, wxFrame* frame, TrainingMode mode)
{
    context.settings.training.mode = mode;
    auto* page = new ui::TrainingPage(frame, context.controller, context.settings);
    feedPluck(context.controller.peakHistory);
    return page;
}

// Starts a session, then after the flash shows a wrong note and calls `then`.
void startWithVerdict(PreviewContext& context, wxWindow* page, std::function<void()> then)
{
    pressButton(page, kStartPrefix);
    after(kAfterFlashMs, [&context, page, then] {
        context.controller.roundsCompleted = 3;
        context.controller.correctCount = 2;
        playWrongNote(context.controller, "F2");
        page->Layout();
        then();
    });
}

// The audio settings page on a real engine whose ALSA devices come from a
// preview-only configuration (the preview's throw-away XDG_CONFIG_HOME), so
// the lists look as on a machine with a sound card.
const char* const kPreviewInterface = "pcm.usb_audio_interface { type asym playback.pcm \"null\" capture.pcm \"null\" }\n";
const char* const kPreviewBuiltIns = "pcm.built_in_speakers { type asym playback.pcm \"null\" }\n"
                                     "pcm.built_in_microphone { type asym capture.pcm \"null\" }\n";

// PortAudio sees a change when it starts again, as Apply makes it do.
void writePreviewAlsaDevices(const wxString& devices)
{
    wxString configHome;
    wxGetEnv("XDG_CONFIG_HOME", &configHome);
    wxFileName::Mkdir(configHome + "/alsa", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    wxFFile(configHome + "/alsa/asoundrc", "w").Write(devices);
}

ui::AudioSettingsPage* audioSettingsPage(PreviewContext& context, wxFrame* frame)
{
    writePreviewAlsaDevices(wxString(kPreviewInterface) + kPreviewBuiltIns);
    context.audioEngine = std::make_unique<AudioEngine>();
    auto* page = new ui::AudioSettingsPage(frame, *context.audioEngine, context.settings);
    page->populateDrivers();
    return page;
}

// The about page with one of its document buttons pressed; `ready` comes
// while the modal viewer (or warning box) runs.
wxWindow* aboutPageShowing(wxFrame* frame, std::function<void()> ready, std::function<void(wxWindow*)> open)
{
    auto* page = new ui::AboutPage(frame);
    after(200, [page, ready, open] {
        ready();
        open(page);
    });
    return page;
}

std::vector<Preview> previewTable()
{
    return {
        {"about", "default",
         [](PreviewContext&, wxFrame* frame, std::function<void()> ready) {
             auto* page = new ui::AboutPage(frame);
             ready();
             return page;
         }},
        {"viewer", "license",
         [](PreviewContext&, wxFrame* frame, std::function<void()> ready) {
             return aboutPageShowing(frame, ready, [](wxWindow* page) { pressButton(page, "License Agreement"); });
         }},
        {"viewer", "notices",
         [](PreviewContext&, wxFrame* frame, std::function<void()> ready) {
             return aboutPageShowing(frame, ready, [](wxWindow* page) { pressButton(page, "Third-Party Notices"); });
         }},
        {"viewer", "missing",
         [](PreviewContext&, wxFrame* frame, std::function<void()> ready) {
             return aboutPageShowing(frame, ready, [](wxWindow* page) {
                 ui::showTextFileDialog(page, "MISSING-DOCUMENT.txt", "License Agreement");
             });
         }},
        {"audio", "default",
         [](PreviewContext& context, wxFrame* frame, std::function<void()> ready) {
             auto* page = audioSettingsPage(context, frame);
             ready();
             return page;
         }},
        {"audio", "applied",
         [](PreviewContext& context, wxFrame* frame, std::function<void()> ready) {
             auto* page = audioSettingsPage(context, frame);
             pressButton(page, "Apply");
             ready();
             return page;
         }},
        {"audio", "device-gone",
         [](PreviewContext& context, wxFrame* frame, std::function<void()> ready) {
             auto* page = audioSettingsPage(context, frame);
             pressButton(page, "Apply");
             writePreviewAlsaDevices(kPreviewBuiltIns); // the interface unplugged
             pressButton(page, "Apply");
             ready();
             return page;
         }},
        {"audio", "asio-refused",
         [](PreviewContext& context, wxFrame* frame, std::function<void()> ready) {
             auto* page = audioSettingsPage(context, frame);
             pressButton(page, "ASIO"); // hidden on Linux; its action still reports
             ready();
             return page;
         }},
        {"start", "default",
         [](PreviewContext&, wxFrame* frame, std::function<void()> ready) {
             auto* page = new ui::StartPage(frame);
             ready();
             return page;
         }},
        {"training", "setup",
         [](PreviewContext& context, wxFrame* frame, std::function<void()> ready) {
             auto* page = trainingPage(context, frame, TrainingMode::Fretboard);
             ready();
             return page;
         }},
        {"training", "setup-reversed-range",
         [](PreviewContext& context, wxFrame* frame, std::function<void()> ready) {
             auto* page = trainingPage(context, frame, TrainingMode::Fretboard);
             chooseInFirstChoice(page, "F5"); // From above To: warning, Start disabled
             ready();
             return page;
         }},
        {"training", "running-fretboard",
         [](PreviewContext& context, wxFrame* frame, std::function<void()> ready) {
             auto* page = trainingPage(context, frame, TrainingMode::Fretboard);
             startWithVerdict(context, page, ready);
             return page;
         }},
        {"training", "running-ear",
         [](PreviewContext& context, wxFrame* frame, std::function<void()> ready) {
             auto* page = trainingPage(context, frame, TrainingMode::Ear);
             startWithVerdict(context, page, ready);
             return page;
         }},
        {"training", "paused",
         [](PreviewContext& context, wxFrame* frame, std::function<void()> ready) {
             auto* page = trainingPage(context, frame, TrainingMode::Fretboard);
             startWithVerdict(context, page, [page, ready] {
                 pressButton(page, "Pause");
                 ready();
             });
             return page;
         }},
        {"training", "complete",
         [](PreviewContext& context, wxFrame* frame, std::function<void()> ready) {
             auto* page = trainingPage(context, frame, TrainingMode::Fretboard);
             pressButton(page, kStartPrefix);
             after(kAfterFlashMs, [&context, ready] {
                 context.controller.stop();
                 if (context.controller.onSessionComplete)
                     context.controller.onSessionComplete(16, 20);
                 ready();
             });
             return page;
         }},
    };
}

void printTable(FILE* out)
{
    for (const Preview& preview : previewTable())
        std::fprintf(out, "%s %s\n", preview.page.c_str(), preview.state.c_str());
}

class PreviewApp : public wxApp {
public:
    bool OnInit() override
    {
        std::vector<std::string> args;
        std::string readyFile;
        wxSize clientSize(800, 680);
        bool optionsValid = true;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i].utf8_string();
            const bool hasValue = i + 1 < argc;
            if (arg == "--ready-file" && hasValue) {
                readyFile = argv[++i].utf8_string();
            } else if (arg == "--size" && hasValue) {
                int width = 0;
                int height = 0;
                char end = 0;
                optionsValid = std::sscanf(argv[++i].utf8_string().c_str(), "%dx%d%c", &width, &height, &end) == 2 &&
                               width > 0 && height > 0;
                clientSize = wxSize(width, height);
            } else {
                args.push_back(arg);
            }
        }
        const Preview* chosen = nullptr;
        const std::vector<Preview> table = previewTable();
        if (args.size() == 2 && optionsValid)
            for (const Preview& preview : table)
                if (preview.page == args[0] && preview.state == args[1])
                    chosen = &preview;
        if (!chosen) {
            std::fprintf(stderr, "usage: quenfor-ui-preview PAGE STATE [--size WIDTHxHEIGHT] [--ready-file PATH] | --list\n"
                                 "pages and states:\n");
            printTable(stderr);
            return false;
        }

        wxInitAllImageHandlers();
        context = std::make_unique<PreviewContext>();
        // Settings written by a Start press go to a throw-away folder.
        wxSetEnv("XDG_CONFIG_HOME", wxFileName::GetTempDir() + "/quenfor-ui-preview");

        frame = new wxFrame(nullptr, wxID_ANY, "Quenfor", wxPoint(0, 0), clientSize);
        frame->SetClientSize(clientSize);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        frame->SetSizer(sizer);
        const auto ready = [this, readyFile] {
            frame->Layout();
            // Let the toolkit draw everything before anyone looks.
            after(300, [readyFile] {
                if (!readyFile.empty()) {
                    wxFFile file(wxString::FromUTF8(readyFile), "w");
                    file.Write("ready\n");
                }
            });
        };
        wxWindow* page = chosen->build(*context, frame, ready);
        sizer->Add(page, 1, wxEXPAND);
        frame->Show();
        frame->Layout();
        return true;
    }

    int OnExit() override
    {
        context.reset();
        return wxApp::OnExit();
    }

private:
    std::unique_ptr<PreviewContext> context;
    wxFrame* frame = nullptr;
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(PreviewApp);

int main(int argc, char** argv)
{
    // Listing needs no display.
    if (argc == 2 && std::string(argv[1]) == "--list") {
        printTable(stdout);
        return 0;
    }
    return wxEntry(argc, argv);
}
