// The application object as the toolkit starts it: this executable runs on a
// QuenforApplication and the test calls its OnInit, which opens the program's
// main window in the test's surroundings.
#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/event.h>
#include <wx/toplevel.h>

#include <vector>

namespace {

std::vector<MainWindow*> mainWindows()
{
    std::vector<MainWindow*> found;
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* main = dynamic_cast<MainWindow*>(window))
            found.push_back(main);
    return found;
}

} // namespace

TEST(ApplicationStart, OnInitNamesTheApplicationSendsIdleEventsOnRequestAndShowsTheMainWindow)
{
    ProgramSurroundings surroundings({});
    BoxRecorder recorder;
    wxIdleEvent::SetMode(wxIDLE_PROCESS_ALL);
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_ALL);
    ASSERT_TRUE(mainWindows().empty());

    ASSERT_TRUE(wxTheApp->CallOnInit());

    // Not the executable's name, which the toolkit would take otherwise.
    EXPECT_EQ(wxTheApp->GetAppName(), "Quenfor");
    EXPECT_EQ(wxTheApp->GetAppDisplayName(), "Quenfor");
    // The display name is set for itself, not derived from the name.
    wxTheApp->SetAppName("renamed-by-the-test");
    EXPECT_EQ(wxTheApp->GetAppDisplayName(), "Quenfor");
    wxTheApp->SetAppName("Quenfor");

    // Idle and update-UI events go only to windows that ask for them.
    EXPECT_EQ(wxIdleEvent::GetMode(), wxIDLE_PROCESS_SPECIFIED);
    EXPECT_EQ(wxUpdateUIEvent::GetMode(), wxUPDATE_UI_PROCESS_SPECIFIED);

    // One main window, shown, with the start page up.
    const std::vector<MainWindow*> windows = mainWindows();
    ASSERT_EQ(windows.size(), 1u);
    wxWeakRef<wxFrame> window(windows.front());
    EXPECT_TRUE(window->IsShown());
    EXPECT_EQ(window->GetTitle(), "Quenfor");
    EXPECT_EQ(window->GetSize(), wxSize(MainWindow::kWidth, MainWindow::kHeight));

    guitest::pumpFor(100);
    EXPECT_TRUE(recorder.boxes.empty());
    window->Close(true);
    EXPECT_TRUE(guitest::pumpUntil([&] { return !window; }));
}

int main(int argc, char** argv)
{
    return guitest::runGuiTests(argc, argv, new QuenforApplication, false);
}
