/*
 * Tests the start page by building it in a TestFrame and reading its widgets by creation index
 * through StartPageView. The tests cover button labels and callbacks, label texts and fonts, exact
 * pixel layout, and how extra height is split above and below the content block when the frame
 * grows.
 */
#include "UiTestHelpers.h"

#include "ui/StartPage.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include <array>
#include <string>
#include <vector>

namespace {

// Children in creation order: title, subtitle, four buttons, version.
struct StartPageView {
    explicit StartPageView(ui::StartPage* page)
        : title(uitest::childAt<wxStaticText>(page, 0)),
          subtitle(uitest::childAt<wxStaticText>(page, 1)),
          buttons{uitest::childAt<wxButton>(page, 2), uitest::childAt<wxButton>(page, 3),
                  uitest::childAt<wxButton>(page, 4), uitest::childAt<wxButton>(page, 5)},
          version(uitest::childAt<wxStaticText>(page, 6))
    {
    }
    wxStaticText* title;
    wxStaticText* subtitle;
    std::array<wxButton*, 4> buttons;
    wxStaticText* version;
};

TEST(StartPage, EachButtonCallsOnlyItsOwnActionAndUnassignedOnesDoNothing)
{
    uitest::TestFrame frame;
    auto* page = new ui::StartPage(frame.get());
    frame.showAndSettle();
    StartPageView view(page);

    const std::array<std::string, 4> labels = {"Start Training", "Audio Settings", "About", "Exit"};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(view.buttons[i]->GetLabel().utf8_string(), labels[i]);

    // Nothing assigned yet: pressing every button changes nothing.
    for (wxButton* button : view.buttons)
        guitest::click(*button);
    EXPECT_TRUE(page->IsShown());

    std::vector<std::string> calls;
    page->onStartTraining = [&] { calls.push_back("start"); };
    page->onAudioSettings = [&] { calls.push_back("audio"); };
    page->onAbout = [&] { calls.push_back("about"); };
    page->onExit = [&] { calls.push_back("exit"); };

    // Exit is pressed first and alone, so the check shows that one click runs one callback; the
    // other three then follow in order.
    guitest::click(*view.buttons[3]);
    EXPECT_EQ(calls, std::vector<std::string>{"exit"});
    guitest::click(*view.buttons[0]);
    guitest::click(*view.buttons[1]);
    guitest::click(*view.buttons[2]);
    EXPECT_EQ(calls, (std::vector<std::string>{"exit", "start", "audio", "about"}));
}

TEST(StartPage, ShowsTitleDescriptionAndGreyVersionInTheBottomRightCorner)
{
    uitest::TestFrame frame;
    auto* page = new ui::StartPage(frame.get());
    frame.showAndSettle();
    StartPageView view(page);

    EXPECT_EQ(view.title->GetLabel(), "Quenfor");
    EXPECT_DOUBLE_EQ(view.title->GetFont().GetFractionalPointSize(), 34.0);
    EXPECT_EQ(view.title->GetFont().GetNumericWeight(), 700);
    EXPECT_EQ(view.subtitle->GetLabel(), "Memorize the fretboard and train your ear to recognize notes");
    EXPECT_DOUBLE_EQ(view.subtitle->GetFont().GetFractionalPointSize(), 13.0);

    EXPECT_EQ(view.version->GetLabel(), "Version 0.2.0");
    EXPECT_DOUBLE_EQ(view.version->GetFont().GetFractionalPointSize(), 9.0);
    EXPECT_EQ(view.version->GetForegroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));

    const wxSize client = page->GetClientSize();
    const wxRect version = view.version->GetRect();
    // GetRight is the last pixel inside the rect, so +1 gives the edge; the version label sits 10
    // pixels in from both the right and the bottom of the client area.
    EXPECT_EQ(version.GetRight() + 1, client.x - 10);
    EXPECT_EQ(version.GetBottom() + 1, client.y - 10);

    // The title spans the page less 40 pixels on each side.
    EXPECT_EQ(view.title->GetRect().x, 40);
    EXPECT_EQ(view.title->GetRect().width, client.x - 80);

    // A centred column of 240 x 50 buttons, 10 pixels apart.
    for (std::size_t i = 0; i < 4; ++i) {
        const wxRect rect = view.buttons[i]->GetRect();
        EXPECT_EQ(rect.GetSize(), wxSize(240, 50));
        // Integer division centres the column: for an 800 pixel client, x is (800 - 240) / 2 =
        // 280.
        EXPECT_EQ(rect.x, (client.x - 240) / 2);
        if (i > 0) {
            // Each button's top is the previous button's bottom edge plus the 10 pixel gap.
            EXPECT_EQ(rect.y, view.buttons[i - 1]->GetRect().GetBottom() + 1 + 10);
        }
    }
}

TEST(StartPage, FreeHeightIsSharedOneToTwoAboveAndBelowTheBlock)
{
    uitest::TestFrame frame;
    auto* page = new ui::StartPage(frame.get());
    frame.showAndSettle();
    StartPageView view(page);

    const auto spaces = [&] {
        const int above = view.title->GetRect().y;
        // The space below runs from the last button's bottom edge to the version label's top.
        const int below = view.version->GetRect().y - (view.buttons[3]->GetRect().GetBottom() + 1);
        return std::pair{above, below};
    };
    const auto [above680, below680] = spaces();
    // A 2 pixel tolerance allows for rounding when the sizer divides the free height by
    // proportion.
    EXPECT_NEAR(below680, 2 * above680, 2);

    frame->SetClientSize(800, 980);
    frame->Layout();
    guitest::pumpFor(30);
    const auto [above980, below980] = spaces();
    // The 100 and 200 pixel increases are one third and two thirds of the height the resize added,
    // which keeps the 1:2 share.
    EXPECT_NEAR(above980 - above680, 100, 1);
    EXPECT_NEAR(below980 - below680, 200, 1);
    // The version label stays pinned 10 pixels above the new bottom.
    EXPECT_EQ(view.version->GetRect().GetBottom() + 1, page->GetClientSize().y - 10);
}

} // namespace
