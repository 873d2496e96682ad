// Figures of the program as a user runs it.
//
//   bench-startup launch PROGRAM [IDLE_SECONDS]
//       starts PROGRAM, waits for its 800 x 680 main window to be mapped on
//       the X display and prints the time from the process start to that
//       moment, the peak memory (VmHWM) and the CPU use of the idle program
//       over IDLE_SECONDS (default 60).
//   bench-startup session PROGRAM_DIR [SECONDS]
//       from PROGRAM_DIR (for its Resources folder) builds the real main
//       window in this process on the default audio
//       devices (a JACK server), starts a session and plays a guitar
//       recording of a wrong note into Quenfor:in_0 in a loop, so detection
//       runs all the time and the session never ends; prints the CPU use over
//       SECONDS (default 60).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/window.h>

#include "JackFeeder.h"
#include "audio/AudioEngine.h"
#include "MainComponent.h"
#include "app/QuenforApplication.h"
#include "training/TrainingSessionController.h"
#include "ui/StartPage.h"
#include "ui/TrainingPage.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// utime + stime of a process in seconds.
double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The process name in the second field sits in parentheses and may itself hold spaces or ')',
    // so parsing starts after the last ')'; close + 2 skips it and the following space, leaving
    // field 3 first.
    const auto close = text.rfind(')');
    // An unreadable file, for instance of a process that has gone, leaves the text empty and the
    // result 0.
    if (close == std::string::npos)
        return 0.0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields are counted from 3, so the 12th and 13th read are fields 14 and 15, utime and stime
    // in clock ticks; the loop also stops when input runs out.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    // Ticks over ticks per second: 250 ticks at 100 per second give 2.5 s.
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

std::string statusField(pid_t pid, const char* name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        // rfind at position 0 is a prefix test; the + 1 drops the one character after the name,
        // and any further padding stays in the returned value.
        if (line.rfind(name, 0) == 0)
            return line.substr(std::strlen(name) + 1);
    }
    // Stands for a field that is absent or a status file that could not be read.
    return "?";
}

bool isProgramWindow(Display* display, Window window)
{
    XClassHint hint{};
    // A zero return means the window carries no class hint, so nothing was allocated and nothing
    // needs freeing.
    if (XGetClassHint(display, window, &hint) == 0)
        return false;
    const bool ours = hint.res_class != nullptr && std::strcmp(hint.res_class, "Quenfor") == 0;
    // Both hint strings are freed whether or not the class matched.
    XFree(hint.res_name);
    XFree(hint.res_class);
    XWindowAttributes attributes{};
    // Only a window of the program's class at exactly 800 x 680 counts, so other windows of that
    // class with another size are passed over.
    return ours && XGetWindowAttributes(display, window, &attributes) != 0 && attributes.width == 800 &&
           attributes.height == 680;
}

int launch(const char* program, int idleSeconds)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no X display (run under xvfb-run -a)\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    // Selecting substructure events on the root before the fork means no map of a top-level window
    // can be missed; XSync makes the server apply the selection first.
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    // The clock starts just before the fork, so the figure includes exec and all of the program's
    // own start-up.
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(program, program, static_cast<char*>(nullptr));
        // A failed exec ends the child with 127; no window then appears and the wait below gives
        // up.
        _exit(127);
    }

    double shownAfter = -1.0;
    // Polls for up to 30 s, draining every queued event and sleeping 200 us between drains so the
    // loop does not spin.
    while (shownAfter < 0.0 && secondsSince(start) < 30.0) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && isProgramWindow(display, event.xmap.window)) {
                shownAfter = secondsSince(start);
                // This leaves only the inner loop; the outer one then ends because shownAfter is
                // set.
                break;
            }
        }
        if (shownAfter < 0.0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    XCloseDisplay(display);
    if (shownAfter < 0.0) {
        std::fprintf(stderr, "the main window did not appear within 30 s\n");
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return 1;
    }
    std::printf("window shown after  %.3f s\n", shownAfter);
    // VmHWM is the highest resident set size the process has reached so far.
    std::printf("peak memory so far  %s\n", statusField(pid, "VmHWM:").c_str());

    std::this_thread::sleep_for(std::chrono::seconds(2)); // let start-up settle
    const double cpuBefore = cpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const double cpuUsed = cpuSeconds(pid) - cpuBefore;
    // CPU seconds over wall seconds as a percentage: 0.3 s used over 60 s prints 0.50 %.
    std::printf("idle CPU            %.2f %% of one core over %d s\n", 100.0 * cpuUsed / idleSeconds, idleSeconds);
    std::printf("peak memory         %s (now: anonymous %s, shared memory %s, files %s)\n",
                statusField(pid, "VmHWM:").c_str(), statusField(pid, "RssAnon:").c_str(),
                statusField(pid, "RssShmem:").c_str(), statusField(pid, "RssFile:").c_str());
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return 0;
}

// A start-up warning box would wait for a user; print it and go on.
class BoxPrinter : public wxModalDialogHook {
protected:
    // Any return other than wxID_NONE makes the toolkit skip showing the dialog and hand that
    // value back from ShowModal, so start-up continues as if OK were pressed.
    int Enter(wxDialog* dialog) override
    {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
            std::fprintf(stderr, "warning box: %s\n", box->GetMessage().utf8_string().c_str());
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

// With no main loop running, this drives the toolkit by hand every 2 ms: queued events, native
// events of the active loop, then idle handlers.
void pumpFor(double seconds)
{
    const Clock::time_point start = Clock::now();
    while (secondsSince(start) < seconds) {
        wxTheApp->ProcessPendingEvents();
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        while (loop != nullptr && loop->Pending())
            loop->Dispatch();
        wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Sends the button's click event straight to its handler, as a press would; a label that is not
// found ends the whole run with status 1.
void click(wxWindow& parent, const wxString& label)
{
    wxWindow* button = wxWindow::FindWindowByLabel(label, &parent);
    if (button == nullptr) {
        std::fprintf(stderr, "no button %s\n", label.utf8_string().c_str());
        std::exit(1);
    }
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Whole seconds and microseconds are summed separately, user time plus system time.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int session(int argc, char** argv, int seconds)
{
    const Clock::time_point processStart = Clock::now();
    // The instance must be set before wxEntryStart so the toolkit initialises this plain wxApp.
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "could not start the toolkit (no display?)\n");
        return 1;
    }
    int result = 0;
    BoxPrinter boxes;
    // Registered before the window is built so warning boxes raised while building are printed
    // too.
    boxes.Register();
    {
        // The loop is active only inside this block, so it is deactivated again before OnExit and
        // cleanup.
        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        std::printf("toolkit started in  %.3f s, peak memory %s\n", secondsSince(processStart),
                    statusField(getpid(), "VmHWM:").c_str());
        const Clock::time_point buildStart = Clock::now();
        auto* window = new MainWindow();
        window->Show();
        std::printf("main window built   %.3f s (settings, SoundFont, pages, audio), peak memory %s\n",
                    secondsSince(buildStart), statusField(getpid(), "VmHWM:").c_str());
        // Takes the main component to be the window's first child.
        auto* component = dynamic_cast<MainComponent*>(window->GetChildren().GetFirst()->GetData());
        // Half a second of events gives the audio engine time to open its stream before it is
        // checked.
        pumpFor(0.5);
        if (component->audioEngine->stream == nullptr) {
            std::fprintf(stderr, "no stream: %s\n", component->audioEngine->lastError.c_str());
            return 1;
        }
        // Moves to the training page and then starts a session, in the order a user would.
        click(*component->startPage, "Start Training");
        click(*component->trainingPage, wxString::FromUTF8("\u25B6 Start"));

        JackFeeder feeder("QuenforBench", {}, 1, 0);
        std::vector<float> pluck =
            readSoundFileChannel0(std::string(QUENFOR_TEST_DATA) + "/guitar/48000-nyanstrat-C5.wav");
        // Each step must succeed in turn: the feeding client, the recording read, the input port
        // appearing before the wait gives up, and the connection to it.
        if (!feeder.ok() || pluck.empty() || !feeder.waitForPort("Quenfor:in_0", 5000) ||
            !feeder.feed(0, "Quenfor:in_0")) {
            std::fprintf(stderr, "cannot feed Quenfor:in_0: %s\n", feeder.error().c_str());
            return 1;
        }
        feeder.start({pluck}, 0, true);

        // CPU time and completed rounds are both taken around the same pumped span, so the two
        // figures cover exactly that interval.
        const double before = processCpuSeconds();
        const int roundsBefore = component->controller->roundsCompleted;
        pumpFor(seconds);
        const double used = processCpuSeconds() - before;
        std::printf("running session CPU %.2f %% of one core over %d s (whole process, the audio thread included)\n",
                    100.0 * used / seconds, seconds);
        std::printf("session still running: %s, rounds completed %d (wrong notes judged, none right)\n",
                    component->controller->running.load() ? "yes" : "no",
                    component->controller->roundsCompleted - roundsBefore);
        std::printf("peak memory         %s\n", statusField(getpid(), "VmHWM:").c_str());
        feeder.stopPlaying();
        // Destroy only schedules deletion; the short pump lets it run before the toolkit shuts
        // down.
        window->Destroy();
        pumpFor(0.2);
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "launch" && argc > 2)
        return launch(argv[2], argc > 3 ? std::atoi(argv[3]) : 60);
    if (mode == "session" && argc > 2) {
        // Changing into PROGRAM_DIR lets the window find its Resources relative to the working
        // directory.
        if (chdir(argv[2]) != 0) {
            std::perror(argv[2]);
            return 1;
        }
        // With argc 1 the toolkit sees only the program name, so the mode and directory arguments
        // are never parsed as toolkit options.
        return session(1, argv, argc > 3 ? std::atoi(argv[3]) : 60);
    }
    // Any other mode, or one missing its argument, prints the usage and returns 2.
    std::fprintf(stderr, "usage: %s launch PROGRAM [IDLE_SECONDS] | session PROGRAM_DIR [SECONDS]\n", argv[0]);
    return 2;
}
