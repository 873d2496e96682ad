/*
 * Tests loadDetectionConfig by writing INI text into a temporary folder, loading it, and checking
 * both the returned DetectionConfig fields and the issue lines the loader appends to the caller's
 * list. The fixture's load helper rewrites the same file for each call, clears the list, and
 * checks that the file's bytes are unchanged afterwards. The cases cover missing and empty files,
 * range and syntax checks for each entry with their exact messages, message order, whole-file
 * refusals for size and group depth, a FIFO in place of the file, and the %g-style printing of
 * formatFloat.
 */
#include "core/DetectionConfig.h"

#include "FifoWatchdog.h"
#include "NestedGroups.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

class DetectionConfigTest : public testing::Test {
protected:
    TempFolder temp;
    // The loader appends to this list and never clears it, so load clears it before each call; a
    // test that loads twice only sees the second call's lines.
    std::vector<std::string> issues;

    // Every call uses the same file name, so each load replaces the text of the previous one.
    DetectionConfig load(const std::string& text)
    {
        const auto path = temp.path() / "detection.ini";
        writeFile(path, text);
        issues.clear();
        DetectionConfig config = loadDetectionConfig(wxString::FromUTF8(path.string()), issues);
        // Reading the file back after loading catches a loader that saves or normalises the file
        // while reading it.
        EXPECT_EQ(readFile(path), text) << "loading must never write the file";
        return config;
    }
};

// Every field's fallback value. The float checks compare exactly, so the loader must store these
// very float constants rather than values rounded through another path.
void expectDefaults(const DetectionConfig& c)
{
    EXPECT_EQ(c.overlapDenominator, 8u);
    EXPECT_EQ(c.amplitudeAcceptanceThreshold, 0.0001f);
    EXPECT_EQ(c.smoothingWindowSize, 5u);
    EXPECT_EQ(c.adaptiveThresholdOffset, 10.0f);
    EXPECT_EQ(c.pastMklMeanUpdateRate, 0.1f);
    EXPECT_EQ(c.samplesToSkipAfterOnset, 4096u);
    EXPECT_EQ(c.noteToNoiseRatioThreshold, 0.3f);
    EXPECT_EQ(c.notesPerSession, 20);
}

} // namespace

TEST_F(DetectionConfigTest, MissingFileGivesDefaultsAndNoLines)
{
    // The list is filled beforehand to show that a missing file neither clears the caller's lines
    // nor adds one of its own.
    issues.push_back("kept");
    const DetectionConfig c = loadDetectionConfig(wxString::FromUTF8((temp.path() / "none.ini").string()), issues);
    expectDefaults(c);
    EXPECT_EQ(issues, std::vector<std::string>{"kept"});
}

TEST_F(DetectionConfigTest, EmptyFileAndUnknownEntriesGiveDefaults)
{
    expectDefaults(load(""));
    // A key the loader does not know (FrameSize) and a known key under a group it does not read
    // ([Other]) are both ignored without any line.
    expectDefaults(load("[OnsetDetection]\nFrameSize=99\n[Other]\nNotesPerSession=5\n"));
    EXPECT_TRUE(issues.empty());
}

TEST_F(DetectionConfigTest, EntriesGiveTheirLinesOrAreAccepted)
{
    const std::string valid = " is not a valid number, using the default";
    // Each message names the entry as /Group/Key. Text that cannot be parsed as the field's type
    // is quoted after trimming, so three spaces show as "". A value that parses but fails the
    // range check is echoed unquoted. For example, -5 is unparsable for unsigned
    // OverlapDenominator but parses for NotesPerSession and then fails [1, 1000]. -2147483648
    // still fits an int, while -2147483649 does not. 1e300 fits a double, becomes infinity as a
    // float, and fails the range, while 1e999 does not parse at all.
    const struct {
        const char* group;
        const char* entry;
        const char* line; // empty: accepted
    } cases[] = {
        {"OnsetDetection", "OverlapDenominator=16", ""},
        {"OnsetDetection", "OverlapDenominator=2", ""},
        {"OnsetDetection", "OverlapDenominator=1024", ""},
        // A denominator of 1 would make the overlap equal the frame.
        {"OnsetDetection", "OverlapDenominator=1",
         "/OnsetDetection/OverlapDenominator = 1 is out of range [2, 1024], using the default"},
        {"OnsetDetection", "OverlapDenominator=0",
         "/OnsetDetection/OverlapDenominator = 0 is out of range [2, 1024], using the default"},
        {"OnsetDetection", "OverlapDenominator=1025",
         "/OnsetDetection/OverlapDenominator = 1025 is out of range [2, 1024], using the default"},
        {"OnsetDetection", "OverlapDenominator=-5",
         "/OnsetDetection/OverlapDenominator = \"-5\" is not a valid number, using the default"},
        {"OnsetDetection", "OverlapDenominator=4294967296",
         "/OnsetDetection/OverlapDenominator = \"4294967296\" is not a valid number, using the default"},
        {"Session", "NotesPerSession=-5",
         "/Session/NotesPerSession = -5 is out of range [1, 1000], using the default"},
        {"Session", "NotesPerSession=3.5", "/Session/NotesPerSession = \"3.5\" is not a valid number, using the default"},
        {"Session", "NotesPerSession=+7", ""},
        {"Session", "NotesPerSession=-+7", "/Session/NotesPerSession = \"-+7\" is not a valid number, using the default"},
        {"Session", "NotesPerSession=--7", "/Session/NotesPerSession = \"--7\" is not a valid number, using the default"},
        {"Session", "NotesPerSession=-2147483648",
         "/Session/NotesPerSession = -2147483648 is out of range [1, 1000], using the default"},
        {"Session", "NotesPerSession=+-7", "/Session/NotesPerSession = \"+-7\" is not a valid number, using the default"},
        {"Session", "NotesPerSession=0x10", "/Session/NotesPerSession = \"0x10\" is not a valid number, using the default"},
        {"Session", "NotesPerSession=-2147483649",
         "/Session/NotesPerSession = \"-2147483649\" is not a valid number, using the default"},
        {"Session", "NotesPerSession=99999999999999999999",
         "/Session/NotesPerSession = \"99999999999999999999\" is not a valid number, using the default"},
        {"OnsetDetection", "SmoothingWindowSize=100", ""},
        {"OnsetDetection", "SmoothingWindowSize=101",
         "/OnsetDetection/SmoothingWindowSize = 101 is out of range [1, 100], using the default"},
        {"OnsetDetection", "SmoothingWindowSize=-1",
         "/OnsetDetection/SmoothingWindowSize = \"-1\" is not a valid number, using the default"},
        {"OnsetDetection", "SamplesToSkipAfterOnset=0", ""},
        {"OnsetDetection", "SamplesToSkipAfterOnset=65536", ""},
        {"OnsetDetection", "SamplesToSkipAfterOnset=65537",
         "/OnsetDetection/SamplesToSkipAfterOnset = 65537 is out of range [0, 65536], using the default"},
        {"OnsetDetection", "AmplitudeAcceptanceThreshold=0",
         "/OnsetDetection/AmplitudeAcceptanceThreshold = 0 is out of range [1e-09, 1], using the default"},
        {"OnsetDetection", "AmplitudeAcceptanceThreshold=1e-9", ""},
        {"OnsetDetection", "AmplitudeAcceptanceThreshold=0,001",
         "/OnsetDetection/AmplitudeAcceptanceThreshold = \"0,001\" is not a valid number, using the default"},
        {"OnsetDetection", "AmplitudeAcceptanceThreshold=1e-50", // underflows to 0 as a float
         "/OnsetDetection/AmplitudeAcceptanceThreshold = 1e-50 is out of range [1e-09, 1], using the default"},
        {"OnsetDetection", "AdaptiveThresholdOffset=0", ""},
        {"OnsetDetection", "AdaptiveThresholdOffset=1000.0001",
         "/OnsetDetection/AdaptiveThresholdOffset = 1000.0001 is out of range [0, 1000], using the default"},
        {"OnsetDetection", "AdaptiveThresholdOffset=1e300", // beyond float: infinity
         "/OnsetDetection/AdaptiveThresholdOffset = 1e300 is out of range [0, 1000], using the default"},
        {"OnsetDetection", "AdaptiveThresholdOffset=1e999",
         "/OnsetDetection/AdaptiveThresholdOffset = \"1e999\" is not a valid number, using the default"},
        {"OnsetDetection", "PastMklMeanUpdateRate=0.00005",
         "/OnsetDetection/PastMklMeanUpdateRate = 0.00005 is out of range [0.0001, 1], using the default"},
        {"OnsetDetection", "PastMklMeanUpdateRate=0x1p-3", ""},
        {"NoteDetection", "NoteToNoiseRatioThreshold=1.5",
         "/NoteDetection/NoteToNoiseRatioThreshold = 1.5 is out of range [0, 1], using the default"},
        {"NoteDetection", "NoteToNoiseRatioThreshold=inf",
         "/NoteDetection/NoteToNoiseRatioThreshold = inf is out of range [0, 1], using the default"},
        {"NoteDetection", "NoteToNoiseRatioThreshold=nan",
         "/NoteDetection/NoteToNoiseRatioThreshold = nan is out of range [0, 1], using the default"},
        {"NoteDetection", "NoteToNoiseRatioThreshold=\" 0.5\t\"", ""},
        {"NoteDetection", "NoteToNoiseRatioThreshold=",
         "/NoteDetection/NoteToNoiseRatioThreshold = \"\" is not a valid number, using the default"},
        {"NoteDetection", "NoteToNoiseRatioThreshold=\"   \"",
         "/NoteDetection/NoteToNoiseRatioThreshold = \"\" is not a valid number, using the default"},
        {"NoteDetection", "NoteToNoiseRatioThreshold=0.5x",
         "/NoteDetection/NoteToNoiseRatioThreshold = \"0.5x\" is not a valid number, using the default"},
        {"NoteDetection", "NoteToNoiseRatioThreshold=\xC2\xA0" "0.5", // no-break space is not trimmed
         "/NoteDetection/NoteToNoiseRatioThreshold = \"\xC2\xA0" "0.5\" is not a valid number, using the default"},
    };
    // Each case loads a file holding a single group with a single entry.
    for (const auto& c : cases) {
        // Names the failing entry in gtest's output, since all cases share one test.
        SCOPED_TRACE(c.entry);
        load(std::string("[") + c.group + "]\n" + c.entry + "\n");
        // An empty expected line means the entry is accepted; on failure the first unexpected
        // issue is printed.
        if (*c.line == '\0')
            EXPECT_TRUE(issues.empty()) << (issues.empty() ? "" : issues.front());
        else
            EXPECT_EQ(issues, std::vector<std::string>{c.line});
    }
}

TEST_F(DetectionConfigTest, AcceptedValuesAreStored)
{
    // Covers whitespace trimming on both an unquoted value ("  2.5 ") and a quoted one, and a
    // leading plus sign on an integer.
    const DetectionConfig c = load("[OnsetDetection]\nOverlapDenominator=16\nAmplitudeAcceptanceThreshold=1e-9\n"
                                   "SmoothingWindowSize=100\nAdaptiveThresholdOffset=  2.5 \n"
                                   "PastMklMeanUpdateRate=1\nSamplesToSkipAfterOnset=0\n"
                                   "[NoteDetection]\nNoteToNoiseRatioThreshold=\" 0.5 \"\n"
                                   "[Session]\nNotesPerSession=+7\n");
    EXPECT_TRUE(issues.empty());
    EXPECT_EQ(c.overlapDenominator, 16u);
    EXPECT_EQ(c.amplitudeAcceptanceThreshold, 1e-9f);
    EXPECT_EQ(c.smoothingWindowSize, 100u);
    EXPECT_EQ(c.adaptiveThresholdOffset, 2.5f);
    EXPECT_EQ(c.pastMklMeanUpdateRate, 1.0f);
    EXPECT_EQ(c.samplesToSkipAfterOnset, 0u);
    EXPECT_EQ(c.noteToNoiseRatioThreshold, 0.5f);
    EXPECT_EQ(c.notesPerSession, 7);
}

// The built-in onset floor is low enough for quiet inputs; a file that asks
// for another floor, the old 0.001 included, still gets it.
TEST_F(DetectionConfigTest, OnsetFloorFromTheFileOverridesTheDefault)
{
    // A file with no AmplitudeAcceptanceThreshold entry keeps the built-in floor of 0.0001.
    EXPECT_EQ(load("[Session]\nNotesPerSession=3\n").amplitudeAcceptanceThreshold, 0.0001f);
    // Each value, including one equal to the default, must be stored as given and produce no issue
    // line.
    for (const auto& [text, value] : {std::pair{"0.001", 0.001f}, {"1", 1.0f}, {"0.0001", 0.0001f}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(load(std::string("[OnsetDetection]\nAmplitudeAcceptanceThreshold=") + text + "\n")
                      .amplitudeAcceptanceThreshold,
                  value);
        EXPECT_TRUE(issues.empty());
    }
}

TEST_F(DetectionConfigTest, RelativePathReadsTheFileInTheWorkingFolder)
{
    // The existence test and the reader must look at the same file; the
    // toolkit alone would look for a relative name in the home folder.
    writeFile(temp.path() / "detection.ini", "[Session]\nNotesPerSession=3\n");
    // The working folder is process-wide, so it is restored straight after the load to avoid
    // affecting later tests.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(temp.path());
    // A bare relative name is passed, so the lookup depends on the current working folder set just
    // above.
    const DetectionConfig c = loadDetectionConfig("detection.ini", issues);
    std::filesystem::current_path(previous);
    EXPECT_EQ(c.notesPerSession, 3);
    EXPECT_TRUE(issues.empty());
}

TEST_F(DetectionConfigTest, EachEntryIsJudgedOnItsOwnInTableOrder)
{
    // The file lists the bad entries in reverse; the lines follow the table.
    const DetectionConfig c = load("[Session]\nNotesPerSession=0\n"
                                   "[OnsetDetection]\nSmoothingWindowSize=12\nOverlapDenominator=x\n");
    // OverlapDenominator's line comes first even though the Session entry appears earlier in the
    // file.
    EXPECT_EQ(issues, (std::vector<std::string>{
                          "/OnsetDetection/OverlapDenominator = \"x\" is not a valid number, using the default",
                          "/Session/NotesPerSession = 0 is out of range [1, 1000], using the default"}));
    // The rejected entries fall back to 8 and 20 while SmoothingWindowSize=12 in the same file is
    // kept, so one bad entry does not reset its neighbours.
    EXPECT_EQ(c.overlapDenominator, 8u);
    EXPECT_EQ(c.smoothingWindowSize, 12u);
    EXPECT_EQ(c.notesPerSession, 20);
}

TEST_F(DetectionConfigTest, LinesAreAppendedToTheCallersList)
{
    const auto path = temp.path() / "detection.ini";
    writeFile(path, "[Session]\nNotesPerSession=none\n");
    // The caller's earlier line must survive, with the single NotesPerSession complaint added
    // after it.
    std::vector<std::string> lines{"earlier"};
    loadDetectionConfig(wxString::FromUTF8(path.string()), lines);
    // ASSERT stops the test before lines[0] is read if the size is wrong.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier");
}

// No issue lines are checked here; the test only requires that loading returns and leaves
// OverlapDenominator at its default. The 1 MB case also exceeds the 32768-byte limit, which is one
// reason a default NotesPerSession of 20 is allowed.
TEST_F(DetectionConfigTest, BadFilesNeverStopLoading)
{
    const std::string garbage = binaryGarbage(4096);
    const std::string good = "[Session]\nNotesPerSession=9\n";
    const struct { const char* what; std::string text; } cases[] = {
        {"binary garbage", garbage + "\n" + good},
        {"invalid UTF-8 value", "[OnsetDetection]\nOverlapDenominator=\xff\xfe\n" + good},
        {"1 MB value", "[OnsetDetection]\nOverlapDenominator=" + std::string(1024 * 1024, '7') + "\n" + good},
        {"repeated group and key", "[Session]\nNotesPerSession=3\n[OnsetDetection]\n[Session]\nNotesPerSession=9\n" + good},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DetectionConfig config = load(c.text);
        EXPECT_EQ(config.overlapDenominator, 8u);
        // Whatever the toolkit makes of the rest, the good entry is either read or left default.
        EXPECT_TRUE(config.notesPerSession == 9 || config.notesPerSession == 3 || config.notesPerSession == 20)
            << config.notesPerSession;
    }
}

TEST_F(DetectionConfigTest, AbsurdFilesGiveTheDefaultsAndOneLineSayingWhy)
{
    // A real detection.ini has a few hundred bytes and groups one level deep.
    const std::string good = "[Session]\nNotesPerSession=9\n";
    // good is 28 bytes, so for a size of 32768 the result is 28 + "#" + 32738 'c' + "\n" = 32768
    // bytes. The size must be at least 30.
    const auto padded = [&](std::size_t size) { // a comment fills the file up to `size` bytes
        return good + "#" + std::string(size - good.size() - 2, 'c') + "\n";
    };
    const std::string tooLarge = "the whole file: it is larger than 32768 bytes, using the defaults";
    const std::string tooDeep = "the whole file: a group in it is nested more than 32 levels deep, using the defaults";
    // Each limit is probed at its edge: 32768 bytes and 32 levels pass, while one byte or one
    // level more is refused. When a file breaks both limits, as in the 150,000-level case, only
    // the size line is given. The escaped-slash forms of nestedGroup must meet the same depth
    // limit as the plain ones.
    const struct { const char* what; std::string text; std::string line; } cases[] = {
        {"exactly 32 KiB", padded(32 * 1024), ""},
        {"one byte more", padded(32 * 1024 + 1), tooLarge},
        {"a group 32 levels deep", good + nestedGroup(32), ""},
        {"a group 33 levels deep", good + nestedGroup(33), tooDeep},
        {"150,000 levels in 300 KB", good + nestedGroup(150000), tooLarge},
        {"a group 32 levels deep, escaped slashes", good + nestedGroup(32, "\\/"), ""},
        {"a group 33 levels deep, escaped slashes", good + nestedGroup(33, "\\/"), tooDeep},
        {"10,900 levels of escaped slashes in 32,700 bytes", good + nestedGroup(10900, "\\/"), tooDeep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DetectionConfig config = load(c.text);
        // Accepted files must yield the good entry, 9. A refused file gives exactly one line and
        // leaves every field at its default, including NotesPerSession, even though that entry was
        // valid.
        if (c.line.empty()) {
            EXPECT_TRUE(issues.empty());
            EXPECT_EQ(config.notesPerSession, 9);
        } else {
            EXPECT_EQ(issues, std::vector<std::string>{c.line});
            expectDefaults(config);
        }
    }
}

TEST_F(DetectionConfigTest, A94MegabyteFileIsRefusedWithoutBeingRead)
{
    const auto path = temp.path() / "detection.ini";
    writeFile(path, "[Session]\nNotesPerSession=9\n");
    // The 28-byte file is extended to 94 MiB; the refusal uses the same 32768-byte message
    // whatever the actual size.
    std::filesystem::resize_file(path, 94u * 1024 * 1024);
    const DetectionConfig config = loadDetectionConfig(wxString::FromUTF8(path.string()), issues);
    expectDefaults(config);
    EXPECT_EQ(issues, std::vector<std::string>{"the whole file: it is larger than 32768 bytes, using the defaults"});
}

TEST_F(DetectionConfigTest, AFifoInPlaceOfTheFileCountsAsNoFile)
{
    const auto path = temp.path() / "detection.ini";
    // ASSERT ends the test if the FIFO cannot be created, since the rest depends on it.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // The watchdog starts before the load, so a loader that blocks opening the FIFO for reading is
    // released after the default ten seconds instead of hanging the run.
    FifoWatchdog watchdog(path);
    const DetectionConfig config = loadDetectionConfig(wxString::FromUTF8(path.string()), issues);
    // hadToStep stays false only if the loader returned before the watchdog's patience ran out.
    EXPECT_FALSE(watchdog.hadToStep()) << "loading waited on the FIFO";
    // A FIFO counts as no file at all: defaults and no issue line.
    expectDefaults(config);
    EXPECT_TRUE(issues.empty());
}

TEST(DetectionConfigFormat, FloatsPrintLikePercentG)
{
    // Like %g, the exponent has at least two digits, so 1e-9 prints as 1e-09, and 1000 prints
    // without trailing zeros or a decimal point.
    EXPECT_EQ(formatFloat(1e-9f), "1e-09");
    EXPECT_EQ(formatFloat(0.0001f), "0.0001");
    EXPECT_EQ(formatFloat(1000.0f), "1000");
    EXPECT_EQ(formatFloat(0.0f), "0");
    EXPECT_EQ(formatFloat(1.0f), "1");
    // Infinity prints as "inf", matching how the nan and inf entries are echoed in the range
    // messages above.
    EXPECT_EQ(formatFloat(std::numeric_limits<float>::infinity()), "inf");
}
