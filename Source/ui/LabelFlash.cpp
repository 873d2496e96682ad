/*
 * A repeating 30 ms timer drives each flash. start stores colour and duration, restarts the
 * stopwatch and paints the first frame. Each tick turns the elapsed time into a fraction t of the
 * duration and repaints every target through blend. The first tick that reaches t of 1 stops the
 * timer and restores each captured colour exactly.
 */
#include "ui/LabelFlash.h"

#include <wx/window.h>

#include <cmath>

namespace ui {

namespace {
constexpr int kTickMs = 30;
}

LabelFlash::LabelFlash()
    : timer(this)
{
    stopwatch.Start();
    Bind(wxEVT_TIMER, &LabelFlash::onTimer, this);
}

LabelFlash::~LabelFlash() = default;

void LabelFlash::addTarget(wxWindow* window)
{
    targets.push_back({window, window->GetForegroundColour()});
}

void LabelFlash::start(const wxColour& colour, int duration)
{
    flashColour = colour;
    durationMs = duration;
    stopwatch.Start();
    // Painting t = 0 at once shows the flash colour before the first tick arrives.
    apply(0.0);
    timer.Start(kTickMs, wxTIMER_CONTINUOUS);
}

wxColour LabelFlash::blend(const wxColour& flash, const wxColour& captured, double t)
{
    const double f = std::pow(t, 3.0);
    const auto channel = [f](unsigned char from, unsigned char to) {
        const double a = from;
        const double b = to;
        return static_cast<unsigned char>(std::lround(a + (b - a) * f));
    };
    return wxColour(channel(flash.Red(), captured.Red()), channel(flash.Green(), captured.Green()),
                    channel(flash.Blue(), captured.Blue()), wxALPHA_OPAQUE);
}

void LabelFlash::onTimer(wxTimerEvent&)
{
    // A zero or negative duration skips straight to the end colour on the first tick.
    if (durationMs > 0) {
        // Example: 600 ms duration with 300 ms elapsed gives t = 0.5, so each channel has moved
        // only 0.125 of the way back.
        const double t = static_cast<double>(stopwatch.Time()) / durationMs;
        if (t < 1.0) {
            apply(t);
            return;
        }
    }
    timer.Stop();
    apply(1.0);
}

void LabelFlash::apply(double t)
{
    for (const FlashTarget& target : targets) {
        target.window->SetForegroundColour(blend(flashColour, target.capturedColour, t));
        target.window->Refresh(false);
    }
}

} // namespace ui
