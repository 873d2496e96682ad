#pragma once

#include <wx/panel.h>
#include <wx/timer.h>

#include <cstdint>
#include <vector>

class wxMemoryDC;
struct PeakHistory;

// The small bar graph of the guitar's input level: one red bar for each of the
// newest peaks, oldest on the left. It polls the peak history on its own 16 ms
// timer without a lock; the audio thread keeps writing meanwhile, and a torn
// view of the oldest slots only changes what is drawn for one tick.
class AudioPicksVisualizer : public wxPanel {
public:
    // source must outlive the display.
    AudioPicksVisualizer(wxWindow* parent, PeakHistory* source);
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
    wxTimer timer;
    std::int32_t lastWriteCount = 0;
    std::int32_t maxBars = 20;
    std::vector<float> levels;
};
