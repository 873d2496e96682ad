/*
 * Lays out the training page and keeps it in step with the session controller. The constructor
 * builds the set-up panel, the running-session labels and the three buttons, then installs
 * callbacks on the controller that update the score, target note, verdict and final result. The
 * page state is two fields, sessionActive and sessionComplete; updateUi maps them, together with
 * the controller's paused flag and settings, onto which controls are shown and what Start reads.
 * Start either pauses or resumes a running session, or saves the chosen set-up and starts a new
 * one. A verdict disappears when a one-shot timer fires or when the next stats update arrives.
 */
#include "ui/TrainingPage.h"

#include "training/TrainingSessionController.h"
#include "ui/AudioPicksVisualizer.h"
#include "ui/Fonts.h"
#include "ui/NoteRangeSelector.h"
#include "ui/SmoothLabel.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/log.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cmath>

namespace ui {

namespace {

// Correct verdicts and the new-note flash share the green. Incorrect verdicts use the orange,
// which is also the feedback line's starting colour.
const wxColour kSuccessColour(50, 205, 50);
const wxColour kWarningColour(255, 165, 0);
// Final-result colours, chosen in onSessionComplete by score: 80 % and above, 50 % and above, and
// below 50 %.
const wxColour kResultGoodColour(0, 128, 0);
const wxColour kResultFairColour(200, 180, 0);
const wxColour kResultPoorColour(255, 0, 0);

// Both values are in milliseconds: how long a verdict stays up before the timer hides it, and how
// long the title and note labels flash after a new note.
constexpr int kFeedbackMs = 1500;
constexpr int kNewNoteFlashMs = 1500;

// "▶ Start": the first character is U+25B6.
wxString startLabel()
{
    // Built from explicit UTF-8 bytes, so the symbol does not depend on how the source file or the
    // narrow-string conversion is encoded; the constructor and updateUi both use this one label.
    return wxString::FromUTF8("\xE2\x96\xB6 Start");
}

// A stroke-only replay symbol in a 24 x 24 view box: two opposed arcs of one
// circle, each ending in a right-angled arrow head. Every stroke is written
// "#FFFFFF" so one replacement turns the whole icon black.
constexpr const char* kReplayIconSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none">)"
    R"(<path d="M4 12A8 8 0 0 1 17.66 6.34" stroke="#FFFFFF" stroke-width="2" stroke-linecap="round"/>)"
    R"(<path d="M13.66 6.34H17.66V2.34" stroke="#FFFFFF" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)"
    R"(<path d="M20 12A8 8 0 0 1 6.34 17.66" stroke="#FFFFFF" stroke-width="2" stroke-linecap="round"/>)"
    R"(<path d="M10.34 17.66H6.34V21.66" stroke="#FFFFFF" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)"
    R"(</svg>)";

// The replay button: 30 x 30 pixels around a 20 x 20 image. GTK's default
// button padding would leave only about 10 pixels across and clip the image
// on both sides, so under GTK the button gets the padding of the theme's
// compact icon buttons. (The toolkit replaces this style should the button
// ever get colours or a font of its own; nothing sets them.)
class ReplayButton : public wxBitmapButton {
public:
    ReplayButton(wxWindow* parent, const wxBitmapBundle& image)
        : wxBitmapButton(parent, wxID_ANY, image, wxDefaultPosition, wxSize(30, 30))
    {
#ifdef __WXGTK3__
        // Setting min-width and min-height to 0 drops the theme's minimum button size, so the 30 x
        // 30 request can hold.
        GTKApplyCssStyle("*{padding:4px;min-width:0;min-height:0;}");
#endif
    }
};

// Every caller puts the text in a vertical sizer with wxEXPAND, so the centring style centres the
// words across the whole column. The text starts hidden because updateUi decides when it appears.
wxStaticText* makeCentredText(wxWindow* parent, double pointSize, bool bold)
{
    auto* text = new wxStaticText(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                  wxALIGN_CENTRE_HORIZONTAL);
    text->SetFont(makeFont(pointSize, bold));
    text->Hide();
    return text;
}

} // namespace

// Every control is created before the sizers and callbacks, and updateUi runs last, because
// updateUi and updateControls dereference all the control pointers.
TrainingPage::TrainingPage(wxWindow* parent, TrainingSessionController& sessionController,
                           AppSettings& settings)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      controller(&sessionController),
      appSettings(&settings),
      feedbackTimer(this)
{
    titleLabel = new SmoothLabel(this, wxString(), makeFont(17, false));
    setupPanel = createSetupPanel();

    promptText = makeCentredText(this, 12, false);
    noteLabel = new SmoothLabel(this, wxString(), makeFont(40, true));
    noteLabel->Hide();
    statsText = makeCentredText(this, 12, false);
    resultText = makeCentredText(this, 14, true);
    feedbackText = makeCentredText(this, 13, true);
    // showFeedback sets the colour again for each verdict; this only covers the text before the
    // first one.
    feedbackText->SetForegroundColour(kWarningColour);

    // The visualizer is given the address of the controller's peak history and draws from it
    // directly.
    visualizer = new AudioPicksVisualizer(this, &controller->peakHistory);

    backButton = new wxButton(this, wxID_ANY, "Back to Menu", wxDefaultPosition, wxSize(140, 30));
    backButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // The page never switches pages itself; with no owner callback set, Back does nothing.
        if (onBack)
            onBack();
    });

    startButton = new wxButton(this, wxID_ANY, startLabel(), wxDefaultPosition, wxSize(140, 30));
    startButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onStartClicked(); });

    replayButton = new ReplayButton(this, makeReplayIcon(this));
    replayButton->SetToolTip("Replay the reference note");
    replayButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onReplayClicked(); });
    // Hidden until updateUi shows it for a running session that plays a reference note.
    replayButton->Hide();

    // Bound by the timer's id, so only feedbackTimer's ticks reach onFeedbackTimer.
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { onFeedbackTimer(); }, feedbackTimer.GetId());

    auto* topRow = new wxBoxSizer(wxHORIZONTAL);
    topRow->Add(backButton, 0, wxALL, 10);
    topRow->AddStretchSpacer(1);
    topRow->Add(visualizer, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 0)->SetMinSize(wxSize(50, 50));

    auto* centre = new wxBoxSizer(wxVERTICAL);
    centre->Add(titleLabel, 0, wxEXPAND, 0);
    centre->Add(setupPanel, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, 16);
    centre->Add(promptText, 0, wxEXPAND | wxTOP, 8);
    centre->Add(noteLabel, 0, wxEXPAND | wxTOP, 4);
    centre->Add(statsText, 0, wxEXPAND | wxTOP, 4);
    centre->Add(feedbackText, 0, wxEXPAND | wxTOP, 4);
    centre->Add(resultText, 0, wxEXPAND | wxTOP, 4);

    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    buttonRow->Add(replayButton, 0, wxALIGN_CENTER_VERTICAL, 0);
    buttonRow->AddSpacer(10);
    buttonRow->Add(startButton, 0, wxALIGN_CENTER_VERTICAL, 0);

    auto* page = new wxBoxSizer(wxVERTICAL);
    page->Add(topRow, 0, wxEXPAND, 0);
    // The two stretch spacers have equal weight, so the centre column sits midway between the top
    // row and the button row.
    page->AddStretchSpacer(1);
    page->Add(centre, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT, 40);
    page->AddStretchSpacer(1);
    page->Add(buttonRow, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 35);
    SetSizer(page);

    // Each assignment replaces any callback the controller already held, so only the most recently
    // built page hears the session. The flash targets are registered before onNewNote can fire.
    controller->onStatsChanged = [this] { onStatsChanged(); };
    labelFlash.addTarget(titleLabel);
    labelFlash.addTarget(noteLabel);
    controller->onNewNote = [this] { onNewNote(); };
    controller->onSessionComplete = [this](std::int32_t correct, std::int32_t rounds) {
        onSessionComplete(correct, rounds);
    };
    controller->onIncorrect = [this](const std::string& played) { onIncorrect(played); };
    controller->onCorrect = [this] { onCorrect(); };

    // Puts the new controls into the set-up state, which also decides whether Start is enabled.
    updateUi();
}

TrainingPage::~TrainingPage() = default;

wxPanel* TrainingPage::createSetupPanel()
{
    // The saved settings only seed the controls; readSetup later reads the controls, not these
    // settings.
    const TrainingSettings& saved = appSettings->training;
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);

    auto* modeHeading = new wxStaticText(panel, wxID_ANY, "Training mode");
    modeHeading->SetFont(makeFont(11, true));

    // wxRB_GROUP starts a group that earRadio joins, so selecting one radio button clears the
    // other.
    fretboardRadio = new wxRadioButton(panel, wxID_ANY, "Fretboard memorization", wxDefaultPosition,
                                       wxDefaultSize, wxRB_GROUP);
    wxStaticText* fretboardHint =
        makeHint(panel, "The note name is shown, play it in the right position on the fretboard");

    playNoteCheck = new wxCheckBox(panel, wxID_ANY, "Also play the note");
    playNoteCheck->SetValue(saved.playReferenceNote);

    earRadio = new wxRadioButton(panel, wxID_ANY, "Ear training + fretboard");
    wxStaticText* earHint =
        makeHint(panel, "The note is only played, recognize it by ear and then play it on the fretboard");

    // Only the Ear mode selects the ear button; any other saved mode falls back to fretboard.
    if (saved.mode == TrainingMode::Ear)
        earRadio->SetValue(true);
    else
        fretboardRadio->SetValue(true);

    // Radio events fire only on selection. Either one re-evaluates the check box and Start.
    fretboardRadio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { updateControls(); });
    earRadio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { updateControls(); });

    auto* rangeHeading = new wxStaticText(panel, wxID_ANY, "Note range");
    rangeHeading->SetFont(makeFont(11, true));

    rangeSelector = new NoteRangeSelector(panel, saved.rangeStart, saved.rangeEnd);
    // A range change can make the range valid or invalid, which enables or disables Start.
    rangeSelector->onChanged = [this] { updateControls(); };

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(modeHeading, 0, wxBOTTOM, 6);
    sizer->Add(fretboardRadio, 0, 0, 0);
    // The hints and the check box are indented so they sit beneath their radio button's label.
    sizer->Add(fretboardHint, 0, wxLEFT, 22);
    sizer->AddSpacer(4);
    sizer->Add(playNoteCheck, 0, wxLEFT, 22);
    sizer->AddSpacer(8);
    sizer->Add(earRadio, 0, 0, 0);
    sizer->Add(earHint, 0, wxLEFT, 22);
    sizer->AddSpacer(16);
    sizer->Add(rangeHeading, 0, wxBOTTOM, 6);
    sizer->Add(rangeSelector, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    panel->SetSizer(sizer);
    return panel;
}

// Reflects unsaved edits because it reads only the controls. onStartClicked stores the result as
// the new saved set-up.
TrainingSettings TrainingPage::readSetup() const
{
    TrainingSettings setup;
    setup.mode = earRadio->GetValue() ? TrainingMode::Ear : TrainingMode::Fretboard;
    setup.playReferenceNote = playNoteCheck->GetValue();
    setup.rangeStart = rangeSelector->fromNote();
    setup.rangeEnd = rangeSelector->toNote();
    return setup;
}

void TrainingPage::updateControls()
{
    // In ear mode every note is played whatever the check box says.
    playNoteCheck->Enable(fretboardRadio->GetValue());
    // While a session runs, Start acts as Pause or Resume, so only the set-up state requires a
    // valid range.
    startButton->Enable(sessionActive != 0 || rangeSelector->isValid());
    Layout();
}

wxStaticText* TrainingPage::makeHint(wxWindow* parent, const wxString& text)
{
    auto* hint = new wxStaticText(parent, wxID_ANY, text);
    hint->SetFont(makeFont(9, false));
    hint->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    return hint;
}

// The loop replaces each "#FFFFFF" in turn. It resumes searching at at + 7, the length of
// "#000000", which is just past the colour it wrote, so replaced text is never searched again. The
// four strokes give four replacements.
std::string TrainingPage::replayIconSvg(bool darkBackground)
{
    std::string svg = kReplayIconSvg;
    if (!darkBackground) {
        const std::string white = "#FFFFFF";
        const std::string black = "#000000";
        for (std::size_t at = svg.find(white); at != std::string::npos; at = svg.find(white, at + black.size()))
            svg.replace(at, white.size(), black);
    }
    return svg;
}

wxBitmapBundle TrainingPage::makeReplayIcon(wxWindow* window)
{
    // The appearance is read once, when the icon is built.
    const std::string svg = replayIconSvg(wxSystemSettings::GetAppearance().IsUsingDarkBackground());
    wxSize dpi = window->GetDPI();
    // Some displays report no resolution; treat them as the 96 DPI baseline.
    if (dpi.x <= 0 || dpi.y <= 0)
        dpi = wxSize(96, 96);
    // Example: 144 DPI gives lround(20 * 144 / 96) = 30 pixels; 120 DPI gives 25 pixels.
    const wxSize size(static_cast<int>(std::lround(20.0 * dpi.x / 96.0)),
                      static_cast<int>(std::lround(20.0 * dpi.y / 96.0)));
    return wxBitmapBundle::FromSVG(svg.c_str(), size);
}

void TrainingPage::updateUi()
{
    // Paused only changes the button label, so a paused session keeps its prompt, note and stats
    // on screen.
    if (sessionActive != 0) {
        const bool earMode = controller->settings.mode == TrainingMode::Ear;
        startButton->SetLabel(controller->paused ? "Resume" : "Pause");
        promptText->SetLabel(earMode ? "Listen to the note, then play it on the fretboard"
                                     : "Play this note on the fretboard:");
        promptText->Show();
        // In ear mode the note name stays hidden, because the note has to be recognised by ear.
        noteLabel->Show(!earMode);
        statsText->Show();
        resultText->Hide();
        // The button appears whenever a reference note is played: always in ear mode, and in
        // fretboard mode only if the check box was ticked.
        replayButton->Show(earMode || controller->settings.playReferenceNote);
    } else {
        startButton->SetLabel(startLabel());
        // The running branch leaves the title alone; onStatsChanged writes the round number there.
        titleLabel->SetLabel(sessionComplete ? "Session Complete!" : "Set up your session");
        promptText->Hide();
        noteLabel->Hide();
        statsText->Hide();
        resultText->Show(sessionComplete);
        replayButton->Hide();
    }
    // The set-up panel shows whenever no session runs, including after completion next to the
    // result.
    setupPanel->Show(sessionActive == 0);
    // Runs after the visibility changes so that Start's enabled state matches the new state.
    updateControls();
    Layout();
    Refresh(true);
}

void TrainingPage::resetToSetup()
{
    // Clearing sessionComplete also hides the result text. The verdict is hidden explicitly
    // because updateUi never touches it.
    sessionActive = 0;
    sessionComplete = false;
    feedbackText->Hide();
    updateUi();
}

void TrainingPage::setDetectorActivity(bool)
{
    // The activity flag is not used; the call only forces a repaint.
    Refresh(true);
}

void TrainingPage::onStartClicked()
{
    if (sessionActive != 0) {
        if (controller->paused)
            controller->resume();
        else
            controller->pause();
    } else {
        // Returns without saving or starting anything when the range is invalid.
        if (!rangeSelector->isValid())
            return;
        const TrainingSettings setup = readSetup();
        // Saved before the session starts, so the next construction of the page loads this same
        // set-up.
        appSettings->training = setup;
        {
            // A settings file that cannot be written must neither stop the
            // session nor pop up the toolkit's log box in the middle of it.
            wxLogNull quiet;
            appSettings->save();
        }
        // Starts the controller before the flags are set and updateUi runs, because updateUi reads
        // the controller's paused flag and settings.
        controller->start(setup);
        sessionActive = 1;
        sessionComplete = false;
    }
    updateUi();
}

void TrainingPage::onReplayClicked()
{
    controller->replayReferenceNote();
}

void TrainingPage::onFeedbackTimer()
{
    feedbackText->Hide();
    // Layout closes the gap the hidden verdict leaves.
    Layout();
}

void TrainingPage::onStatsChanged()
{
    // A stats update hides any verdict early. The title names the next round: after 3 of 10 rounds
    // it reads "Round 4 of 10".
    feedbackText->Hide();
    statsText->SetLabel(wxString::Format("Correct: %d / %d  |  Streak: %d", controller->correctCount,
                                         controller->roundsCompleted, controller->streak));
    titleLabel->SetLabel(wxString::Format("Round %d of %d", controller->roundsCompleted + 1,
                                          controller->detectionConfig.notesPerSession));
    Layout();
}

void TrainingPage::onNewNote()
{
    noteLabel->SetLabel(wxString::FromUTF8(controller->currentNoteName));
    // Layout runs before the flash starts, so the label already has its new size.
    Layout();
    labelFlash.start(kSuccessColour, kNewNoteFlashMs);
}

void TrainingPage::showFeedback(const wxString& text, const wxColour& colour)
{
    feedbackText->SetForegroundColour(colour);
    feedbackText->SetLabel(text);
    feedbackText->Show();
    Layout();
    // StartOnce stops a timer that is still running and restarts it, so each new verdict stays up
    // for the full 1.5 s.
    feedbackTimer.StartOnce(kFeedbackMs);
}

void TrainingPage::onIncorrect(const std::string& playedNote)
{
    showFeedback(wxString::Format("Incorrect, you played %s", wxString::FromUTF8(playedNote)), kWarningColour);
}

void TrainingPage::onCorrect()
{
    showFeedback("Correct!", kSuccessColour);
}

void TrainingPage::onSessionComplete(std::int32_t correct, std::int32_t rounds)
{
    sessionComplete = true;
    sessionActive = 0;
    float percent = 0.0f;
    // With zero rounds the percentage stays 0 instead of dividing by zero. Example: 7 of 10 gives
    // 70.0 %, shown in the fair colour; 8 of 10 gives 80.0 %, shown in the good colour.
    if (rounds > 0)
        percent = static_cast<float>(correct) * 100.0f / static_cast<float>(rounds);
    const wxColour colour = percent >= 80.0f   ? kResultGoodColour
                            : percent >= 50.0f ? kResultFairColour
                                               : kResultPoorColour;
    resultText->SetLabel(wxString::Format("Correct: %d / %d (%.1f%%)", correct, rounds, percent));
    resultText->SetForegroundColour(colour);
    feedbackText->Hide();
    updateUi();
}

} // namespace ui
