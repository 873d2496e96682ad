#include "core/AppSettings.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <wx/debug.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every test gets its own configuration folder, so settings.ini starts absent.
class AppSettingsTest : public testing::Test {
protected:
    TempFolder temp;
    ScopedEnv xdg{"XDG_CONFIG_HOME", (temp.path() / "config").string()};

    fs::path folder() const { return temp.path() / "config" / "Quenfor"; }
    fs::path file() const { return folder() / "settings.ini"; }

    AppSettings loadFrom(const std::string& text) const
    {
        writeFile(file(), text);
        AppSettings settings;
        settings.load();
        return settings;
    }

    std::vector<fs::path> folderEntries() const
    {
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(folder()))
            entries.push_back(entry.path().filename());
        return entries;
    }
};

AudioSettings someAudio()
{
    return {"ALSA", "USB Audio CODEC: hw:1,0", "HDA Intel PCH: ALC892 Analog (hw:0,0)", 48000.0};
}

// The toolkit recognises UTF-16 by its byte-order mark.
std::string utf16WithBom(const std::string& ascii)
{
    std::string bytes = "\xff\xfe";
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

void expectDefaultTraining(const TrainingSettings& t)
{
    EXPECT_EQ(t.mode, TrainingMode::Fretboard);
    EXPECT_TRUE(t.playReferenceNote);
    EXPECT_EQ(t.rangeStart, "E2");
    EXPECT_EQ(t.rangeEnd, "E5");
}

} // namespace

TEST(SettingsFilePath, FollowsXdgConfigHomeOrFallsBackToDotConfig)
{
    ScopedEnv home("HOME", std::string("/home/player"));
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", std::string("/tmp/cfg"));
        EXPECT_EQ(settingsFilePath(), "/tmp/cfg/Quenfor/settings.ini");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(settingsFilePath(), "/home/player/.config/Quenfor/settings.ini");
    }
    {
        // The XDG rules say a relative path is invalid and must be ignored.
        ScopedEnv xdg("XDG_CONFIG_HOME", std::string("relative/cfg"));
        EXPECT_EQ(settingsFilePath(), "/home/player/.config/Quenfor/settings.ini");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", std::string(""));
        EXPECT_EQ(settingsFilePath(), "/home/player/.config/Quenfor/settings.ini");
    }
}

TEST_F(AppSettingsTest, NoFileKeepsDefaultsAndCreatesNothing)
{
    AppSettings settings;
    settings.load();
    EXPECT_FALSE(settings.audio.has_value());
    expectDefaultTraining(settings.training);
    EXPECT_FALSE(fs::exists(temp.path() / "config"));
}

TEST_F(AppSettingsTest, AudioIsTakenOnlyWithHostApiAndOutputDevice)
{
    const AppSettings full = loadFrom("[Audio]\nHostApi=ALSA\nOutputDevice=Speakers\nSampleRate=48000\n");
    ASSERT_TRUE(full.audio.has_value());
    EXPECT_EQ(full.audio->hostApi, "ALSA");
    EXPECT_EQ(full.audio->inputDevice, "");
    EXPECT_EQ(full.audio->outputDevice, "Speakers");
    EXPECT_EQ(full.audio->sampleRate, 48000.0);

    EXPECT_FALSE(loadFrom("[Audio]\nHostApi=\nInputDevice=Mic\nOutputDevice=Speakers\n").audio);
    EXPECT_FALSE(loadFrom("[Audio]\nHostApi=ALSA\nInputDevice=Mic\n").audio);
}

TEST_F(AppSettingsTest, SampleRateReadsAsNumberOrZero)
{
    const struct { const char* stored; double rate; } cases[] = {
        {"48000", 48000.0}, {"44100", 44100.0}, {" 96000 ", 0.0}, {"22050.5", 22050.5},
        {"fast", 0.0}, {"", 0.0}, {"48000Hz", 0.0}, {"1e999", 0.0},
    };
    for (const auto& c : cases) {
        const AppSettings s = loadFrom(std::string("[Audio]\nHostApi=ALSA\nOutputDevice=Out\nSampleRate=")
                                       + c.stored + "\n");
        ASSERT_TRUE(s.audio.has_value()) << c.stored;
        EXPECT_EQ(s.audio->sampleRate, c.rate) << c.stored;
    }
}

TEST_F(AppSettingsTest, TrainingEntriesFallBackToDefaultsOneByOne)
{
    const struct {
        const char* training;
        TrainingMode mode;
        bool play;
        const char* start;
        const char* end;
    } cases[] = {
        {"Mode=ear", TrainingMode::Ear, true, "E2", "E5"},
        {"Mode=Ear", TrainingMode::Fretboard, true, "E2", "E5"},
        {"Mode=EAR", TrainingMode::Fretboard, true, "E2", "E5"},
        {"Mode=fretboard", TrainingMode::Fretboard, true, "E2", "E5"},
        {"PlayReferenceNote=0", TrainingMode::Fretboard, false, "E2", "E5"},
        {"PlayReferenceNote=1", TrainingMode::Fretboard, true, "E2", "E5"},
        {"PlayReferenceNote=2", TrainingMode::Fretboard, true, "E2", "E5"},
        {"PlayReferenceNote=yes", TrainingMode::Fretboard, true, "E2", "E5"},
        {"RangeStart=A2\nRangeEnd=C4", TrainingMode::Fretboard, true, "A2", "C4"},
        {"RangeStart=A3\nRangeEnd=A3", TrainingMode::Fretboard, true, "A3", "A3"},
        {"RangeStart=E2\nRangeEnd=E7", TrainingMode::Fretboard, true, "E2", "E7"},
        {"RangeStart=A2\nRangeEnd=E2", TrainingMode::Fretboard, true, "E2", "E5"},  // reversed
        {"RangeStart=A2\nRangeEnd=E8", TrainingMode::Fretboard, true, "E2", "E5"},  // outside
        {"RangeStart=D#2\nRangeEnd=A3", TrainingMode::Fretboard, true, "E2", "E5"}, // below E2
        {"RangeStart=A2\nRangeEnd=high", TrainingMode::Fretboard, true, "E2", "E5"},
        {"RangeStart=A2", TrainingMode::Fretboard, true, "E2", "E5"},               // end missing
        {"Mode=ear\nPlayReferenceNote=0\nRangeStart=G3\nRangeEnd=G4", TrainingMode::Ear, false, "G3", "G4"},
    };
    for (const auto& c : cases) {
        const AppSettings s = loadFrom(std::string("[Training]\n") + c.training + "\n");
        EXPECT_EQ(s.training.mode, c.mode) << c.training;
        EXPECT_EQ(s.training.playReferenceNote, c.play) << c.training;
        EXPECT_EQ(s.training.rangeStart, c.start) << c.training;
        EXPECT_EQ(s.training.rangeEnd, c.end) << c.training;
        EXPECT_FALSE(s.audio.has_value()) << c.training;
    }
}

TEST_F(AppSettingsTest, SaveAndLoadRoundTripEveryField)
{
    // Device names as drivers report them: non-ASCII, INI-special characters,
    // spaces at the ends and quotes must all come back unchanged.
    const std::vector<AudioSettings> devices = {
        someAudio(),
        {"Windows WASAPI", "", "Lautsprecher (Realtek\xC2\xAE Audio)", 44100.0},
        {"MME", "\xE3\x83\x9E\xE3\x82\xA4\xE3\x82\xAF (USB)", "  out = [1]; # \"x\" \\ ", 96000.0},
    };
    for (const auto& audio : devices) {
        AppSettings saved;
        saved.audio = audio;
        saved.training.mode = TrainingMode::Ear;
        saved.training.playReferenceNote = false;
        saved.training.rangeStart = "A2";
        saved.training.rangeEnd = "D#6";
        ASSERT_TRUE(saved.save()) << audio.outputDevice;

        AppSettings loaded;
        loaded.load();
        ASSERT_TRUE(loaded.audio.has_value()) << audio.outputDevice;
        EXPECT_EQ(loaded.audio->hostApi, audio.hostApi);
        EXPECT_EQ(loaded.audio->inputDevice, audio.inputDevice);
        EXPECT_EQ(loaded.audio->outputDevice, audio.outputDevice);
        EXPECT_EQ(loaded.audio->sampleRate, audio.sampleRate);
        EXPECT_EQ(loaded.training.mode, TrainingMode::Ear);
        EXPECT_FALSE(loaded.training.playReferenceNote);
        EXPECT_EQ(loaded.training.rangeStart, "A2");
        EXPECT_EQ(loaded.training.rangeEnd, "D#6");
    }
}

TEST_F(AppSettingsTest, SampleRatesAreWrittenInPlainLocaleIndependentForm)
{
    const struct { double rate; const char* written; } cases[] = {
        {8000, "8000"}, {11025, "11025"}, {22050, "22050"}, {44100, "44100"}, {48000, "48000"},
        {88200, "88200"}, {96000, "96000"}, {176400, "176400"}, {192000, "192000"},
        {352800, "352800"}, {384000, "384000"}, {0, "0"},
    };
    for (const auto& c : cases) {
        AppSettings saved;
        saved.audio = someAudio();
        saved.audio->sampleRate = c.rate;
        ASSERT_TRUE(saved.save());
        EXPECT_NE(readFile(file()).find(std::string("SampleRate=") + c.written + "\n"), std::string::npos)
            << c.rate;
        AppSettings loaded;
        loaded.load();
        ASSERT_TRUE(loaded.audio.has_value());
        EXPECT_EQ(loaded.audio->sampleRate, c.rate);
    }
}

TEST_F(AppSettingsTest, FirstSaveCreatesTheFolderAndWritesTrainingAlways)
{
    AppSettings settings;
    ASSERT_TRUE(settings.save());
    const std::string text = readFile(file());
    EXPECT_EQ(text.find("[Audio]"), std::string::npos);
    EXPECT_NE(text.find("[Training]"), std::string::npos);
    EXPECT_NE(text.find("Mode=fretboard\n"), std::string::npos);
    EXPECT_NE(text.find("PlayReferenceNote=1\n"), std::string::npos);
    EXPECT_NE(text.find("RangeStart=E2\n"), std::string::npos);
    EXPECT_NE(text.find("RangeEnd=E5\n"), std::string::npos);

    settings.audio = someAudio();
    ASSERT_TRUE(settings.save());
    EXPECT_NE(readFile(file()).find("[Audio]"), std::string::npos);
    // Only the settings file itself: no temporary file is left beside it.
    EXPECT_EQ(folderEntries(), std::vector<fs::path>{"settings.ini"});
}

TEST_F(AppSettingsTest, SaveKeepsEntriesItDoesNotWrite)
{
    writeFile(file(), "# my notes\n[Audio]\nHostApi=JACK\nOutputDevice=system\nSampleRate=96000\n"
                      "[Extra]\nColour=blue\n[Training]\nMode=ear\nFuture=1\n");
    AppSettings settings; // audio empty: the saved devices must survive
    settings.training.rangeEnd = "A4";
    ASSERT_TRUE(settings.save());

    const std::string text = readFile(file());
    for (const char* kept : {"# my notes", "HostApi=JACK", "OutputDevice=system", "SampleRate=96000",
                             "[Extra]", "Colour=blue", "Future=1", "Mode=fretboard", "RangeEnd=A4"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept;

    AppSettings next;
    next.load();
    ASSERT_TRUE(next.audio.has_value());
    EXPECT_EQ(next.audio->hostApi, "JACK");
    EXPECT_EQ(next.audio->sampleRate, 96000.0);
    EXPECT_EQ(next.training.rangeEnd, "A4");
}

TEST_F(AppSettingsTest, SaveFailsWithoutWritingWhenTheFolderCannotBeMade)
{
    // The configuration folder's place is taken by a regular file.
    writeFile(temp.path() / "config", "not a folder");
    AppSettings settings;
    EXPECT_FALSE(settings.save());
    EXPECT_EQ(readFile(temp.path() / "config"), "not a folder");
}

TEST_F(AppSettingsTest, FailedWriteKeepsThePreviousFileWhole)
{
    const std::string previous = "[Training]\nMode=ear\nRangeStart=A2\nRangeEnd=A3\n";
    writeFile(file(), previous);

    // Let no file grow beyond 64 bytes (this holds for root too), so writing
    // the new text fails part-way.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    AppSettings settings;
    settings.audio = someAudio();
    settings.audio->outputDevice = std::string(200, 'x');
    const bool saved = settings.save();

    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(readFile(file()), previous);
    EXPECT_EQ(folderEntries(), std::vector<fs::path>{"settings.ini"});
}

TEST_F(AppSettingsTest, ReadOnlyFolderFailsAndKeepsThePreviousFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    const std::string previous = "[Training]\nMode=ear\n";
    writeFile(file(), previous);
    fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec);

    AppSettings settings;
    EXPECT_FALSE(settings.save());
    fs::permissions(folder(), fs::perms::owner_all);
    EXPECT_EQ(readFile(file()), previous);
}

TEST_F(AppSettingsTest, UnreadableFileIsNotReplaced)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const std::string previous = "[Audio]\nHostApi=JACK\nOutputDevice=system\n";
    writeFile(file(), previous);
    fs::permissions(file(), fs::perms::owner_write);

    AppSettings settings;
    EXPECT_FALSE(settings.save());
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readFile(file()), previous);
}

TEST_F(AppSettingsTest, BadFilesNeverStopLoadingAndAreNeverRewritten)
{
    const std::string validTraining = "[Training]\nMode=ear\nRangeStart=A2\nRangeEnd=A3\n";
    const std::string garbage = binaryGarbage(4096);
    const struct { const char* what; std::string text; bool trainingSurvives; } cases[] = {
        {"binary garbage", garbage, false},
        {"binary garbage before valid entries", garbage + "\n" + validTraining, true},
        {"invalid UTF-8", "[Audio]\nHostApi=\xff\xfe\xc3\nOutputDevice=\x80x\n" + validTraining, true},
        {"10 MB line", "[Training]\nNoise=" + std::string(10 * 1024 * 1024, 'n') + "\nMode=ear\n"
                           "RangeStart=A2\nRangeEnd=A3\n", true},
        {"1 MB value of a used key", "[Training]\nMode=ear\nRangeStart=A2\nRangeEnd=A3\n[Audio]\n"
                                          "HostApi=" + std::string(1024 * 1024, 'h') + "\n", true},
        {"missing group header", "Mode=ear\nRangeStart=A2\nRangeEnd=A3\n", false},
        {"unterminated group", "[Training\nMode=ear\n", false},
        {"NUL bytes", std::string("[Training]\nMode=e\0ar\n", 22), false},
        {"UTF-16 with byte-order mark", utf16WithBom(validTraining), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AppSettings s = loadFrom(c.text);
        if (c.trainingSurvives) {
            EXPECT_EQ(s.training.mode, TrainingMode::Ear);
            EXPECT_EQ(s.training.rangeStart, "A2");
            EXPECT_EQ(s.training.rangeEnd, "A3");
        } else {
            EXPECT_EQ(s.training.rangeStart, "E2");
            EXPECT_EQ(s.training.rangeEnd, "E5");
        }
        EXPECT_TRUE(readFile(file()) == c.text) << "loading changed the file";
    }
}

TEST_F(AppSettingsTest, DuplicateKeysLoadWithoutHarm)
{
    // A repeated group header trips a toolkit assertion, which would come up
    // as a dialog in the program; loading must not let it through.
    static int assertions = 0;
    const auto previous = wxSetAssertHandler(
        [](const wxString&, int, const wxString&, const wxString&, const wxString&) { ++assertions; });
    const AppSettings s = loadFrom("[Training]\nMode=ear\nMode=fretboard\nRangeStart=A2\nRangeEnd=A3\n"
                                   "[Training]\nRangeEnd=B3\n");
    // The toolkit keeps one of the duplicates; either way the pair stays valid.
    EXPECT_EQ(s.training.rangeStart, "A2");
    EXPECT_TRUE(s.training.rangeEnd == "A3" || s.training.rangeEnd == "B3") << s.training.rangeEnd;
    wxSetAssertHandler(previous);
    EXPECT_EQ(assertions, 0);
}

TEST_F(AppSettingsTest, SaveOverAFileWithBadBytesStillSucceeds)
{
    writeFile(file(), "# \xff\xfe comment\n[Training]\nMode=ear\n");
    AppSettings settings;
    settings.audio = AudioSettings{"ALSA", "", "Ausgang \xC3\xBC", 48000.0};
    ASSERT_TRUE(settings.save());
    AppSettings loaded;
    loaded.load();
    ASSERT_TRUE(loaded.audio.has_value());
    EXPECT_EQ(loaded.audio->outputDevice, "Ausgang \xC3\xBC");
    EXPECT_EQ(loaded.training.mode, TrainingMode::Fretboard);
}
