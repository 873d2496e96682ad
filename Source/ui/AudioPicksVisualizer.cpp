#include "ui/AudioPicksVisualizer.h"

#include "core/SampleRing.h"
#include "ui/PaintedBackground.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {
constexpr int kPollMs = 16;
}

AudioPicksVisualizer::AudioPicksVisualizer(wxWindow* parent, PeakHistory* history,
                                           std::function<Clock::time_point()> clock)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      source(history),
      now(std::move(clock)),
      timer(this),
      levels(static_cast<std::size_t>(maxBars), 0.0f)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &AudioPicksVisualizer::onPaint, this);
    Bind(wxEVT_TIMER, &AudioPicksVisualizer::onTimer, this);
    // Runs for the display's whole life, also while its page is hidden.
    timer.Start(kPollMs, wxTIMER_CONTINUOUS);
}

AudioPicksVisualizer::~AudioPicksVisualizer() = default;

void AudioPicksVisualizer::onTimer(wxTimerEvent&)
{
    const std::int32_t writeCount = source->writeCount.load(std::memory_order_acquire);
    if (writeCount == lastWriteCount) {
        // Nothing arrives: the last level must not stand as if the guitar
        // were still heard. One repaint for the fall, then none.
        if (!fallen && now() - lastArrival >= kFallAfter) {
            std::fill(levels.begin(), levels.end(), 0.0f);
            fallen = true;
            Refresh(false);
        }
        return;
    }
    lastWriteCount = writeCount;
    lastArrival = now();
    fallen = false;

    const std::int32_t capacity = source->capacity;
    const std::int32_t count = std::min({capacity, writeCount, maxBars});
    levels.resize(static_cast<std::size_t>(count));
    const std::int32_t start = (writeCount - count) % capacity;
    copyFromRing(levels.data(), source->peaks.data(), capacity, start, count);
    Refresh(false);
}

template <typename Dc>
void AudioPicksVisualizer::paintInto(Dc& dc, const wxSize& size) const
{
    dc.SetBackground(wxBrush(ui::paintedBackgroundColour(*this), wxBRUSHSTYLE_SOLID));
    dc.Clear();

    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (!gc)
        return; // no renderer: the background alone
    const int w = size.x;
    const int h = size.y;

    const float barWidth = static_cast<float>(w) / static_cast<float>(maxBars);
    gc->SetBrush(wxBrush(wxColour(255, 0, 0, wxALPHA_OPAQUE), wxBRUSHSTYLE_SOLID));
    gc->SetPen(*wxTRANSPARENT_PEN);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // At least one pixel, so silence still shows where the bars stand.
        const float barHeight = std::max(1.0f, static_cast<float>(h) * levels[i]);
        const float x = static_cast<float>(i) * barWidth;
        const float y = static_cast<float>(h) - barHeight;
        // Half a pixel of overlap hides seams between neighbouring bars.
        gc->DrawRectangle(x, y, static_cast<double>(barWidth) + 0.5, barHeight);
    }
    // Destroying the context completes its drawing into the DC.
}

void AudioPicksVisualizer::paintOn(wxMemoryDC& dc, const wxSize& size) const
{
    paintInto(dc, size);
}

void AudioPicksVisualizer::onPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    paintInto(dc, GetClientSize());
}
