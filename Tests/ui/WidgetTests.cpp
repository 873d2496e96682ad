#include "UiTestHelpers.h"

#include "core/SampleRing.h"
#include "ui/AudioPicksVisualizer.h"
#include "ui/Fonts.h"
#include "ui/LabelFlash.h"
#include "ui/NoteRangeSelector.h"
#include "ui/SmoothLabel.h"

#include <gtest/gtest.h>

#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>

#include <chrono>
#include <string>
#include <vector>

using guitest::pixelAt;
using uitest::sameRgb;

namespace {

const wxColour kWhite(255, 255, 255);
const wxColour kRed(255, 0, 0);

// ---- font recipe -----------------------------------------------------------

TEST(MakeFont, KeepsTheSystemFaceAtTheAskedSizeAndWeight)
{
    const wxFont system = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);

    const wxFont plain = ui::makeFont(17, false);
    EXPECT_DOUBLE_EQ(plain.GetFractionalPointSize(), 17.0);
    EXPECT_EQ(plain.GetNumericWeight(), system.GetNumericWeight());
    EXPECT_EQ(plain.GetFaceName(), system.GetFaceName());

    const wxFont bold = ui::makeFont(40, true);
    EXPECT_DOUBLE_EQ(bold.GetFractionalPointSize(), 40.0);
    EXPECT_EQ(bold.GetNumericWeight(), 700);
    EXPECT_EQ(bold.GetStyle(), system.GetStyle());

    EXPECT_DOUBLE_EQ(ui::makeFont(12.5, false).GetFractionalPointSize(), 12.5);
}

// ---- smooth label -----------------------------------------------------------

wxSize textExtent(wxWindow* window, const wxFont& font, const wxString& text)
{
    wxClientDC dc(window);
    dc.SetFont(font);
    return dc.GetTextExtent(text);
}

TEST(SmoothLabel, BestSizeIsTheTextAndAnEmptyLabelKeepsOneLineOfHeight)
{
    uitest::TestFrame frame;
    const wxFont font = ui::makeFont(17, false);
    auto* label = new ui::SmoothLabel(frame.get(), "Round 1 of 20", font);

    EXPECT_EQ(label->GetLabel(), "Round 1 of 20");
    EXPECT_EQ(label->GetBestSize(), textExtent(label, font, "Round 1 of 20"));

    label->SetLabel(wxString());
    EXPECT_EQ(label->GetBestSize(), wxSize(0, textExtent(label, font, "X").y));

    // A bigger font grows the best size at once.
    label->SetLabel("E2");
    const wxSize before = label->GetBestSize();
    label->SetFont(ui::makeFont(40, true));
    EXPECT_GT(label->GetBestSize().y, before.y);
    EXPECT_EQ(label->GetBestSize(), textExtent(label, ui::makeFont(40, true), "E2"));
}

TEST(SmoothLabel, PaintsCentredTextInItsColoursAndAnEmptyLabelAsBackgroundOnly)
{
    uitest::TestFrame frame;
    auto* label = new ui::SmoothLabel(frame.get(), "WWW", ui::makeFont(30, true));
    label->SetBackgroundColour(kWhite);
    label->SetForegroundColour(kRed);

    const wxSize size(200, 80);
    const wxImage image = uitest::paintToBitmap(*label, size).ConvertToImage();
    const wxSize text = textExtent(label, label->GetFont(), "WWW");
    const int left = (size.x - text.x) / 2;
    const int top = (size.y - text.y) / 2;

    int inkLeft = size.x;
    int inkRight = -1;
    int redPixels = 0;
    for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) {
            const bool background = image.GetRed(x, y) == 255 && image.GetGreen(x, y) == 255 && image.GetBlue(x, y) == 255;
            if (background)
                continue;
            // Anti-aliased edges blend red into white: never any green or blue above white's.
            EXPECT_EQ(image.GetRed(x, y), 255) << x << "," << y;
            ++redPixels;
            inkLeft = std::min(inkLeft, x);
            inkRight = std::max(inkRight, x);
            EXPECT_GE(y, top);
            EXPECT_LT(y, top + text.y);
        }
    }
    EXPECT_GT(redPixels, 50);
    EXPECT_GE(inkLeft, left);
    EXPECT_LT(inkRight, left + text.x);
    // Centred: the ink leaves about as much room on the left as on the right.
    EXPECT_NEAR(inkLeft, size.x - 1 - inkRight, 4);

    label->SetLabel(wxString());
    const wxImage empty = uitest::paintToBitmap(*label, size).ConvertToImage();
    for (int y = 0; y < size.y; y += 7)
        for (int x = 0; x < size.x; x += 7)
            ASSERT_TRUE(sameRgb(wxColour(empty.GetRed(x, y), empty.GetGreen(x, y), empty.GetBlue(x, y)), kWhite));
}

TEST(SmoothLabel, WithoutColoursOfItsOwnBlendsIntoWhatIsBehindIt)
{
    PeakHistory history;
    uitest::TestFrame frame;
    auto* page = new wxPanel(frame.get());
    auto* label = new ui::SmoothLabel(page, "Set up your session", ui::makeFont(17, false));
    auto* display = new AudioPicksVisualizer(page, &history);
    const wxPoint corner(1, 1);

    // Nobody set a colour: the top-level window's background is on screen.
    wxColour expected = frame->GetBackgroundColour();
    EXPECT_TRUE(sameRgb(pixelAt(uitest::paintToBitmap(*label, wxSize(60, 20)), corner.x, corner.y), expected));
    EXPECT_TRUE(sameRgb(pixelAt(uitest::paintToBitmap(*display, wxSize(60, 20)), corner.x, corner.y), expected));

    // A page with a colour of its own passes it on.
    expected = wxColour(12, 34, 56);
    page->SetBackgroundColour(expected);
    EXPECT_TRUE(sameRgb(pixelAt(uitest::paintToBitmap(*label, wxSize(60, 20)), corner.x, corner.y), expected));
    EXPECT_TRUE(sameRgb(pixelAt(uitest::paintToBitmap(*display, wxSize(60, 20)), corner.x, corner.y), expected));
}

TEST(SmoothLabel, TextWiderThanItsAreaStartsAtANegativeOffsetTruncatedTowardZero)
{
    uitest::TestFrame frame;
    auto* label = new ui::SmoothLabel(frame.get(), "Session", ui::makeFont(20, false));
    label->SetBackgroundColour(kWhite);
    label->SetForegroundColour(wxColour(0, 0, 0));
    const wxSize text = textExtent(label, label->GetFont(), "Session");

    // Exactly as wide as the text: drawn at x 0. Three pixels narrower:
    // (-3) / 2 = -1, so every column sits one pixel further left.
    const wxImage full = uitest::paintToBitmap(*label, text).ConvertToImage();
    const wxImage narrow = uitest::paintToBitmap(*label, wxSize(text.x - 3, text.y)).ConvertToImage();
    for (int y = 0; y < text.y; ++y)
        for (int x = 0; x < text.x - 3; ++x)
            ASSERT_EQ(narrow.GetRed(x, y), full.GetRed(x + 1, y)) << x << "," << y;
}

TEST(SmoothLabel, EveryColourOrTextChangeRepaintsEvenWhenNothingChanged)
{
    uitest::TestFrame frame;
    auto* label = new ui::SmoothLabel(frame.get(), "E2", ui::makeFont(40, true));
    frame.showAndSettle();

    int paints = 0;
    label->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        ++paints;
        event.Skip();
    });
    guitest::pumpFor(30);

    EXPECT_TRUE(label->SetForegroundColour(wxColour(10, 20, 30)));
    guitest::pumpFor(30);
    paints = 0;
    EXPECT_FALSE(label->SetForegroundColour(wxColour(10, 20, 30)));
    EXPECT_TRUE(guitest::pumpUntil([&] { return paints > 0; }, 2000));

    paints = 0;
    label->SetLabel("F#3");
    EXPECT_TRUE(guitest::pumpUntil([&] { return paints > 0; }, 2000));
}

// ---- colour flash -----------------------------------------------------------

TEST(LabelFlash, BlendsAlongACubeOfTheTimeRoundingHalvesAway)
{
    struct Case {
        wxColour flash, captured;
        double t;
        wxColour expected;
    };
    const std::vector<Case> cases = {
        {{50, 205, 50}, {0, 0, 0}, 0.5, {44, 179, 44}},
        {{50, 205, 50}, {0, 0, 0}, 0.0, {50, 205, 50}},
        {{50, 205, 50}, {0, 0, 0}, 1.0, {0, 0, 0}},
        {{50, 205, 50}, {255, 255, 255}, 0.5, {76, 211, 76}},  // 50 + 205/8 = 75.625
        {{0, 0, 0}, {20, 4, 12}, 0.5, {3, 1, 2}},              // 2.5 -> 3, 0.5 -> 1, 1.5 -> 2
    };
    for (const Case& c : cases) {
        const wxColour result = ui::LabelFlash::blend(c.flash, c.captured, c.t);
        EXPECT_TRUE(sameRgb(result, c.expected))
            << "t " << c.t << " gave " << result.GetAsString(wxC2S_CSS_SYNTAX).utf8_string();
        EXPECT_EQ(result.Alpha(), wxALPHA_OPAQUE);
    }
    // Translucent inputs still give an opaque colour.
    EXPECT_EQ(ui::LabelFlash::blend(wxColour(1, 2, 3, 10), wxColour(4, 5, 6, 20), 0.3).Alpha(), wxALPHA_OPAQUE);
}

TEST(LabelFlash, TargetsTurnToTheFlashColourAndFallBackToTheirCapturedColour)
{
    uitest::TestFrame frame;
    auto* title = new ui::SmoothLabel(frame.get(), "Round 1 of 20", ui::makeFont(17, false));
    auto* note = new wxStaticText(frame.get(), wxID_ANY, "E2");
    title->SetForegroundColour(wxColour(0, 0, 0));
    note->SetForegroundColour(wxColour(10, 20, 30));
    frame.showAndSettle();

    ui::LabelFlash flash;
    flash.addTarget(title);
    flash.addTarget(note);
    // Changed after registration: every flash still ends on the captured colour.
    note->SetForegroundColour(wxColour(200, 0, 200));

    const wxColour green(50, 205, 50);
    wxStopWatch sinceStart;
    flash.start(green, 1200);
    EXPECT_TRUE(sameRgb(title->GetForegroundColour(), green));
    EXPECT_TRUE(sameRgb(note->GetForegroundColour(), green));

    // Up to half the time the cube keeps it within an eighth of green.
    guitest::pumpFor(150);
    const wxColour early = title->GetForegroundColour();
    if (sinceStart.Time() < 600) {
        EXPECT_GE(early.Green(), 179);
    }

    EXPECT_TRUE(guitest::pumpUntil([&] { return sameRgb(title->GetForegroundColour(), wxColour(0, 0, 0)); }, 3000));
    EXPECT_TRUE(sameRgb(note->GetForegroundColour(), wxColour(10, 20, 30)));

    // A restart during a flash begins again from the new colour.
    flash.start(wxColour(255, 165, 0), 1500);
    guitest::pumpFor(100);
    flash.start(green, 1500);
    EXPECT_TRUE(sameRgb(title->GetForegroundColour(), green));
}

TEST(LabelFlash, EachFlashFadesOverItsDurationCountedFromItsOwnStart)
{
    uitest::TestFrame frame;
    auto* title = new ui::SmoothLabel(frame.get(), "Round 1 of 20", ui::makeFont(17, false));
    const wxColour own(0, 0, 0);
    title->SetForegroundColour(own);
    frame.showAndSettle();
    ui::LabelFlash flash;
    flash.addTarget(title);

    // The second flash starts after the first has ended, so it starts later
    // than one duration after the flash was made.
    const wxColour green(50, 205, 50);
    for (int durationMs : {400, 300}) {
        SCOPED_TRACE(durationMs);
        wxStopWatch sinceStart;
        flash.start(green, durationMs);
        const uitest::FlashSeen seen = uitest::watchFlash(*title, green, own, durationMs, sinceStart, 3000);
        ASSERT_TRUE(seen.ended);
        EXPECT_EQ(seen.early, std::vector<std::string>{});
        EXPECT_GE(seen.endedAtMs, durationMs - 1);
        EXPECT_LE(seen.durationAtMostMs, durationMs * 1.15);
    }
}

TEST(LabelFlash, ANonPositiveDurationEndsAtTheFirstTick)
{
    uitest::TestFrame frame;
    auto* title = new ui::SmoothLabel(frame.get(), "Round 1 of 20", ui::makeFont(17, false));
    title->SetForegroundColour(wxColour(0, 0, 0));
    ui::LabelFlash flash;
    flash.addTarget(title);

    flash.start(wxColour(50, 205, 50), 0);
    EXPECT_TRUE(sameRgb(title->GetForegroundColour(), wxColour(50, 205, 50)));
    EXPECT_TRUE(guitest::pumpUntil([&] { return sameRgb(title->GetForegroundColour(), wxColour(0, 0, 0)); }, 1000));

    // And without targets a flash runs out quietly.
    ui::LabelFlash empty;
    empty.start(wxColour(50, 205, 50), 50);
    guitest::pumpFor(120);
}

// ---- input level display ---------------------------------------------------

// Feeds `count` chunks into the history, chunk k peaking at peakOf(k).
template <typename PeakOf>
void pushChunks(PeakHistory& history, int count, PeakOf peakOf)
{
    std::vector<float> chunk(static_cast<std::size_t>(history.chunkSize));
    for (int k = 0; k < count; ++k) {
        std::fill(chunk.begin(), chunk.end(), 0.0f);
        chunk[17] = -peakOf(k); // the peak is an absolute value
        history.push(chunk.data(), history.chunkSize);
    }
}

// The peaks of chunks first..last-1 in order: what the display should copy.
template <typename PeakOf>
std::vector<float> peaksOf(PeakOf peakOf, int first, int last)
{
    std::vector<float> peaks;
    for (int k = first; k < last; ++k)
        peaks.push_back(peakOf(k));
    return peaks;
}

struct LevelDisplay {
    LevelDisplay() : display(new AudioPicksVisualizer(frame.get(), &history))
    {
        display->SetBackgroundColour(kWhite);
        frame.showAndSettle();
    }

    // Waits until the display's timer has copied exactly `expected`.
    bool waitForLevels(const std::vector<float>& expected)
    {
        return guitest::pumpUntil([&] { return display->currentLevels() == expected; });
    }

    bool isRed(const wxImage& image, int x, int y) const
    {
        return image.GetRed(x, y) == 255 && image.GetGreen(x, y) == 0 && image.GetBlue(x, y) == 0;
    }

    uitest::TestFrame frame;
    PeakHistory history;
    AudioPicksVisualizer* display;
};

TEST(AudioPicksVisualizer, WithoutInputShowsTwentyOnePixelBarsAlongTheBottom)
{
    LevelDisplay fixture;
    guitest::pumpFor(60);
    EXPECT_EQ(fixture.display->currentLevels(), std::vector<float>(20, 0.0f));

    const wxImage image = uitest::paintToBitmap(*fixture.display, wxSize(100, 50)).ConvertToImage();
    for (int bar = 0; bar < 20; ++bar) {
        const int x = bar * 5 + 2;
        EXPECT_TRUE(fixture.isRed(image, x, 49)) << "bar " << bar;
        EXPECT_TRUE(sameRgb(pixelAt(wxBitmap(image), x, 48), kWhite)) << "bar " << bar;
    }
}

TEST(AudioPicksVisualizer, FiveLevelsFillTheLeftFivePositionsOnly)
{
    LevelDisplay fixture;
    pushChunks(fixture.history, 5, [](int) { return 0.5f; });
    ASSERT_TRUE(fixture.waitForLevels(std::vector<float>(5, 0.5f)));

    const wxImage image = uitest::paintToBitmap(*fixture.display, wxSize(100, 50)).ConvertToImage();
    for (int bar = 0; bar < 20; ++bar) {
        const int x = bar * 5 + 2;
        const bool expected = bar < 5;
        EXPECT_EQ(fixture.isRed(image, x, 49), expected) << "bar " << bar;
        EXPECT_EQ(fixture.isRed(image, x, 26), expected) << "bar " << bar; // half height: rows 25..49
        EXPECT_FALSE(fixture.isRed(image, x, 24)) << "bar " << bar;
    }
}

TEST(AudioPicksVisualizer, TwentyNewestLevelsOldestLeftAndFullScaleFillsTheHeight)
{
    LevelDisplay fixture;
    // Chunks 0..29 peak at k / 20, the last nine beyond full scale.
    const auto peakOf = [](int k) { return static_cast<float>(k) / 20.0f; };
    pushChunks(fixture.history, 30, peakOf);
    ASSERT_TRUE(fixture.waitForLevels(peaksOf(peakOf, 10, 30)));

    const wxImage image = uitest::paintToBitmap(*fixture.display, wxSize(100, 50)).ConvertToImage();
    // Bar 0 is chunk 10 at 0.5: rows 25..49.
    EXPECT_TRUE(fixture.isRed(image, 2, 25));
    EXPECT_FALSE(fixture.isRed(image, 2, 24));
    // Bar 10 is chunk 20 at 1.0 and bar 19 chunk 29 at 1.45: both the full height.
    EXPECT_TRUE(fixture.isRed(image, 10 * 5 + 2, 0));
    EXPECT_TRUE(fixture.isRed(image, 19 * 5 + 2, 0));
}

TEST(AudioPicksVisualizer, CopyWrapsRoundTheHistoryOnceItIsFull)
{
    LevelDisplay fixture;
    const auto peakOf = [](int k) { return static_cast<float>(k % 4093 + 1) / 8192.0f; };
    // Counts of peaks written so far, each after more input. With 1030 the
    // copy starts at slot 1010 and takes 1010..1023, then 0..5; later the
    // count is several times the history's 1024 slots, so the copy starts
    // at the count minus 20, modulo 1024: slot 32, slot 1011 (taking
    // 1011..1023, then 0..6) and slot 1004.
    int written = 0;
    for (int count : {1030, 2100, 3079, 5 * 1024}) {
        SCOPED_TRACE(count);
        pushChunks(fixture.history, count - written, [&](int k) { return peakOf(written + k); });
        written = count;
        ASSERT_EQ(fixture.history.writeCount.load(), count);
        EXPECT_TRUE(fixture.waitForLevels(peaksOf(peakOf, count - 20, count)));
    }
}

TEST(AudioPicksVisualizer, AtFiftyPixelsBarsStepTwoAndAHalfAndAreThreeWide)
{
    LevelDisplay fixture;
    // Alternating full and silent chunks: even bars full height, odd bars one pixel.
    const auto peakOf = [](int k) { return k % 2 == 0 ? 1.0f : 0.0f; };
    pushChunks(fixture.history, 20, peakOf);
    ASSERT_TRUE(fixture.waitForLevels(peaksOf(peakOf, 0, 20)));

    const wxImage image = uitest::paintToBitmap(*fixture.display, wxSize(50, 50)).ConvertToImage();
    // Bar 0 spans x 0..3, bar 2 x 5..8, bar 4 x 10..13; odd bars are short.
    for (int x : {0, 1, 2, 5, 6, 7, 10, 11, 12})
        EXPECT_TRUE(fixture.isRed(image, x, 0)) << x;
    for (int x : {3, 4, 8, 9, 13, 14})
        EXPECT_FALSE(fixture.isRed(image, x, 0)) << x;
    for (int x = 0; x < 50; ++x)
        EXPECT_TRUE(fixture.isRed(image, x, 49)) << x;
}

// The level display with a clock of the test's own, counting the repaints it
// asks for (other windows on the same display may cause more paints).
class ClockedDisplay : public AudioPicksVisualizer {
public:
    using AudioPicksVisualizer::AudioPicksVisualizer;
    void Refresh(bool eraseBackground = true, const wxRect* rect = nullptr) override
    {
        ++refreshes;
        AudioPicksVisualizer::Refresh(eraseBackground, rect);
    }
    int refreshes = 0;
};

// When peaks stop arriving (the stream lost, no input device) the bars fall
// to zero a quarter of a second after the last ones, with one repaint; peaks
// that arrive again are shown as they always are. Time is the test's own, so
// only the display's timer ticks are waited for.
TEST(AudioPicksVisualizer, BarsFallToZeroAQuarterSecondAfterThePeaksStop)
{
    using namespace std::chrono_literals;
    // The peaks arrive a second after the display starts.
    AudioPicksVisualizer::Clock::time_point now{};
    const AudioPicksVisualizer::Clock::time_point start = now + 1s;
    uitest::TestFrame frame;
    PeakHistory history;
    auto* display = new ClockedDisplay(frame.get(), &history, [&now] { return now; });
    frame.showAndSettle();
    int ticks = 0;
    display->Bind(wxEVT_TIMER, [&](wxTimerEvent& event) {
        ++ticks;
        event.Skip();
    });
    // Lets the display's timer run `count` more times.
    const auto passTicks = [&](int count) {
        const int until = ticks + count;
        return guitest::pumpUntil([&] { return ticks >= until; });
    };
    const auto showsLevels = [&](const std::vector<float>& expected) {
        return guitest::pumpUntil([&] { return display->currentLevels() == expected; });
    };

    ASSERT_TRUE(passTicks(2));
    now = start;
    display->refreshes = 0;
    pushChunks(history, 5, [](int) { return 0.5f; });
    ASSERT_TRUE(showsLevels(std::vector<float>(5, 0.5f)));
    ASSERT_EQ(display->refreshes, 1);

    struct Step {
        const char* what;
        std::chrono::milliseconds sinceLastPeaks;
        float level;    // of the five bars
        int refreshes;  // since the peaks were shown
    };
    const Step steps[] = {
        {"just before a quarter of a second", 249ms, 0.5f, 0},
        {"a quarter of a second", 250ms, 0.0f, 1},
        {"ten seconds", 10s, 0.0f, 1},
    };
    display->refreshes = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        now = start + step.sinceLastPeaks;
        ASSERT_TRUE(passTicks(6));
        EXPECT_EQ(display->currentLevels(), std::vector<float>(5, step.level));
        EXPECT_EQ(display->refreshes, step.refreshes);
    }
    // One pixel high, as silence.
    const wxBitmap fallen = uitest::paintToBitmap(*display, wxSize(100, 50));
    for (int bar = 0; bar < 5; ++bar) {
        EXPECT_TRUE(sameRgb(pixelAt(fallen, bar * 5 + 2, 49), kRed)) << "bar " << bar;
        EXPECT_FALSE(sameRgb(pixelAt(fallen, bar * 5 + 2, 48), kRed)) << "bar " << bar;
    }

    // A peak arriving again, long after the last: the newest peaks as ever,
    // the old ones still in the history included, and a repaint for them.
    display->refreshes = 0;
    pushChunks(history, 1, [](int) { return 0.75f; });
    ASSERT_TRUE(showsLevels({0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.75f}));
    EXPECT_EQ(display->refreshes, 1);
}

// ---- note range selector -----------------------------------------------------

struct RangeView {
    explicit RangeView(ui::NoteRangeSelector* selector)
        : from(uitest::childAt<wxChoice>(selector, 2)),
          to(uitest::childAt<wxChoice>(selector, 3)),
          warning(uitest::childAt<wxStaticText>(selector, 4))
    {
    }
    wxChoice* from;
    wxChoice* to;
    wxStaticText* warning;
};

TEST(NoteRangeSelector, ListsE2ToE7AndSelectsTheSavedRange)
{
    uitest::TestFrame frame;
    auto* selector = new ui::NoteRangeSelector(frame.get(), "E2", "E5");
    frame.showAndSettle();
    RangeView view(selector);

    for (wxChoice* choice : {view.from, view.to}) {
        ASSERT_EQ(choice->GetCount(), 61u);
        EXPECT_EQ(choice->GetString(0), "E2");
        EXPECT_EQ(choice->GetString(2), "F#2");
        EXPECT_EQ(choice->GetString(60), "E7");
    }
    EXPECT_EQ(selector->fromNote(), "E2");
    EXPECT_EQ(selector->toNote(), "E5");
    EXPECT_TRUE(selector->isValid());
    EXPECT_FALSE(view.warning->IsShown());
    EXPECT_EQ(view.warning->GetLabel(), "'From' note must not be higher than 'To' note");
    EXPECT_TRUE(sameRgb(view.warning->GetForegroundColour(), wxColour(255, 165, 0)));
    EXPECT_DOUBLE_EQ(view.warning->GetFont().GetFractionalPointSize(), 9.0);
}

TEST(NoteRangeSelector, NamesOutsideTheListFallBackToE2AndE7)
{
    uitest::TestFrame frame;
    for (const std::string name : {"", "E8", "Fb2", "e2", "E1", "E2 "}) {
        auto* selector = new ui::NoteRangeSelector(frame.get(), name, name);
        EXPECT_EQ(selector->fromNote(), "E2") << "'" << name << "'";
        EXPECT_EQ(selector->toNote(), "E7") << "'" << name << "'";
        selector->Destroy();
    }
}

TEST(NoteRangeSelector, AReversedRangeShowsTheWarningFromTheFirstUserChangeOn)
{
    uitest::TestFrame frame;
    auto* selector = new ui::NoteRangeSelector(frame.get(), "A4", "E4");
    frame.showAndSettle();
    RangeView view(selector);
    int changes = 0;
    selector->onChanged = [&] { ++changes; };

    // Saved reversed: selected as passed, invalid, but no warning yet.
    EXPECT_EQ(selector->fromNote(), "A4");
    EXPECT_EQ(selector->toNote(), "E4");
    EXPECT_FALSE(selector->isValid());
    EXPECT_FALSE(view.warning->IsShown());
    const int heightWithoutWarning = selector->GetBestSize().y;

    uitest::selectChoice(*view.to, view.to->FindString("F4"));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(view.warning->IsShown());
    EXPECT_FALSE(selector->isValid());
    EXPECT_GT(selector->GetBestSize().y, heightWithoutWarning);

    // The same note on both sides is valid.
    uitest::selectChoice(*view.to, view.to->FindString("A4"));
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(selector->isValid());
    EXPECT_FALSE(view.warning->IsShown());
    EXPECT_EQ(selector->GetBestSize().y, heightWithoutWarning);

    uitest::selectChoice(*view.from, view.from->FindString("B4"));
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(view.warning->IsShown());
}

TEST(NoteRangeSelector, WorksWithoutAnOwnerAndReportsAMissingSelection)
{
    uitest::TestFrame frame;
    auto* selector = new ui::NoteRangeSelector(frame.get(), "E2", "E5");
    RangeView view(selector);

    uitest::selectChoice(*view.from, 2);
    EXPECT_EQ(selector->fromNote(), "F#2");
    EXPECT_TRUE(selector->isValid());

    view.to->SetSelection(wxNOT_FOUND);
    EXPECT_EQ(selector->toNote(), "");
    EXPECT_FALSE(selector->isValid());
}

} // namespace
