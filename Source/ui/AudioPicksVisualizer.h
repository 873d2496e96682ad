#pragma once

#include <wx/panel.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

class wxMemoryDC;
struct PeakHistory;

// The small bar graph of the guitar's input level: one red bar for each of the
// newest peaks, oldest on the left. It polls the peak history on its own 16 ms
// timer without a lock; the audio thread keeps writing meanwhile, and a torn
// view of the oldest slots only changes what is drawn for one tick.
// When no peak arrives for a quarter of a second (the stream lost, no input
// device, audio stopped) the bars fall to zero instead of standing at the
// last level.
class AudioPicksVisualizer : public wxPanel {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFallAfter{250};

    // source must outlive the display. now is the clock its timer goes by
    // (a test's own clock).
    AudioPicksVisualizer(wxWindow* parent, PeakHistory* source,
                         std::function<Clock::time_point()> now = Clock::now);
    ~AudioPicksVisualizer() override;

    // The levels drawn now, oldest first.
    const std::vector<float>& currentLevels() const { return levels; }

    // Paints the display into a memory DC of the given size exactly as the
    // paint handler paints the window (used by previews and tests).
    void paintOn(wxMemoryDC& dc, const wxSize& size) const;

private:
    void onTimer(wxTimerEvent& event);
    void onPaint(wxPaintEvent& event);
    template <typename Dc>
    void paintInto(Dc& dc, const wxSize& size) const;

    PeakHistory* source;
    std::function<Clock::time_point()> now;
    wxTimer timer;
    std::int32_t lastWriteCount = 0;
    Clock::time_point lastArrival;  // the tick that last found new peaks
    bool fallen = true;             // the levels are zeros not yet replaced by peaks
    std::int32_t maxBars = 20;
    std::vector<float> levels;
};
