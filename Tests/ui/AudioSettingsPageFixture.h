#pragma once

// The audio settings page on the real audio engine, with ALSA devices of a
// test-only configuration (no sound card needed) in a temporary
// XDG_CONFIG_HOME, which also receives the settings.ini the page saves.

#include "GuiTestSupport.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/stattext.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioEngine.h"
#include "core/AppSettings.h"
#include "ui/AudioSettingsPage.h"

namespace audiopage {

inline const char* const kAlsa = "ALSA";

// Unclocked ALSA devices without a sound card, over the null PCM: one both
// ways, one output-only, one input-only ("asym" leaves out a direction), so
// the input list's places differ from the devices'. No "multi" here:
// probing its rates over null allocates gigabytes.
inline const char* const kAlsaDevices = R"(
pcm.quenfor_duplex { type asym playback.pcm "null" capture.pcm "null" }
pcm.quenfor_speaker { type asym playback.pcm "null" }
pcm.quenfor_mic { type asym capture.pcm "null" }
)";

// A temporary XDG_CONFIG_HOME holding the given ALSA devices; settings.ini
// lands in its Quenfor folder. Set before the engine starts PortAudio, as is
// the JACK server PortAudio looks for.
class TestConfigHome {
public:
    TestConfigHome(const char* asoundrc, const char* jackServer)
    {
        char pattern[] = "/tmp/quenfor-audio-page-XXXXXX";
        folder = mkdtemp(pattern);
        wxMkdir(folder + "/alsa");
        setAlsaDevices(asoundrc);
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        setenv("JACK_DEFAULT_SERVER", jackServer, 1);
    }
    ~TestConfigHome() { wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE); }
    TestConfigHome(const TestConfigHome&) = delete;
    TestConfigHome& operator=(const TestConfigHome&) = delete;

    // Devices plugged in or out: PortAudio sees the change when it starts
    // again, as Apply makes it do.
    void setAlsaDevices(const char* asoundrc) const { std::ofstream(folder + "/alsa/asoundrc") << asoundrc; }

    std::string settingsText() const
    {
        std::ifstream file(folder + "/Quenfor/settings.ini");
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    bool settingsExist() const { return wxFileExists(folder + "/Quenfor/settings.ini"); }

    std::string folder;
};

inline std::vector<std::string> entries(const wxChoice& choice)
{
    std::vector<std::string> texts;
    for (unsigned i = 0; i < choice.GetCount(); ++i)
        texts.push_back(choice.GetString(i).utf8_string());
    return texts;
}

inline std::string selection(const wxChoice& choice)
{
    return choice.GetSelection() == wxNOT_FOUND ? "<nothing>" : choice.GetStringSelection().utf8_string();
}

class AudioSettingsPageFixture : public ::testing::Test {
protected:
    AudioSettingsPageFixture(const char* asoundrc, const char* jackServer) : configHome(asoundrc, jackServer) {}

    void SetUp() override
    {
        engine = std::make_unique<AudioEngine>();
        ASSERT_TRUE(engine->initialized) << engine->lastError;
        page = new ui::AudioSettingsPage(frame.get(), *engine, settings);
        frame.showAndSettle();

        // Controls in creation order: Back, then label and list per row, ...
        back = uitest::childAt<wxButton>(page, 0);
        driver = uitest::childAt<wxChoice>(page, 2);
        input = uitest::childAt<wxChoice>(page, 4);
        output = uitest::childAt<wxChoice>(page, 6);
        rate = uitest::childAt<wxChoice>(page, 8);
        asio = uitest::childAt<wxButton>(page, 9);
        apply = uitest::childAt<wxButton>(page, 10);
        status = uitest::childAt<wxStaticText>(page, 11);
    }

    void TearDown() override
    {
        if (engine)
            engine->closeStream();
    }

    int deviceIndex(const std::string& hostApi, const std::string& name) const
    {
        for (const HostApiInfo& api : engine->hostApis())
            if (api.name == hostApi)
                for (const DeviceInfo& device : api.devices)
                    if (device.name == name)
                        return device.index;
        ADD_FAILURE() << "no device " << name << " in " << hostApi;
        return -1;
    }

    wxString statusLine() const { return uitest::shownText(*status); }

    // The user picks an entry by its text.
    void pick(wxChoice* choice, const std::string& text)
    {
        const int index = choice->FindString(wxString::FromUTF8(text), true);
        ASSERT_NE(index, wxNOT_FOUND) << text;
        uitest::selectChoice(*choice, index);
    }

    TestConfigHome configHome; // before the engine: PortAudio reads ALSA's configuration once
    std::unique_ptr<AudioEngine> engine;
    AppSettings settings;
    uitest::TestFrame frame;
    ui::AudioSettingsPage* page = nullptr;
    wxButton* back = nullptr;
    wxChoice* driver = nullptr;
    wxChoice* input = nullptr;
    wxChoice* output = nullptr;
    wxChoice* rate = nullptr;
    wxButton* asio = nullptr;
    wxButton* apply = nullptr;
    wxStaticText* status = nullptr;
};

} // namespace audiopage
