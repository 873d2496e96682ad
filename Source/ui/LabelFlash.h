#pragma once

#include <wx/colour.h>
#include <wx/event.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>

#include <cstdint>
#include <vector>

class wxWindow;

namespace ui {

// Briefly turns the foreground colour of registered windows to a flash colour
// and lets it fall back to each window's own colour along a cubic curve: it
// stays near the flash colour for most of the time and returns quickly at the
// end. The registered windows must outlive the flash.
class LabelFlash : public wxEvtHandler {
public:
    LabelFlash();
    ~LabelFlash() override;

    // Registers a window and remembers its current foreground colour as the
    // colour every flash ends on. Call before the first flash.
    void addTarget(wxWindow* window);

    // Starts a flash, or starts the running one over with the new colour.
    void start(const wxColour& colour, int durationMs);

    // The colour a target shows at fraction t of a flash from `flash` back
    // to `captured`: each channel flash + (captured - flash) * t^3, rounded
    // half away from zero; always opaque.
    static wxColour blend(const wxColour& flash, const wxColour& captured, double t);

private:
    struct FlashTarget {
        wxWindow* window;
        wxColour capturedColour;
    };

    void onTimer(wxTimerEvent& event);
    void apply(double t);

    wxTimer timer;
    wxStopWatch stopwatch;
    std::vector<FlashTarget> targets;
    wxColour flashColour;
    std::int32_t durationMs = 0;
};

} // namespace ui
