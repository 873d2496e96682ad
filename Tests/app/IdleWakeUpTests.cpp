// The application object drops the idle pass wxGTK asks for after every timer
// tick, and nothing else: work a timer handler queues, windows it destroys,
// requests from other threads and GTK's own events still get their idle pass.
// These tests run the toolkit's real event loop with the real application
// object (its OnInit, which opens the main window, is not called).

#include "app/QuenforApplication.h"

#include <gtest/gtest.h>

#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

class IdleWakeUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        wxTheApp->Bind(wxEVT_IDLE, &IdleWakeUp::countIdlePass, this);
    }
    void TearDown() override { wxTheApp->Unbind(wxEVT_IDLE, &IdleWakeUp::countIdlePass, this); }

    // Runs the toolkit's own event loop for `ms` while a timer ticks every
    // 10 ms and calls `onTick` with the tick's number.
    void runTicking(int ms, const std::function<void(int)>& onTick = {})
    {
        wxGUIEventLoop loop;
        wxEvtHandler owner;
        wxTimer ticker(&owner);
        owner.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            ++ticks;
            if (onTick)
                onTick(ticks);
        }, ticker.GetId());
        wxTimer stopper(&owner);
        owner.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); }, stopper.GetId());
        ticker.Start(10, wxTIMER_CONTINUOUS);
        stopper.StartOnce(ms);
        loop.Run();
        ticker.Stop();
    }

    void countIdlePass(wxIdleEvent& event)
    {
        ++idlePasses;
        event.Skip();
    }

    int ticks = 0;
    int idlePasses = 0;
};

TEST_F(IdleWakeUp, BareTimerTicksGetNoIdlePass)
{
    runTicking(400);
    ASSERT_GE(ticks, 10);
    // Before, every tick was followed by one.
    EXPECT_LT(idlePasses, ticks / 4) << ticks << " ticks";
}

TEST_F(IdleWakeUp, WorkQueuedByATimerHandlerStillRuns)
{
    // Nothing else happens meanwhile, so without its own idle pass the
    // queued work would wait for ever.
    int ran = 0;
    runTicking(300, [&](int) { wxTheApp->CallAfter([&ran] { ++ran; }); });
    ASSERT_GE(ticks, 10);
    EXPECT_GE(ran, ticks - 2);
}

TEST_F(IdleWakeUp, AWindowATimerHandlerDestroysIsDeletedAtOnce)
{
    wxWeakRef<wxFrame> frame(new wxFrame(nullptr, wxID_ANY, "doomed"));
    int destroyedAtTick = 0;
    runTicking(300, [&](int tick) {
        if (tick == 3)
            frame->Destroy();
        else if (tick > 3 && destroyedAtTick == 0 && !frame)
            destroyedAtTick = tick;
    });
    EXPECT_FALSE(frame);
    EXPECT_GT(destroyedAtTick, 3);
    EXPECT_LE(destroyedAtTick, 5); // within a tick or two, not at the end
}

TEST_F(IdleWakeUp, RequestsFromOtherThreadsStillWakeTheIdlePass)
{
    runTicking(300, [](int tick) {
        if (tick == 5)
            std::thread([] { wxTheApp->WakeUpIdle(); }).join();
    });
    EXPECT_GE(idlePasses, 1);
}

TEST_F(IdleWakeUp, EventsFromTheToolkitStillWakeTheIdlePass)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "shown");
    frame->Show();
    runTicking(400);
    frame->Destroy();
    runTicking(50);
    EXPECT_GE(idlePasses, 1);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "these tests need a display: run them under xvfb-run -a\n");
        return 1;
    }
    wxApp::SetInstance(new QuenforApplication);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "could not start the toolkit\n");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    return result;
}
