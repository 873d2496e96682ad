#pragma once

#include "core/AppSettings.h"
#include "ui/LabelFlash.h"

#include <wx/bmpbndl.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <cstdint>
#include <functional>
#include <string>

class AudioPicksVisualizer;
class TrainingSessionController;
class wxBitmapButton;
class wxButton;
class wxCheckBox;
class wxRadioButton;
class wxStaticText;

namespace ui {

class NoteRangeSelector;
class SmoothLabel;

// The page on which the user sets up a session, starts, pauses and resumes
// it, hears the reference note again, and sees the target note, the score,
// the verdicts and the final result. It never switches pages itself: Back
// calls onBack, and the owner calls resetToSetup before showing the page.
//
// States: set-up (no session), running, paused, complete (the last session
// ran to its end; the set-up panel is shown again with the result).
class TrainingPage : public wxPanel {
public:
    TrainingPage(wxWindow* parent, TrainingSessionController& controller, AppSettings& settings);
    ~TrainingPage() override;

    // Back to the set-up state without a verdict; the owner calls it every
    // time it shows the page.
    void resetToSetup();

    // The detector's status changed: repaint the page.
    void setDetectorActivity(bool active);

    // Applies the page state to what is shown.
    void updateUi();

    // The set-up as the controls show it now.
    TrainingSettings readSetup() const;

    // A grey 9 pt hint line.
    static wxStaticText* makeHint(wxWindow* parent, const wxString& text);

    // The replay button's image; black strokes on a light appearance, white
    // on a dark one, 20 x 20 at 96 DPI scaled with `window`'s DPI.
    static wxBitmapBundle makeReplayIcon(wxWindow* window);
    // The icon's SVG text: white strokes for a dark background, else black.
    static std::string replayIconSvg(bool darkBackground);

    std::function<void()> onBack;

private:
    wxPanel* createSetupPanel();
    void updateControls();

    void onStartClicked();
    void onReplayClicked();
    void onFeedbackTimer();

    // Controller callbacks.
    void onStatsChanged();
    void onNewNote();
    void onIncorrect(const std::string& playedNote);
    void onCorrect();
    void onSessionComplete(std::int32_t correct, std::int32_t rounds);

    void showFeedback(const wxString& text, const wxColour& colour);

    SmoothLabel* titleLabel = nullptr;
    wxStaticText* statsText = nullptr;
    wxStaticText* resultText = nullptr;
    wxStaticText* feedbackText = nullptr;
    AudioPicksVisualizer* visualizer = nullptr;
    wxPanel* setupPanel = nullptr;
    wxRadioButton* fretboardRadio = nullptr;
    wxRadioButton* earRadio = nullptr;
    wxCheckBox* playNoteCheck = nullptr;
    NoteRangeSelector* rangeSelector = nullptr;
    wxStaticText* promptText = nullptr;
    SmoothLabel* noteLabel = nullptr;
    wxButton* backButton = nullptr;
    wxButton* startButton = nullptr;
    wxBitmapButton* replayButton = nullptr;
    TrainingSessionController* controller;
    AppSettings* appSettings;
    std::int32_t sessionActive = 0;
    bool sessionComplete = false;
    wxTimer feedbackTimer;
    LabelFlash labelFlash;
};

} // namespace ui
