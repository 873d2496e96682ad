/*
 * Checks that openRegularFile opens only regular files and links to them. It must report every
 * other kind of path as NotRegular, Missing or Failed without waiting on it. Each case runs with a
 * FifoWatchdog on the test FIFO, and hadToStep must stay false, so an open that blocked waiting
 * for a writer fails the case. On success the returned stream must read back the whole 12-byte
 * file.
 */
#include "core/RegularFile.h"

#include "FifoWatchdog.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

TEST(RegularFile, OnlyARegularFileIsOpenedAndNothingElseIsWaitedOn)
{
    TempFolder temp;
    const fs::path regular = temp.path() / "regular.bin";
    // The explicit length of 12 keeps the embedded zero bytes, which a plain C-string constructor
    // would stop at.
    writeFile(regular, std::string("RIFF\0\0\0\0sfbk", 12));
    const fs::path fifo = temp.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(temp.path() / "folder");
    fs::create_symlink(regular, temp.path() / "link");
    fs::create_symlink(fifo, temp.path() / "link-to-fifo");
    fs::create_symlink(temp.path() / "gone", temp.path() / "dangling");

    const struct { const char* name; fs::path path; FileOpenOutcome outcome; } cases[] = {
        {"regular file", regular, FileOpenOutcome::Opened},
        {"link to a regular file", temp.path() / "link", FileOpenOutcome::Opened},
        {"FIFO without a writer", fifo, FileOpenOutcome::NotRegular},
        {"link to a FIFO", temp.path() / "link-to-fifo", FileOpenOutcome::NotRegular},
        {"folder", temp.path() / "folder", FileOpenOutcome::NotRegular},
        {"character device", "/dev/zero", FileOpenOutcome::NotRegular},
        {"missing", temp.path() / "none", FileOpenOutcome::Missing},
        {"dangling link", temp.path() / "dangling", FileOpenOutcome::Missing},
        {"below a regular file", regular / "x", FileOpenOutcome::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FifoWatchdog watchdog(fifo);
        const RegularFile opened = openRegularFile(c.path.c_str());
        EXPECT_FALSE(watchdog.hadToStep()) << "the open waited for a writer";
        EXPECT_EQ(opened.outcome, c.outcome);
        // The stream must be non-null exactly when the outcome is Opened, so a stream is never
        // returned alongside an error outcome.
        EXPECT_EQ(opened.file != nullptr, c.outcome == FileOpenOutcome::Opened);
        if (opened.file == nullptr)
            continue;
        EXPECT_EQ(opened.size, 12u);
        // An ordinary blocking stream: the whole file reads back.
        char bytes[16] = {};
        EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, opened.file), 12u);
        EXPECT_EQ(std::string(bytes, 4), "RIFF");
        // Closed here so that each case's stream is released before the next case opens the same
        // file.
        std::fclose(opened.file);
    }
}
