#pragma once

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

// Helpers shared by the tests of the pages and widgets: a frame of the main
// window's size, user actions on choices and radio buttons, child lookup in
// creation order and painting a widget into a bitmap.
namespace uitest {

// A frame of the program's window size (800 x 680) that is destroyed with
// the test.
class TestFrame {
public:
    TestFrame() : frame(new wxFrame(nullptr, wxID_ANY, "test", wxDefaultPosition, wxSize(800, 680))) {}
    ~TestFrame()
    {
        frame->Destroy();
        guitest::pumpFor(5);
    }
    TestFrame(const TestFrame&) = delete;
    TestFrame& operator=(const TestFrame&) = delete;

    wxFrame* operator->() const { return frame; }
    wxFrame* get() const { return frame; }

    // Shows the frame, lays it out and lets the toolkit settle.
    void showAndSettle()
    {
        frame->Show();
        frame->Layout();
        frame->SendSizeEvent();
        guitest::pumpFor(50);
    }

private:
    wxFrame* frame;
};

// The index-th child window of `parent` (creation order), as a T.
template <typename T>
T* childAt(wxWindow* parent, std::size_t index)
{
    const wxWindowList& children = parent->GetChildren();
    if (index >= children.size()) {
        ADD_FAILURE() << "no child " << index;
        return nullptr;
    }
    auto* child = dynamic_cast<T*>(children[index]);
    EXPECT_NE(child, nullptr) << "child " << index << " has another type";
    return child;
}

// The user picks entry `index` of a choice.
// A static text as the user reads it: without the line breaks that wrapping
// wrote into its label, and with an escaped "&" shown as one.
inline wxString shownText(const wxStaticText& text)
{
    wxString shown = text.GetLabelText();
    shown.Replace("\n", " ");
    return shown;
}

inline void selectChoice(wxChoice& choice, int index)
{
    choice.SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, choice.GetId());
    event.SetEventObject(&choice);
    event.SetInt(index);
    event.SetString(choice.GetString(static_cast<unsigned>(index)));
    choice.GetEventHandler()->ProcessEvent(event);
}

// The user selects a radio button.
inline void selectRadio(wxRadioButton& radio)
{
    radio.SetValue(true);
    wxCommandEvent event(wxEVT_RADIOBUTTON, radio.GetId());
    event.SetEventObject(&radio);
    event.SetInt(1);
    radio.GetEventHandler()->ProcessEvent(event);
}

// Paints `widget` with its own drawing routine (paintOn) into a new bitmap.
template <typename Widget>
wxBitmap paintToBitmap(const Widget& widget, const wxSize& size)
{
    wxBitmap bitmap(size.x, size.y, 24);
    wxMemoryDC dc(bitmap);
    widget.paintOn(dc, size);
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

inline bool sameRgb(const wxColour& a, const wxColour& b)
{
    return a.Red() == b.Red() && a.Green() == b.Green() && a.Blue() == b.Blue();
}

// Counts the repaints of the whole of a window, leaving out those of a part
// of it (a child such as the level display refreshing its own corner).
class WholeRepaints {
public:
    explicit WholeRepaints(wxWindow& window) : window(&window)
    {
        window.Bind(wxEVT_PAINT, &WholeRepaints::onPaint, this);
    }
    ~WholeRepaints() { window->Unbind(wxEVT_PAINT, &WholeRepaints::onPaint, this); }
    WholeRepaints(const WholeRepaints&) = delete;
    WholeRepaints& operator=(const WholeRepaints&) = delete;

    // Lets pending repaints pass (on a loaded machine the first ones come
    // late) until the window stays unpainted for a while by itself; false
    // when it never does, as then a repaint would prove nothing.
    bool quietBySelf()
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            count = 0;
            guitest::pumpFor(150);
            if (count == 0)
                return true;
        }
        return false;
    }

    // Whether a whole repaint comes within the time.
    bool arrives(int timeoutMs = 2000)
    {
        return guitest::pumpUntil([this] { return count > 0; }, timeoutMs);
    }

private:
    void onPaint(wxPaintEvent& event)
    {
        if (window->GetUpdateRegion().GetBox().Contains(wxRect(window->GetClientSize())))
            ++count;
        event.Skip();
    }

    wxWindow* window;
    int count = 0;
};

// What a colour flash on one window looked like against the clock. The fade
// is flash + (own - flash) * t^3 with t = elapsed / duration, so every colour
// seen tells how far t had come (within the rounding of a channel), and the
// time it was seen at bounds the elapsed time of the tick that set it.
struct FlashSeen {
    bool ended = false;            // the window is back on its own colour
    long endedAtMs = -1;           // when that was first seen
    std::vector<std::string> early; // colours further back than the time allowed
    // The smallest of seen-at / t over the colours past t = 0.3: the flash's
    // duration can be no longer than this.
    double durationAtMostMs = std::numeric_limits<double>::infinity();
};

// Watches `window` flash from `flash` back to `own` for an expected duration,
// from a clock started just before the flash was started, until the window
// shows its own colour again or `timeoutMs` passes.
inline FlashSeen watchFlash(wxWindow& window, const wxColour& flash, const wxColour& own, int durationMs,
                            const wxStopWatch& sinceBeforeStart, int timeoutMs)
{
    // The channel that changes most gives the finest reading of t.
    const int flashChannels[] = {flash.Red(), flash.Green(), flash.Blue()};
    const int ownChannels[] = {own.Red(), own.Green(), own.Blue()};
    int channel = 0;
    for (int c = 1; c < 3; ++c)
        if (std::abs(ownChannels[c] - flashChannels[c]) > std::abs(ownChannels[channel] - flashChannels[channel]))
            channel = c;
    const double span = std::abs(ownChannels[channel] - flashChannels[channel]);

    FlashSeen seen;
    guitest::pumpUntil(
        [&] {
            const long now = sinceBeforeStart.Time();
            const wxColour colour = window.GetForegroundColour();
            if (sameRgb(colour, own)) {
                seen.ended = true;
                seen.endedAtMs = now;
            }
            const int shown[] = {colour.Red(), colour.Green(), colour.Blue()};
            const double moved = std::abs(shown[channel] - flashChannels[channel]);
            const double leastT = std::cbrt(std::clamp((moved - 0.5) / span, 0.0, 1.0));
            if (leastT * durationMs > static_cast<double>(now) + 1.0)
                seen.early.push_back(colour.GetAsString(wxC2S_CSS_SYNTAX).utf8_string() + " at " +
                                     std::to_string(now) + " ms");
            if (leastT >= 0.3)
                seen.durationAtMostMs = std::min(seen.durationAtMostMs, static_cast<double>(now) / leastT);
            return seen.ended;
        },
        timeoutMs);
    return seen;
}

// The timer events that reach handlers owned by `owner`, as the timer was set
// when it fired: its interval and whether it was a one-shot.
class TimerFirings : public wxEventFilter {
public:
    explicit TimerFirings(wxEvtHandler* owner) : owner(owner) { wxEvtHandler::AddFilter(this); }
    ~TimerFirings() override { wxEvtHandler::RemoveFilter(this); }
    TimerFirings(const TimerFirings&) = delete;
    TimerFirings& operator=(const TimerFirings&) = delete;

    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_TIMER) {
            const wxTimer& timer = static_cast<wxTimerEvent&>(event).GetTimer();
            if (timer.GetOwner() == owner)
                firings.push_back({timer.GetInterval(), timer.IsOneShot()});
        }
        return Event_Skip;
    }

    struct Firing {
        int intervalMs;
        bool oneShot;
    };
    std::vector<Firing> firings;

private:
    wxEvtHandler* owner;
};

} // namespace uitest
