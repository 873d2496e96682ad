// The main window at its smallest: every page, in each of its states, shows
// all its controls whole.
#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/radiobut.h>

#include <functional>
#include <string>
#include <vector>

#include "UiTestHelpers.h"
#include "training/TrainingSessionController.h"
#include "ui/AboutPage.h"
#include "ui/AudioSettingsPage.h"
#include "ui/StartPage.h"
#include "ui/TrainingPage.h"

namespace {

// Names a window in a problem report by its wxWidgets class name and its label, for example
// wxButton "Apply", so any window type can be described.
std::string describe(wxWindow& window)
{
    return wxString(window.GetClassInfo()->GetClassName()).utf8_string() + " \"" +
           window.GetLabel().utf8_string() + "\"";
}

// What keeps the user from seeing a shown control whole: a control outside
// its parent's area, smaller than it needs to be, or on top of a sibling.
void collectLayoutProblems(wxWindow& parent, std::vector<std::string>& problems)
{
    // The parent's client area starts at 0,0, the same frame that a child's GetRect uses; a child
    // at x 600 and 60 wide in a 640-wide parent ends at 660 and is reported.
    const wxRect area(parent.GetClientSize());
    std::vector<wxWindow*> shown;
    for (wxWindow* child : parent.GetChildren()) {
        // Hidden children and top-level windows take no room in this parent's layout, so they are
        // neither measured nor counted for overlaps.
        if (!child->IsShown() || child->IsTopLevel())
            continue;
        shown.push_back(child);
        const wxRect rect = child->GetRect();
        if (!area.Contains(rect))
            problems.push_back(describe(*child) + " reaches outside " + describe(parent));
        // Only leaf controls are held to their effective minimum size; a container is judged
        // through its own children in the recursion below.
        if (child->GetChildren().empty()) {
            const wxSize needed = child->GetEffectiveMinSize();
            if (rect.width < needed.x || rect.height < needed.y)
                problems.push_back(describe(*child) + " is cut");
        }
        // Depth first, so each nested panel's children are checked against that panel's own client
        // area.
        collectLayoutProblems(*child, problems);
    }
    // Overlaps are tested only between shown siblings, pair by pair; controls under different
    // parents are never compared.
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i]->GetRect().Intersects(shown[j]->GetRect()))
                problems.push_back(describe(*shown[i]) + " overlaps " + describe(*shown[j]));
}

// Puts one problem on each line; an empty result means the page passed, which is what the tests
// compare against.
std::string layoutProblems(wxWindow& page)
{
    std::vector<std::string> problems;
    collectLayoutProblems(page, problems);
    std::string text;
    for (const std::string& problem : problems)
        text += problem + "\n";
    return text;
}

// Walks every descendant of `parent` (not `parent` itself) in child order; dynamic_cast also picks
// up subclasses of T.
template <typename T>
void collect(wxWindow& parent, std::vector<T*>& found)
{
    for (wxWindow* child : parent.GetChildren()) {
        if (auto* typed = dynamic_cast<T*>(child))
            found.push_back(typed);
        collect(*child, found);
    }
}

template <typename T>
std::vector<T*> allOf(wxWindow& parent)
{
    std::vector<T*> found;
    collect(parent, found);
    return found;
}

// Returns the first radio button in depth-first order whose label matches exactly, or null when
// none does.
wxRadioButton* radioLabelled(wxWindow& parent, const wxString& label)
{
    for (wxRadioButton* radio : allOf<wxRadioButton>(parent))
        if (radio->GetLabel() == label)
            return radio;
    return nullptr;
}

// The Start button's label begins with a U+25B6 play sign, so the lookup text is built from UTF-8
// to match it.
const wxString kStart = wxString::FromUTF8("\u25B6 Start");

// One page in one state, brought about as the user (or the session) would.
struct PageState {
    const char* name;
    std::function<wxWindow*(MainComponent&)> show;
};

// The user picks the range's From note (the page keeps it between visits).
void pickFromNote(MainComponent& component, const char* note)
{
    // The first wxChoice found on the training page is taken as the From control; at(0) throws if
    // the page has none.
    wxChoice* from = allOf<wxChoice>(*component.trainingPage).at(0);
    uitest::selectChoice(*from, from->FindString(note));
}

// The training page with a running session that just judged a wrong note.
wxWindow* runningWithVerdict(MainComponent& component)
{
    component.showTrainingPage();
    pickFromNote(component, "E2");
    clickLabelled(*component.trainingPage, kStart);
    TrainingSessionController& controller = *component.controller;
    // The controller's state is set directly, so the page shows a wrong-note verdict without any
    // audio: streak cleared, a mistake in the round, stats redrawn, then F#2 judged incorrect.
    controller.streak = 0;
    controller.mistakeInRound = true;
    controller.onStatsChanged();
    controller.onIncorrect("F#2");
    return component.trainingPage;
}

const std::vector<PageState>& pageStates()
{
    // Built once, on the first call.
    static const std::vector<PageState> states = {
        {"start page", [](MainComponent& c) -> wxWindow* { return c.startPage; }},
        {"about page", [](MainComponent& c) -> wxWindow* {
             c.showAboutPage();
             return c.aboutPage;
         }},
        {"audio settings after Apply", [](MainComponent& c) -> wxWindow* {
             c.showAudioSettingsPage();
             clickLabelled(*c.audioSettingsPage, "Apply");
             return c.audioSettingsPage;
         }},
        {"training set-up with a reversed range", [](MainComponent& c) -> wxWindow* {
             c.showTrainingPage();
             pickFromNote(c, "F5");
             return c.trainingPage;
         }},
        {"training running with a verdict", runningWithVerdict},
        {"training paused in ear mode", [](MainComponent& c) -> wxWindow* {
             c.showTrainingPage();
             // The mode is chosen before runningWithVerdict presses Start, so the session that
             // starts is in ear-training mode.
             uitest::selectRadio(*radioLabelled(*c.trainingPage, "Ear training + fretboard"));
             runningWithVerdict(c);
             clickLabelled(*c.trainingPage, "Pause");
             return c.trainingPage;
         }},
        {"training complete with a reversed range", [](MainComponent& c) -> wxWindow* {
             runningWithVerdict(c);
             // The session is stopped and completed with 16 and 20; From is picked after that, so
             // the completed page also carries the reversed range.
             c.controller->stop();
             c.controller->onSessionComplete(16, 20);
             pickFromNote(c, "F5");
             return c.trainingPage;
         }},
    };
    return states;
}

// Brings every page into every state at the window's current size.
std::string problemsAtCurrentSize(OpenProgram& program)
{
    std::string problems;
    for (const PageState& state : pageStates()) {
        MainComponent& component = *program.component;
        // Every state begins from the start page, so the page shown by the previous entry does not
        // carry over.
        component.showStartPage();
        wxWindow* page = state.show(component);
        // Layout runs and the event loop is pumped so that sizers settle and pending size events
        // are handled before anything is measured.
        program.window->Layout();
        guitest::pumpFor(30);
        const std::string found = layoutProblems(*page);
        if (!found.empty())
            problems += std::string(state.name) + ":\n" + found;
    }
    return problems;
}

} // namespace

TEST(MainWindowSize, AtItsMinimumEveryPageShowsAllItsControlsWhole)
{
    ProgramSurroundings surroundings({});
    BoxRecorder recorder;
    OpenProgram program;
    const wxSize minimum(MainWindow::kMinClientWidth, MainWindow::kMinClientHeight);
    EXPECT_EQ(program.window->GetMinClientSize(), minimum);
    EXPECT_LE(minimum.x, MainWindow::kWidth);
    EXPECT_LE(minimum.y, MainWindow::kHeight);

    // The frame does not go below it.
    program.window->SetClientSize(400, 300);
    guitest::pumpFor(30);
    EXPECT_GE(program.window->GetClientSize().x, minimum.x);
    EXPECT_GE(program.window->GetClientSize().y, minimum.y);

    program.window->SetClientSize(minimum);
    guitest::pumpFor(30);
    // Measurements made at any other size would not test the minimum, so the test stops here if
    // the size differs.
    ASSERT_EQ(program.window->GetClientSize(), minimum);
    EXPECT_EQ(problemsAtCurrentSize(program), "");
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST(MainWindowSize, BelowTheMinimumTheAboutPageLosesControls)
{
    // The check above sees what users saw in a small window.
    ProgramSurroundings surroundings({});
    BoxRecorder recorder;
    OpenProgram program;
    // Clearing the minimum with wxDefaultSize lets the frame take 640 by 480, so this shows the
    // check does report a real loss.
    program.window->SetMinClientSize(wxDefaultSize);
    program.window->SetClientSize(640, 480);
    guitest::pumpFor(30);
    ASSERT_EQ(program.window->GetClientSize(), wxSize(640, 480));
    const std::string problems = problemsAtCurrentSize(program);
    EXPECT_NE(problems.find("about page:"), std::string::npos) << problems;
    // Third-Party Notices is the About-page control that the check is expected to report at this
    // size.
    EXPECT_NE(problems.find("Third-Party Notices"), std::string::npos) << problems;
}
