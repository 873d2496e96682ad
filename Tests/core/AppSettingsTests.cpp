/*
 * Tests for AppSettings, which loads and saves an INI settings file found through XDG_CONFIG_HOME.
 * The fixture gives each test its own empty configuration folder; helpers run a save as an
 * unprivileged child process, under a lowered file size limit, or inside a private mount namespace
 * on a tiny tmpfs. A C-linkage fsync override reports every synced descriptor, so a test can order
 * the temporary file's sync, the rename and the folder's sync. The tests cover value parsing and
 * fallbacks, round trips, keeping unknown entries, symbolic links, leftover temporary files, and
 * refusing to rewrite files that are unreadable, oversized, too deeply nested or hold NUL
 * characters.
 */
#include "core/AppSettings.h"

#include "FifoWatchdog.h"
#include "LogRecorder.h"
#include "NestedGroups.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <wx/debug.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every test gets its own configuration folder, so settings.ini starts absent.
class AppSettingsTest : public testing::Test {
protected:
    // Declared before `xdg` on purpose: members are built in declaration order, and `xdg`'s
    // initializer calls temp.path(), so swapping the two would read a folder that does not exist
    // yet.
    TempFolder temp;
    // Points only at a "config" subfolder that is not created here, so several tests can check
    // that loading creates nothing and that the first save creates the folder itself.
    ScopedEnv xdg{"XDG_CONFIG_HOME", (temp.path() / "config").string()};

    // The folder the settings code is expected to use: $XDG_CONFIG_HOME/Quenfor, the same rule the
    // SettingsFilePath test checks against settingsFilePath().
    fs::path folder() const { return temp.path() / "config" / "Quenfor"; }
    fs::path file() const { return folder() / "settings.ini"; }

    // Writes `text` byte for byte, then loads a fresh AppSettings from it. The file is left in
    // place, so a test can read it back afterwards and prove that loading did not rewrite it.
    AppSettings loadFrom(const std::string& text) const
    {
        writeFile(file(), text);
        AppSettings settings;
        settings.load();
        return settings;
    }

    // Lists bare file names, not full paths, one level deep, so a result compares directly with
    // {"settings.ini"}. The throwing directory_iterator is used, so calling this before the folder
    // exists fails the test with an exception.
    std::vector<fs::path> folderEntries() const
    {
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(folder()))
            entries.push_back(entry.path().filename());
        return entries;
    }
};

// The fields are host API, input device, output device and sample rate, in the order the
// round-trip tests read them back.
AudioSettings someAudio()
{
    return {"ALSA", "USB Audio CODEC: hw:1,0", "HDA Intel PCH: ALC892 Analog (hw:0,0)", 48000.0};
}

// The toolkit recognises UTF-16 by its byte-order mark.
std::string utf16WithBom(const std::string& ascii)
{
    // UTF-16 little-endian: the mark FF FE, then each ASCII byte followed by a zero byte. For
    // example "A\n" becomes FF FE 41 00 0A 00. Only ASCII input gives correct code units.
    std::string bytes = "\xff\xfe";
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

// The defaults that every rejected or missing training entry falls back to: fretboard mode, the
// reference note on, and the range E2 to E5.
void expectDefaultTraining(const TrainingSettings& t)
{
    EXPECT_EQ(t.mode, TrainingMode::Fretboard);
    EXPECT_TRUE(t.playReferenceNote);
    EXPECT_EQ(t.rangeStart, "E2");
    EXPECT_EQ(t.rangeEnd, "E5");
}

// The unprivileged user of Debian and most other systems.
constexpr uid_t kNobody = 65534;

// Runs `body` in a child process and returns its exit code (11 when it
// threw), or -1 when it could not run or did not exit. What the child's log received is added to
// `log`, which must be recording already.
int runInChild(const std::function<int()>& body, LogRecorder* log)
{
    // The forked child has its own copy of `log`, so its messages would be lost at exit. This pipe
    // carries them back to the parent.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "no pipe to the child process";
        return -1;
    }
    // A failed fork returns -1 to the parent. With the write end then closed, the read loop below
    // ends at once, and the waitpid check reports the failure.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        // Exit code 11 stays set only when body() throws. Every exception is swallowed so that the
        // child never unwinds back into the test runner and goes on running the parent's remaining
        // tests.
        int code = 11; // the body threw: the child must not go on with the parent's tests
        try {
            code = body();
        } catch (...) {
        }
        // Messages are written NUL-terminated so the parent can split them again. A failed write
        // exits with 10, which callers treat as "did not run".
        if (log != nullptr) {
            for (const std::string& message : log->messages) {
                // Each message ends with a NUL.
                if (::write(pipeEnds[1], message.c_str(), message.size() + 1) < 0)
                    ::_exit(10);
            }
        }
        ::_exit(code);
    }
    ::close(pipeEnds[1]);
    // The parent must close its own write end before this loop: read returns 0 only when every
    // write end is closed, which here happens when the child exits. Reading everything before
    // waitpid also keeps a child with more log than the pipe holds from blocking on its write.
    std::string received;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    // A child killed by a signal, or one that was never started, counts as "could not run" (-1)
    // rather than as a result.
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "no child process";
        return -1;
    }
    // Splits the received bytes at each NUL and appends the child's messages after any the
    // parent's recorder already holds. Bytes after the last NUL are dropped.
    for (std::size_t start = 0, end; log != nullptr && (end = received.find('\0', start)) != std::string::npos;
         start = end + 1)
        log->messages.push_back(received.substr(start, end - start));
    // Only a normal exit yields a code (0–255); a death by signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Root passes every permission check, and CI runs the tests as root. There
// the save runs in a child process as "nobody", to whom the folder tree
// `owned` is handed first (its permission bits stay); as any other user it
// runs right here. `reached` must be visible to the saving user, proving that
// a failure is not just a folder it cannot get to. What the save logs reaches
// `log` either way.
bool saveWithoutPrivileges(const AppSettings& settings, const fs::path& owned, const fs::path& reached,
                           LogRecorder* log = nullptr)
{
    // Any user other than root is already subject to permission checks, so the save runs in this
    // process and logs straight into `log`.
    if (::geteuid() != 0)
        return settings.save();
    ::lchown(owned.c_str(), kNobody, kNobody);
    for (const auto& entry : fs::recursive_directory_iterator(owned))
        ::lchown(entry.path().c_str(), kNobody, kNobody);
    const int code = runInChild(
        [&] {
            // The order matters: setgroups and setresgid need privilege, so they come before
            // setresuid, after which the process could no longer change its groups. The final
            // geteuid check confirms the switch really took effect.
            const bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0
                && ::setresuid(kNobody, kNobody, kNobody) == 0 && ::geteuid() == kNobody;
            // 2 and 3 are distinct from the save's own 0 and 1, so the caller can tell "could not
            // become nobody" from "the save failed".
            if (!dropped)
                return 2;
            struct stat st;
            // If "nobody" cannot even stat `reached`, the child exits with 3. A later failed save
            // then cannot be blamed on an unreachable path instead of the condition under test.
            if (::stat(reached.c_str(), &st) != 0)
                return 3;
            return settings.save() ? 0 : 1;
        },
        log);
    // Only 0 or 1 show that the save actually ran as "nobody". Codes 2, 3, 10, 11 and -1 fail the
    // test here, and then also return false.
    EXPECT_TRUE(code == 0 || code == 1) << "the save did not run as an unprivileged user (exit code " << code << ")";
    return code == 0;
}

// Lets no file grow beyond `bytes` (this holds for root too) while it saves,
// so that writing a longer text fails part-way.
bool saveUnderFileSizeLimit(const AppSettings& settings, rlim_t bytes)
{
    struct rlimit old {};
    if (::getrlimit(RLIMIT_FSIZE, &old) != 0) {
        ADD_FAILURE() << "no file size limit to lower";
        return settings.save();
    }
    // By default SIGXFSZ terminates a process that writes past RLIMIT_FSIZE. Ignoring it makes the
    // write fail with EFBIG instead, which the save reports as "File too large".
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so even an unprivileged process can
    // raise the soft limit back afterwards.
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const bool saved = settings.save();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    return saved;
}

// What a failed save logs: one message naming the file and the system's reason.
std::vector<std::string> saveFailure(const fs::path& file, const std::string& reason)
{
    // The exact text the tests expect. `reason` is the system's error string, for example
    // "Permission denied" or "No space left on device".
    return {"The settings could not be saved to '" + file.string() + "': " + reason + "."};
}

// Every fsync of this process (the settings code's and the toolkit's) passes
// through here while an observer is set, so a test can see what was synced
// and when.
std::function<void(int)>* fsyncObserver = nullptr;

// RAII holder for the global observer. It points fsyncObserver at its own member for its lifetime
// and clears it on destruction. Copying is deleted because a copy's destructor would clear the
// global while the original still expects to observe.
class ScopedFsyncObserver {
public:
    explicit ScopedFsyncObserver(std::function<void(int)> observe) : observe_(std::move(observe))
    {
        fsyncObserver = &observe_;
    }
    ~ScopedFsyncObserver() { fsyncObserver = nullptr; }
    ScopedFsyncObserver(const ScopedFsyncObserver&) = delete;
    ScopedFsyncObserver& operator=(const ScopedFsyncObserver&) = delete;

private:
    std::function<void(int)> observe_;
};

// Resolves a descriptor to the path it was opened as through /proc/self/fd. The error_code
// overload returns an empty path instead of throwing when the link cannot be read.
fs::path pathOfDescriptor(int fd)
{
    std::error_code error;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
}

} // namespace

// Defined with C linkage in the test program, this fsync takes the place of the C library's for
// calls within the process. It calls the observer first, so the observer can read settings.ini as
// it stands at that moment. It then issues the system call directly through syscall(SYS_fsync)
// rather than calling back into itself.
extern "C" int fsync(int fd)
{
    if (fsyncObserver != nullptr)
        (*fsyncObserver)(fd);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

// XDG_CONFIG_HOME is used only when it is set to an absolute path. When it is unset, relative or
// empty, the path falls back to $HOME/.config/Quenfor/settings.ini.
TEST(SettingsFilePath, FollowsXdgConfigHomeOrFallsBackToDotConfig)
{
    // HOME is fixed for the whole test so that every fallback case has one predictable expected
    // path.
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

// Loading with no file leaves audio unset and training at its defaults. It must not create even
// the "config" folder above the Quenfor folder.
TEST_F(AppSettingsTest, NoFileKeepsDefaultsAndCreatesNothing)
{
    AppSettings settings;
    settings.load();
    EXPECT_FALSE(settings.audio.has_value());
    expectDefaultTraining(settings.training);
    EXPECT_FALSE(fs::exists(temp.path() / "config"));
}

// Audio settings are accepted only when both HostApi and OutputDevice are non-empty. InputDevice
// may be missing and then reads as an empty string. A rejected entry leaves `audio` without a
// value instead of partly filled.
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

// The whole value must parse as a number. Surrounding spaces, a unit suffix, words, empty text and
// a value that overflows a double (1e999) all give 0, yet the audio entry is still accepted. A
// fraction such as 22050.5 is kept as it is.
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

// Each key falls back on its own. Mode is case-sensitive, and only "ear" selects Ear.
// PlayReferenceNote is off only for "0". The range is taken only as a pair: both notes must parse,
// lie between E2 and E7 (E8 and D#2 are out), and start must not be above end. Otherwise both
// revert to E2–E5.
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

// Every field, including device names with non-ASCII text, INI-special characters, leading and
// trailing spaces, and quotes, must survive a save followed by a fresh load unchanged.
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

// Rates are written as plain integers, with no exponent, decimal point or digit grouping, whatever
// the locale. Zero is written too, and each value must read back exactly.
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

// The first save creates the whole folder chain. [Training] is written even when every value is
// the default, while [Audio] is omitted as long as `audio` has no value.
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

// A save rewrites only its own keys. Comments, unknown groups and unknown keys stay in place, and
// an AppSettings whose `audio` is empty leaves the stored [Audio] entries as they were rather than
// deleting them.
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

// Folder creation fails with ENOTDIR, and the message carries that reason. The regular file in the
// folder's place is left untouched.
TEST_F(AppSettingsTest, SaveFailsWithoutWritingWhenTheFolderCannotBeMade)
{
    // The configuration folder's place is taken by a regular file.
    writeFile(temp.path() / "config", "not a folder");
    AppSettings settings;
    LogRecorder log;
    EXPECT_FALSE(settings.save());
    EXPECT_EQ(readFile(temp.path() / "config"), "not a folder");
    EXPECT_EQ(log.messages, saveFailure(file(), "Not a directory"));
}

TEST_F(AppSettingsTest, FailedWriteKeepsThePreviousFileWhole)
{
    const std::string previous = "[Training]\nMode=ear\nRangeStart=A2\nRangeEnd=A3\n";
    writeFile(file(), previous);

    AppSettings settings;
    settings.audio = someAudio();
    // 200 characters push the text well past the 64-byte limit, so the write fails part-way rather
    // than before starting.
    settings.audio->outputDevice = std::string(200, 'x');
    LogRecorder log;
    EXPECT_FALSE(saveUnderFileSizeLimit(settings, 64));
    EXPECT_EQ(readFile(file()), previous);
    EXPECT_EQ(folderEntries(), std::vector<fs::path>{"settings.ini"});
    // The temporary file took the first 64 bytes before the write failed.
    EXPECT_EQ(log.messages, saveFailure(file(), "File too large"));
}

TEST_F(AppSettingsTest, AFullDiskFailsTheSaveWithItsReasonAndKeepsThePreviousFile)
{
    // A small file system of the test's own, filled up, in a mount namespace
    // of a child process so that nothing outside sees it.
    const std::string previous = "[Training]\nMode=ear\nRangeStart=A2\nRangeEnd=A3\n";
    // A code none of the checks below uses, so "cannot mount here" (no privilege, or no
    // namespaces) leads to a skip instead of a failure.
    constexpr int kCannotMount = 20;
    LogRecorder log;
    const int code = runInChild(
        [&] {
            // Created before unshare, so the folder exists in both namespaces and can serve as the
            // mount point.
            fs::create_directories(folder());
            // The new mount namespace starts as a copy of the parent's. Making "/" recursively
            // private stops the tmpfs mount from propagating back out. The 64 KiB size limit lets
            // the filler exhaust it quickly.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount("quenfor-test", folder().c_str(), "tmpfs", 0, "size=64k") != 0)
                return kCannotMount;
            writeFile(file(), previous);
            // Writes 4 KiB blocks until a write fails. A final short write still returns more than
            // 0, so the loop stops only at the failing call, whose errno is then checked.
            const int filler = ::open((folder() / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
            const std::string block(4096, 'x');
            while (::write(filler, block.data(), block.size()) > 0) {
            }
            const bool full = errno == ENOSPC;
            ::close(filler);
            if (!full)
                return 3;
            AppSettings settings;
            settings.audio = someAudio();
            if (settings.save())
                return 4;
            if (readFile(file()) != previous)
                return 5;
            std::vector<fs::path> entries = folderEntries();
            std::sort(entries.begin(), entries.end());
            // directory_iterator gives no defined order, so the entries are sorted before
            // comparing. Any third entry would be a temporary file left by the failed save.
            return entries == std::vector<fs::path>{"filler", "settings.ini"} ? 0 : 6;
        },
        &log);
    // Skipped rather than failed: without mount privileges the condition under test cannot be
    // built.
    if (code == kCannotMount)
        GTEST_SKIP() << "no small file system can be mounted here";
    EXPECT_EQ(code, 0) << "3: the disk did not fill, 4: the save succeeded, 5: the file changed, "
                          "6: the save left a file behind";
    EXPECT_EQ(log.messages, saveFailure(file(), "No space left on device"));
}

// A folder the saver may read but not write leaves no room for a temporary file. The save must
// fail with EACCES and neither touch settings.ini nor leave anything beside it.
TEST_F(AppSettingsTest, ReadOnlyFolderFailsAndKeepsThePreviousFile)
{
    const std::string previous = "[Training]\nMode=ear\n";
    writeFile(file(), previous);
    // Owner read and execute only. For root this is bypassed, which is why the save goes through
    // saveWithoutPrivileges.
    fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec);

    AppSettings settings;
    LogRecorder log;
    EXPECT_FALSE(saveWithoutPrivileges(settings, temp.path(), file(), &log));
    fs::permissions(folder(), fs::perms::owner_all);
    EXPECT_EQ(readFile(file()), previous);
    EXPECT_EQ(folderEntries(), std::vector<fs::path>{"settings.ini"});
    EXPECT_EQ(log.messages, saveFailure(file(), "Permission denied"));
}

// The file is write-only. Saving must first read it to keep entries it does not own, so an
// unreadable file makes the save refuse instead of replacing it and losing those entries.
TEST_F(AppSettingsTest, UnreadableFileIsNotReplaced)
{
    const std::string previous = "[Audio]\nHostApi=JACK\nOutputDevice=system\n";
    writeFile(file(), previous);
    fs::permissions(file(), fs::perms::owner_write);

    AppSettings settings;
    EXPECT_FALSE(saveWithoutPrivileges(settings, temp.path(), file()));
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readFile(file()), previous);
    EXPECT_EQ(folderEntries(), std::vector<fs::path>{"settings.ini"});
}

// If this save failed too, the two previous tests would pass for the wrong reason. Here the file
// must keep HostApi=JACK and gain RangeEnd=A4.
TEST_F(AppSettingsTest, UnprivilegedSavesStillWorkWhereTheUserMayWrite)
{
    // The counterpart of the two failures above: the same unprivileged save
    // succeeds in an ordinary folder, so those fail for the reason they test.
    writeFile(file(), "[Audio]\nHostApi=JACK\nOutputDevice=system\n");
    AppSettings settings;
    settings.training.rangeEnd = "A4";
    ASSERT_TRUE(saveWithoutPrivileges(settings, temp.path(), file()));
    const std::string text = readFile(file());
    EXPECT_NE(text.find("HostApi=JACK"), std::string::npos);
    EXPECT_NE(text.find("RangeEnd=A4"), std::string::npos);
}

// Whatever the file holds, loading returns, with training either read or at its defaults, and
// never writes to the file. Training survives only where the damage leaves its group parseable.
TEST_F(AppSettingsTest, BadFilesNeverStopLoadingAndAreNeverRewritten)
{
    const std::string validTraining = "[Training]\nMode=ear\nRangeStart=A2\nRangeEnd=A3\n";
    const std::string garbage = binaryGarbage(4096);
    const struct { const char* what; std::string text; bool trainingSurvives; } cases[] = {
        {"binary garbage", garbage, false},
        {"binary garbage before valid entries", garbage + "\n" + validTraining, true},
        {"invalid UTF-8", "[Audio]\nHostApi=\xff\xfe\xc3\nOutputDevice=\x80x\n" + validTraining, true},
        // Far beyond any real settings file: not parsed at all.
        {"10 MB line", "[Training]\nNoise=" + std::string(10 * 1024 * 1024, 'n') + "\nMode=ear\n"
                           "RangeStart=A2\nRangeEnd=A3\n", false},
        {"1 MB value of a used key", "[Training]\nMode=ear\nRangeStart=A2\nRangeEnd=A3\n[Audio]\n"
                                          "HostApi=" + std::string(1024 * 1024, 'h') + "\n", false},
        {"missing group header", "Mode=ear\nRangeStart=A2\nRangeEnd=A3\n", false},
        {"unterminated group", "[Training\nMode=ear\n", false},
        {"NUL bytes", std::string("[Training]\nMode=e\0ar\n", 22), false},
        {"UTF-16 with byte-order mark", utf16WithBom(validTraining), true},
    };
    // Cases flagged as not surviving include valid training text that is still dropped, because
    // the file as a whole is refused (the megabyte cases exceed the 32 KiB limit tested in
    // AbsurdFilesAreNotParsedAndNeverReplaced) or has no usable [Training] header.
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
        // EXPECT_TRUE with == reports only true or false, so a mismatch does not print texts of
        // several megabytes as EXPECT_EQ would.
        EXPECT_TRUE(readFile(file()) == c.text) << "loading changed the file";
    }
}

// Keys and group headers that repeat must neither raise a toolkit assertion nor yield an invalid
// range. Whichever duplicate wins, A2–A3 or A2–B3 is a valid pair.
TEST_F(AppSettingsTest, DuplicateKeysLoadWithoutHarm)
{
    // A repeated group header trips a toolkit assertion, which would come up
    // as a dialog in the program; loading must not let it through.
    static int assertions = 0;
    // The handler is a lambda without captures so it converts to the plain function pointer
    // wxSetAssertHandler takes. That is why the counter is static rather than captured.
    const auto previous = wxSetAssertHandler(
        [](const wxString&, int, const wxString&, const wxString&, const wxString&) { ++assertions; });
    const AppSettings s = loadFrom("[Training]\nMode=ear\nMode=fretboard\nRangeStart=A2\nRangeEnd=A3\n"
                                   "[Training]\nRangeEnd=B3\n");
    // The toolkit keeps one of the duplicates; either way the pair stays valid.
    EXPECT_EQ(s.training.rangeStart, "A2");
    EXPECT_TRUE(s.training.rangeEnd == "A3" || s.training.rangeEnd == "B3") << s.training.rangeEnd;
    // Restored before the check, so a failing expectation cannot leave the counting handler
    // installed for later tests.
    wxSetAssertHandler(previous);
    EXPECT_EQ(assertions, 0);
}

// Invalid bytes in a comment must not block the save. Mode reads back as fretboard because the
// saved AppSettings still holds the default mode, which overwrites the file's "ear".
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

// settings.ini may be a link or a chain of links. The save must write through to the final target,
// keep the links and the target's permissions, and must create the target when the link dangles.
TEST_F(AppSettingsTest, SaveThroughASymbolicLinkReplacesTheFileAtItsEnd)
{
    // Dotfile managers keep settings.ini in a repository and link to it.
    const fs::path repository = temp.path() / "dotfiles" / "quenfor";
    const std::string previous = "# kept in git\n[Extra]\nColour=blue\n[Training]\nMode=ear\n";
    const struct {
        const char* what;
        fs::path target;      // the file at the end of the links
        bool targetExists;
        std::vector<std::pair<fs::path, fs::path>> links; // link, what it points to (in creation order)
    } cases[] = {
        {"relative link", repository / "settings.ini", true,
         {{"settings.ini", "../../dotfiles/quenfor/settings.ini"}}},
        {"absolute link to a file of another name", repository / "quenfor.ini", true,
         {{"settings.ini", repository / "quenfor.ini"}}},
        {"chain of two links", repository / "settings.ini", true,
         {{"middle.ini", repository / "settings.ini"}, {"settings.ini", "middle.ini"}}},
        {"dangling link", repository / "settings.ini", false,
         {{"settings.ini", repository / "settings.ini"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder());
        fs::remove_all(repository);
        fs::create_directories(folder());
        fs::create_directories(repository);
        if (c.targetExists) {
            writeFile(c.target, previous);
            // An unusual mode (owner read/write plus group read) so the check below can tell
            // whether the replaced file kept its permissions.
            fs::permissions(c.target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        for (const auto& [link, to] : c.links)
            fs::create_symlink(to, folder() / link);

        AppSettings settings;
        settings.training.rangeEnd = "A4";
        ASSERT_TRUE(settings.save());

        EXPECT_TRUE(fs::is_symlink(file())) << "the link was replaced by a file";
        const std::string text = readFile(c.target);
        EXPECT_NE(text.find("RangeEnd=A4"), std::string::npos);
        if (c.targetExists) {
            EXPECT_NE(text.find("Colour=blue"), std::string::npos);
            EXPECT_EQ(fs::status(c.target).permissions(),
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        // No temporary file is left in either folder.
        for (const auto& entry : fs::directory_iterator(folder()))
            EXPECT_TRUE(fs::is_symlink(entry.symlink_status())) << entry.path();
        // The target folder must then hold exactly one entry: the target itself, even in the
        // dangling case where the save creates it. A temporary file left there would make two.
        EXPECT_EQ(std::distance(fs::directory_iterator(repository), fs::directory_iterator()), 1);

        AppSettings loaded;
        loaded.load();
        EXPECT_EQ(loaded.training.rangeEnd, "A4");
    }
}

// Two links pointing at each other cannot be resolved. The save must fail at the read, leave both
// links as they were, and explain that nothing was written so nothing is lost.
TEST_F(AppSettingsTest, LinksInALoopFailTheSaveAndStayAsTheyWere)
{
    fs::create_directories(folder());
    fs::create_symlink("other.ini", file());
    fs::create_symlink("settings.ini", folder() / "other.ini");
    AppSettings settings;
    LogRecorder log;
    EXPECT_FALSE(settings.save());
    EXPECT_EQ(fs::read_symlink(file()), "other.ini");
    EXPECT_EQ(fs::read_symlink(folder() / "other.ini"), "settings.ini");
    EXPECT_EQ(folderEntries().size(), 2u);
    // The loop is found when the file is read, before anything is written.
    EXPECT_EQ(log.messages, std::vector<std::string>{"The settings were not saved, so that nothing in '"
                                                     + file().string() + "' is lost: it cannot be read."});
}

// Files holding a NUL character are refused as a whole, since writing them back would join or drop
// lines. The UTF-16 part after the loop shows that NUL bytes inside UTF-16 code units are not
// treated as NUL characters.
TEST_F(AppSettingsTest, SaveNeverRunsTogetherOrDropsTheLinesOfAFileWithNulCharacters)
{
    // Written back, a line holding a NUL ends at it, and the lines after it
    // lose their line break: "Mode=earRangeStart=C3".
    const std::string training = "[Training]\nMode=ear\nRangeStart=C3\nRangeEnd=C4\n";
    // Explicit lengths (38, 47) keep the embedded NULs: built from a literal alone, std::string
    // would stop at the first one.
    const struct { const char* what; std::string text; } cases[] = {
        {"NUL inside a value", std::string("[Audio]\nHostApi=AL\0SA\nOutputDevice=out\n", 38) + training},
        {"NUL at a line's end", std::string("[Training]\nMode=ear\0\nRangeStart=C3\nRangeEnd=C4\n", 47)},
        {"NUL before the first group", std::string("\0", 1) + training},
        {"NULs at the end, as a crash can leave them", training + std::string(64, '\0')},
        {"UTF-16 text with a NUL character", utf16WithBom(training + std::string("#\0\n", 3))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(file(), c.text);
        AppSettings settings;
        settings.audio = someAudio();
        EXPECT_FALSE(settings.save());
        EXPECT_TRUE(readFile(file()) == c.text) << "the file was rewritten";
        EXPECT_EQ(folderEntries(), std::vector<fs::path>{"settings.ini"});
    }

    // UTF-16 holds NUL bytes but no NUL characters: it is saved as usual.
    writeFile(file(), utf16WithBom(training));
    AppSettings settings;
    settings.training.mode = TrainingMode::Ear;
    settings.training.rangeStart = "C3";
    settings.training.rangeEnd = "C4";
    settings.audio = someAudio();
    ASSERT_TRUE(settings.save());
    AppSettings loaded;
    loaded.load();
    EXPECT_TRUE(loaded.audio.has_value());
    EXPECT_EQ(loaded.training.rangeStart, "C3");
    EXPECT_EQ(loaded.training.rangeEnd, "C4");
}

// Only a regular file of this user named ".settings.ini." plus exactly six letters or digits plus
// ".tmp" is cleared. Near-misses of that form, a folder, a link and another user's file of that
// exact form all stay, and a failed save clears nothing.
TEST_F(AppSettingsTest, ASaveRemovesNothingButWhatAnEarlierSaveLeft)
{
    // A save cut short by a crash leaves ".settings.ini.", six random letters
    // and digits and ".tmp" behind; a later save clears exactly that. Every
    // other entry is the user's, or another program's, and stays byte for byte.
    enum class Kind { UsersFile, Leftover, Folder, LinkToAFile, SomebodyElses };
    const struct {
        const char* name;
        Kind kind;
    } entries[] = {
        {"settingsBackup", Kind::UsersFile},
        {"settings123456", Kind::UsersFile},
        {"settings.ini.bak", Kind::UsersFile},
        {"settings.old", Kind::UsersFile},
        {"settings.ini~", Kind::UsersFile},
        {"settingsAb12Cd", Kind::UsersFile},
        {".settings.ini.Ab12C.tmp", Kind::UsersFile},
        {".settings.ini.Ab12Cde.tmp", Kind::UsersFile},
        {".settings.ini.Ab-2Cd.tmp", Kind::UsersFile},
        {".settings.ini.Ab12Cd.tmp~", Kind::UsersFile},
        {".settings.ini.Ab12Cd.TMP", Kind::UsersFile},
        {"settings.ini.Ab12Cd.tmp", Kind::UsersFile},
        {".settings.ini.Ab12Cd", Kind::UsersFile},
        {".other.ini.Ab12Cd.tmp", Kind::UsersFile},
        {".settings.ini.Ab12Cd.tmp", Kind::Leftover},
        {".settings.ini.000000.tmp", Kind::Leftover},
        {".settings.ini.FOLDER.tmp", Kind::Folder},
        {".settings.ini.Link00.tmp", Kind::LinkToAFile},
        {".settings.ini.nobody.tmp", Kind::SomebodyElses},
    };
    // Only root can hand a file to somebody else.
    const auto applies = [](Kind kind) { return kind != Kind::SomebodyElses || ::geteuid() == 0; };
    fs::create_directories(folder());
    const fs::path elsewhere = temp.path() / "elsewhere.txt";
    writeFile(elsewhere, "not ours");
    // The contents include non-text bytes, so a file read, reformatted or rewritten by the save
    // would no longer compare equal.
    const auto contentOf = [](const std::string& name) { return "mine: " + name + "\n\x01\xff"; };
    for (const auto& e : entries) {
        if (!applies(e.kind))
            continue;
        const fs::path path = folder() / e.name;
        switch (e.kind) {
        case Kind::UsersFile:
            writeFile(path, contentOf(e.name));
            break;
        case Kind::Leftover:
            writeFile(path, "[Training]\nMode=");
            break;
        case Kind::Folder:
            fs::create_directory(path);
            break;
        case Kind::LinkToAFile:
            fs::create_symlink(elsewhere, path);
            break;
        case Kind::SomebodyElses:
            writeFile(path, contentOf(e.name));
            ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
            break;
        }
    }

    // A failed save removes nothing.
    writeFile(file(), std::string("[Training]\nMode=e\0ar\n", 21));
    AppSettings settings;
    ASSERT_FALSE(settings.save());
    for (const auto& e : entries)
        EXPECT_TRUE(!applies(e.kind) || fs::exists(fs::symlink_status(folder() / e.name))) << e.name;

    // A valid file now, and two saves, so that the second can also be checked for leaving no
    // temporary file of the first behind.
    writeFile(file(), "[Training]\nMode=ear\n");
    ASSERT_TRUE(settings.save());
    settings.training.rangeEnd = "A4";
    ASSERT_TRUE(settings.save());
    EXPECT_NE(readFile(file()).find("RangeEnd=A4"), std::string::npos);

    std::vector<fs::path> expected{"settings.ini"};
    for (const auto& e : entries) {
        if (!applies(e.kind))
            continue;
        SCOPED_TRACE(e.name);
        const fs::path path = folder() / e.name;
        switch (e.kind) {
        case Kind::UsersFile:
        case Kind::SomebodyElses:
            EXPECT_EQ(readFile(path), contentOf(e.name));
            break;
        case Kind::Leftover:
            EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
            // continue instead of break: a cleared leftover must not be added to the expected
            // entries.
            continue;
        case Kind::Folder:
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(path)));
            break;
        case Kind::LinkToAFile:
            EXPECT_TRUE(fs::is_symlink(path));
            break;
        }
        expected.push_back(e.name);
    }
    EXPECT_EQ(readFile(elsewhere), "not ours");
    // Nothing else either: the two saves left no file of their own behind.
    std::vector<fs::path> found = folderEntries();
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

// Order of durability: the temporary file is synced while settings.ini still holds the old text,
// then the rename happens, then the folder is synced after settings.ini already shows the new
// text.
TEST_F(AppSettingsTest, TheFileIsSyncedBeforeAndItsFolderAfterTheRename)
{
    const std::string previous = "[Training]\nMode=ear\n";
    writeFile(file(), previous);
    struct Sync {
        fs::path synced;
        std::string settingsText; // what settings.ini held at that moment
    };
    std::vector<Sync> syncs;
    {
        // Each fsync records the synced path and settings.ini's text at that moment. The observer
        // is destroyed at the end of the block, so the checks below run unobserved.
        ScopedFsyncObserver observer([&](int fd) { syncs.push_back({pathOfDescriptor(fd), readFile(file())}); });
        AppSettings settings;
        settings.training.rangeEnd = "A4";
        ASSERT_TRUE(settings.save());
    }
    const std::string saved = readFile(file());
    ASSERT_NE(saved, previous);

    // /proc reports resolved paths, so the folder is compared in canonical form.
    const fs::path realFolder = fs::canonical(folder());
    const auto folderSync = std::find_if(syncs.begin(), syncs.end(),
                                         [&](const Sync& s) { return s.synced == realFolder; });
    ASSERT_NE(folderSync, syncs.end()) << "the folder was never synced";
    EXPECT_EQ(folderSync->settingsText, saved) << "the folder was synced before the rename";
    // Searched only among syncs before the folder's, in the same folder, not of settings.ini
    // itself, and while settings.ini still held the old text.
    const auto fileSync = std::find_if(syncs.begin(), folderSync, [&](const Sync& s) {
        return s.synced.parent_path() == realFolder && s.synced.filename() != "settings.ini"
            && s.settingsText == previous;
    });
    ASSERT_NE(fileSync, folderSync) << "the new text was not synced before it replaced the file";
    // Under the one name that a later save clears away should this one be cut short.
    const std::string tempName = fileSync->synced.filename().string();
    const std::string prefix = ".settings.ini.", suffix = ".tmp";
    // The name the leftover test clears: ".settings.ini." (14 characters) plus 6 alphanumerics
    // plus ".tmp", 24 characters in total.
    const bool ofThatForm = tempName.size() == prefix.size() + 6 + suffix.size() && tempName.starts_with(prefix)
        && tempName.ends_with(suffix)
        && std::all_of(tempName.begin() + prefix.size(), tempName.end() - suffix.size(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    EXPECT_TRUE(ofThatForm) << tempName;
}

// Files over 32 KiB, or with a group nested deeper than 32 levels, are neither parsed nor
// replaced. At or below those limits they load and save normally. Escapes, CR-only line ends,
// leading white space and UTF-16 do not hide the depth.
TEST_F(AppSettingsTest, AbsurdFilesAreNotParsedAndNeverReplaced)
{
    // A real settings.ini has a few hundred bytes and groups one level deep.
    const std::string valid = "[Training]\nMode=ear\nRangeStart=A2\nRangeEnd=A3\n";
    // Total length is valid + 1 + (size - valid - 2) + 1 = size. For 32768 the comment holds 32766
    // - valid.size() letters c.
    const auto padded = [&](std::size_t size) { // a comment fills the file up to `size` bytes
        return valid + "#" + std::string(size - valid.size() - 2, 'c') + "\n";
    };
    const auto crOnly = [](std::string text) {
        std::replace(text.begin(), text.end(), '\n', '\r');
        return text;
    };
    // "[a" plus 39 more "/a" levels makes 40. At the twentieth the segment carries an escaped "]",
    // which must not end the header early and so must not hide the depth.
    std::string hidden = "[a";
    for (int i = 1; i < 40; ++i)
        hidden += i == 20 ? "\\]/a" : "/a"; // an escaped bracket does not end the header
    hidden += "]\n";
    const struct { const char* what; std::string text; bool parsed; } cases[] = {
        {"exactly 32 KiB", padded(32 * 1024), true},
        {"one byte more", padded(32 * 1024 + 1), false},
        {"groups 32 levels deep", valid + nestedGroup(32) + nestedGroup(32, "/", "\t "), true},
        {"a group 33 levels deep", valid + nestedGroup(33), false},
        {"a group 33 levels deep after white space", valid + nestedGroup(33, "/", " \t"), false},
        {"groups 32 levels deep, CR line ends", crOnly(valid + nestedGroup(32)), true},
        {"a group 33 levels deep, CR line ends", crOnly(valid + nestedGroup(33)), false},
        {"a deep group behind an escaped bracket", valid + hidden, false},
        {"a group 32 levels deep, escaped slashes", valid + nestedGroup(32, "\\/"), true},
        {"a group 33 levels deep, escaped slashes", valid + nestedGroup(33, "\\/"), false},
        {"10,900 levels of escaped slashes in 32,700 bytes", valid + nestedGroup(10900, "\\/"), false},
        {"150,000 levels in 300 KB", valid + nestedGroup(150000), false},
        {"a group 40 levels deep in UTF-16", utf16WithBom(valid + nestedGroup(40)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AppSettings s = loadFrom(c.text);
        EXPECT_EQ(s.training.mode, c.parsed ? TrainingMode::Ear : TrainingMode::Fretboard);
        EXPECT_EQ(s.training.rangeEnd, c.parsed ? "A3" : "E5");
        // A file that was not parsed must also refuse to be saved, as the next check proves by
        // finding it unchanged.
        EXPECT_EQ(s.save(), c.parsed);
        if (!c.parsed) {
            EXPECT_TRUE(readFile(file()) == c.text) << "the file was replaced";
        }
    }
}

// Above the size limit the file is refused by its size alone: defaults after loading, a failed
// save, and the 94 MiB length unchanged.
TEST_F(AppSettingsTest, A94MegabyteFileIsRefusedWithoutBeingRead)
{
    // Valid entries at its start, then a sparse 94 MB of nothing: parsed, it
    // would take minutes and gigabytes.
    const std::string valid = "[Training]\nMode=ear\nRangeStart=A2\nRangeEnd=A3\n";
    writeFile(file(), valid);
    // resize_file fills the extension with zero bytes, which read as NULs.
    fs::resize_file(file(), 94u * 1024 * 1024);
    AppSettings settings;
    settings.load();
    expectDefaultTraining(settings.training);
    EXPECT_FALSE(settings.save());
    EXPECT_EQ(fs::file_size(file()), 94u * 1024 * 1024);
}

// Opening a FIFO for reading waits until a writer appears, so a FIFO in the file's place must
// neither hang loading nor saving. Loading gives defaults, saving fails, and the FIFO stays with
// nothing added beside it.
TEST_F(AppSettingsTest, AFifoInPlaceOfTheFileIsNeitherWaitedOnNorReplaced)
{
    fs::create_directories(folder());
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    FifoWatchdog watchdog(file());
    AppSettings settings;
    settings.load();
    expectDefaultTraining(settings.training);
    settings.audio = someAudio();
    EXPECT_FALSE(settings.save());
    EXPECT_FALSE(watchdog.hadToStep()) << "loading or saving waited on the FIFO";
    EXPECT_TRUE(fs::is_fifo(file()));
    EXPECT_EQ(folderEntries(), std::vector<fs::path>{"settings.ini"});
}
