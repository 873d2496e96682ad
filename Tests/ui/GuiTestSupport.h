#pragma once

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/window.h>

#include <functional>

// Helpers for tests that create real wx windows (under Xvfb in CI).
// The test executable links GuiTestMain.cpp, which starts the toolkit once,
// turns every wx assertion into a test failure and keeps an event loop
// active so timers, CallAfter and Yield work.
namespace guitest {

// Processes pending events until `condition` holds or `timeoutMs` passes.
// Returns whether the condition held.
bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 3000);

// Processes events for `ms` milliseconds (lets timers fire).
void pumpFor(int ms);

// Colour of one pixel of a bitmap.
wxColour pixelAt(const wxBitmap& bitmap, int x, int y);

// Sends a button click to `button` as the user's click would.
void click(wxWindow& button);

// Starts the toolkit on `app` (calling its OnInit first when `callOnInit`),
// with an active event loop, and runs every test. A test executable with a
// main of its own calls it; the others get GuiTestEntry.cpp's.
int runGuiTests(int argc, char** argv, wxApp* app, bool callOnInit);

} // namespace guitest
