/*
 * Supplies the shared fixture for training page tests. TrainingPageView looks up the page's
 * widgets by child index. TrainingPageTest points XDG_CONFIG_HOME at a fresh temporary folder so
 * saved settings never touch the user's own, and builds a controller, frame and page on demand.
 * Tests change config and settings first and then call makePage, because both are read when the
 * page is built.
 */
#pragma once

#include "UiTestHelpers.h"

#include "core/AppSettings.h"
#include "core/DetectionConfig.h"
#include "training/TrainingSessionController.h"
#include "ui/AudioPicksVisualizer.h"
#include "ui/NoteRangeSelector.h"
#include "ui/SmoothLabel.h"
#include "ui/TrainingPage.h"

#include <gtest/gtest.h>

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <memory>
#include <mutex>
#include <optional>

// The training page's widgets, found in the order the page creates them.
struct TrainingPageView {
    // Set-up panel and range selector children are counted within their own parent; the from and
    // to choices are the range selector's third and fourth children.
    explicit TrainingPageView(ui::TrainingPage* page)
        : title(uitest::childAt<ui::SmoothLabel>(page, 0)),
          setupPanel(uitest::childAt<wxPanel>(page, 1)),
          prompt(uitest::childAt<wxStaticText>(page, 2)),
          note(uitest::childAt<ui::SmoothLabel>(page, 3)),
          stats(uitest::childAt<wxStaticText>(page, 4)),
          result(uitest::childAt<wxStaticText>(page, 5)),
          feedback(uitest::childAt<wxStaticText>(page, 6)),
          visualizer(uitest::childAt<AudioPicksVisualizer>(page, 7)),
          back(uitest::childAt<wxButton>(page, 8)),
          start(uitest::childAt<wxButton>(page, 9)),
          replay(uitest::childAt<wxBitmapButton>(page, 10)),
          fretboardRadio(uitest::childAt<wxRadioButton>(setupPanel, 1)),
          fretboardHint(uitest::childAt<wxStaticText>(setupPanel, 2)),
          playNote(uitest::childAt<wxCheckBox>(setupPanel, 3)),
          earRadio(uitest::childAt<wxRadioButton>(setupPanel, 4)),
          earHint(uitest::childAt<wxStaticText>(setupPanel, 5)),
          range(uitest::childAt<ui::NoteRangeSelector>(setupPanel, 7)),
          rangeFrom(uitest::childAt<wxChoice>(range, 2)),
          rangeTo(uitest::childAt<wxChoice>(range, 3))
    {
    }

    ui::SmoothLabel* title;
    wxPanel* setupPanel;
    wxStaticText* prompt;
    ui::SmoothLabel* note;
    wxStaticText* stats;
    wxStaticText* result;
    wxStaticText* feedback;
    AudioPicksVisualizer* visualizer;
    wxButton* back;
    wxButton* start;
    wxBitmapButton* replay;
    wxRadioButton* fretboardRadio;
    wxStaticText* fretboardHint;
    wxCheckBox* playNote;
    wxRadioButton* earRadio;
    wxStaticText* earHint;
    ui::NoteRangeSelector* range;
    wxChoice* rangeFrom;
    wxChoice* rangeTo;
};

// A training page on a real controller (without a SoundFont) in a frame of
// the main window's size. Settings go to a temporary XDG_CONFIG_HOME.
class TrainingPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hadConfigHome = wxGetEnv("XDG_CONFIG_HOME", &previousConfigHome);
        // CreateTempFileName makes a unique file; removing it and making a folder of the same name
        // yields a unique empty directory.
        configHome = wxFileName::CreateTempFileName("quenfor-ui-training-");
        wxRemoveFile(configHome);
        ASSERT_TRUE(wxFileName::Mkdir(configHome, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
        wxSetEnv("XDG_CONFIG_HOME", configHome);
    }

    void TearDown() override
    {
        // The frame, which is the page's parent, is destroyed before the controller the page
        // refers to, and the environment is restored last.
        frame.reset();
        controller.reset();
        wxFileName::Rmdir(configHome, wxPATH_RMDIR_RECURSIVE);
        if (hadConfigHome)
            wxSetEnv("XDG_CONFIG_HOME", previousConfigHome);
        else
            wxUnsetEnv("XDG_CONFIG_HOME");
    }

    // Builds the page from `settings` as they stand now and shows it.
    ui::TrainingPage* makePage(float sampleRate = 44100.0f)
    {
        // Each call builds a new controller and frame in place of any earlier ones.
        controller = std::make_unique<TrainingSessionController>(&synth, &synthMutex, sampleRate, config);
        frame.emplace();
        page = new ui::TrainingPage(frame->get(), *controller, settings);
        frame->showAndSettle();
        // The view is taken only after showAndSettle, once the page's children exist and are laid
        // out.
        view.emplace(page);
        return page;
    }

    // Start pressed with whatever the set-up panel shows.
    void pressStart() { guitest::click(*view->start); }

    // The controller receives the address of this pointer and the mutex, so a derived fixture can
    // set synth later to supply a SoundFont.
    SoundFontSynth* synth = nullptr; // no SoundFont: reference notes are silent
    std::mutex synthMutex;
    DetectionConfig config;
    AppSettings settings;
    std::unique_ptr<TrainingSessionController> controller;
    std::optional<uitest::TestFrame> frame;
    ui::TrainingPage* page = nullptr;
    std::optional<TrainingPageView> view;

private:
    wxString configHome;
    wxString previousConfigHome;
    bool hadConfigHome = false;
};
