// The last place the SoundFont is looked for: the source tree the program was
// built from. This executable compiles the main component as if its source
// file stood in a tree of the test's own (QUENFOR_RELOCATED_SOURCE_TREE), so
// the test can put a SoundFont there, or one folder off, and see which loads.
#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path kTree = QUENFOR_RELOCATED_SOURCE_TREE;

// The component built in a frame of its own, with the working folder and the
// executable's folder holding no SoundFont.
struct Started {
    Started()
    {
        frame = new wxFrame(nullptr, wxID_ANY, "SoundFont places");
        component = new MainComponent(frame);
    }
    ~Started()
    {
        frame->Destroy();
        guitest::pumpFor(20);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    std::string soundFontMessage() const
    {
        for (const std::string& message : component->pendingMessages)
            if (message.find("SoundFont") != std::string::npos)
                return message;
        return "";
    }

    wxFrame* frame;
    MainComponent* component;
};

class SoundFontPlaces : public ::testing::Test {
protected:
    SoundFontPlaces() : surroundings(noSoundFont()) {}
    ~SoundFontPlaces() override { fs::remove_all(kTree); }

    static ProgramSurroundings::Options noSoundFont()
    {
        ProgramSurroundings::Options options;
        options.soundFont = ProgramSurroundings::Options::SoundFont::None;
        return options;
    }

    // A good SoundFont in `folder`/Resources, and nowhere else in the tree.
    static void placeSoundFontIn(const fs::path& folder)
    {
        fs::remove_all(kTree);
        fs::create_directories(folder / "Resources");
        fs::create_symlink("/usr/share/sounds/sf2/TimGM6mb.sf2", folder / "Resources" / MainComponent::kSoundFontFileName);
    }

    ProgramSurroundings surroundings;
    BoxRecorder recorder;
};

TEST_F(SoundFontPlaces, TheSourceTreeTwoLevelsAboveTheMainComponentsSourceIsTheThirdPlace)
{
    ASSERT_FALSE(fs::exists(kTree.parent_path() / "Resources"));
    placeSoundFontIn(kTree);
    Started started;
    EXPECT_NE(started.component->soundFont, nullptr);
    EXPECT_EQ(started.soundFontMessage(), "");
}

TEST_F(SoundFontPlaces, OneFolderBelowTheSourceTreeIsNotLookedAt)
{
    placeSoundFontIn(kTree / "Source");
    Started started;
    EXPECT_EQ(started.component->soundFont, nullptr);
    EXPECT_NE(started.soundFontMessage().find("was not found next to the application"), std::string::npos)
        << started.soundFontMessage();
}

} // namespace
