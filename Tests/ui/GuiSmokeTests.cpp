/*
 * Checks the harness end to end in one test: a synthetic button click reaches its handler at once,
 * a 10 ms one-shot timer and a CallAfter run only while pumpUntil spins the loop, and
 * wxTEST_DIALOG answers the modal message box with wxOK.
 */
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/timer.h>

// Proves the harness itself: real windows, timers, deferred calls and modal
// boxes answered by the test instead of hanging the run.
TEST(GuiHarness, TimersDeferredCallsAndClicksRunInsideTheTest)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "harness");
    auto* button = new wxButton(frame, wxID_ANY, "Press");
    frame->Show();

    int clicks = 0;
    button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicks; });
    guitest::click(*button);
    EXPECT_EQ(clicks, 1);

    bool timerFired = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { timerFired = true; });
    timer.StartOnce(10);
    EXPECT_TRUE(guitest::pumpUntil([&] { return timerFired; }));

    bool called = false;
    frame->CallAfter([&] { called = true; });
    EXPECT_TRUE(guitest::pumpUntil([&] { return called; }));

    int answer = 0;
    wxTEST_DIALOG(answer = wxMessageBox("text", "caption", wxOK | wxICON_WARNING, frame),
                  wxExpectModal<wxMessageDialog>(wxOK));
    EXPECT_EQ(answer, wxOK);

    // Destroy only queues the deletion, and the short pump lets it run before the test ends.
    frame->Destroy();
    guitest::pumpFor(10);
}
