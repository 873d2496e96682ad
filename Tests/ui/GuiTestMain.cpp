/*
 * Implements the GUI test harness. runGuiTests parses the gtest flags and refuses to run without
 * an X11 or Wayland display. It then starts wx on the given app, routes wx assertions to
 * failOnAssert, and runs all tests inside one activated event loop before shutting wx down.
 * pumpUntil drives that loop by hand, polling its condition every 2 ms. pumpFor builds on
 * pumpUntil, and click processes a button event directly.
 */
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// An assertion dialog would hang a headless run forever; fail the test instead.
void failOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    // ADD_FAILURE_AT records a non-fatal failure at the wx source location, so the test carries on
    // after the assertion.
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion in " << func.utf8_str().data() << ": " << cond.utf8_str().data() << " "
        << msg.utf8_str().data();
}

bool onlyListingTests()
{
    return ::testing::GTEST_FLAG(list_tests);
}

} // namespace

namespace guitest {

bool pumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // Each pass flushes queued events, dispatches what the active loop has pending, then sends
        // idle events. The condition is checked only after a full pass, so even a condition that
        // is already true costs one pass.
        wxTheApp->ProcessPendingEvents();
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        while (loop && loop->Pending())
            loop->Dispatch();
        wxTheApp->ProcessIdle();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void pumpFor(int ms)
{
    // A condition that never holds makes pumpUntil spin for the whole timeout.
    pumpUntil([] { return false; }, ms);
}

wxColour pixelAt(const wxBitmap& bitmap, int x, int y)
{
    const wxImage image = bitmap.ConvertToImage();
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

void click(wxWindow& button)
{
    wxCommandEvent event(wxEVT_BUTTON, button.GetId());
    event.SetEventObject(&button);
    button.GetEventHandler()->ProcessEvent(event);
}

} // namespace guitest

int guitest::runGuiTests(int argc, char** argv, wxApp* app, bool callOnInit)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display, so it works before the display check.
    if (onlyListingTests())
        return RUN_ALL_TESTS();

    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "GUI tests need a display: run them under xvfb-run -a\n");
        return 1;
    }

    wxApp::SetInstance(app);
    if (!wxEntryStart(argc, argv) || (callOnInit && !wxTheApp->CallOnInit())) {
        std::fprintf(stderr, "Could not start the toolkit (is the display usable?)\n");
        return 1;
    }
    wxSetAssertHandler(failOnAssert);
    wxLog::SetActiveTarget(new wxLogStderr);
    wxInitAllImageHandlers();

    int result = 0;
    {
        // Timers, CallAfter and Yield need an active event loop.
        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        result = RUN_ALL_TESTS();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
