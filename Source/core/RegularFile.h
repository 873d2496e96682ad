#pragma once

// Opening a file that the user, or one of their tools, may have replaced by
// something else. A FIFO in its place would block an ordinary open until some
// process writes to it, and a device can deliver bytes for ever, so only a
// regular file is accepted, and the open itself never waits. Header only, so
// that the synthesizer can use it without the toolkit behind the rest of core.

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

enum class FileOpenOutcome {
    Opened,     // `file` is open for binary reading and belongs to the caller
    Missing,    // nothing at the path (or a dangling link)
    NotRegular, // a FIFO, device, socket or folder: nothing was read from it
    Failed,     // it exists but cannot be opened (permissions and the like)
};

struct RegularFile {
    FileOpenOutcome outcome = FileOpenOutcome::Failed;
    std::FILE* file = nullptr; // when opened; the caller closes it
    std::uint64_t size = 0;    // bytes, when opened
};

inline RegularFile openRegularFile(const char* path)
{
    RegularFile result;
#ifdef _WIN32
    const int fd = ::_open(path, _O_RDONLY | _O_BINARY);
    struct _stat64 info;
    const bool known = fd >= 0 && ::_fstat64(fd, &info) == 0;
    const bool regular = known && (info.st_mode & _S_IFMT) == _S_IFREG;
#else
    // Non-blocking only for the open: a FIFO without a writer would otherwise
    // wait here. Regular files ignore the flag; it is cleared below anyway.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat info;
    const bool known = fd >= 0 && ::fstat(fd, &info) == 0;
    const bool regular = known && S_ISREG(info.st_mode);
#endif
    if (fd < 0) {
        result.outcome = errno == ENOENT ? FileOpenOutcome::Missing : FileOpenOutcome::Failed;
        return result;
    }
    if (regular) {
#ifdef _WIN32
        result.file = ::_fdopen(fd, "rb");
#else
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags != -1)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        result.file = ::fdopen(fd, "rb");
#endif
    }
    if (result.file == nullptr) {
#ifdef _WIN32
        ::_close(fd);
#else
        ::close(fd);
#endif
        result.outcome = known && !regular ? FileOpenOutcome::NotRegular : FileOpenOutcome::Failed;
        return result;
    }
    result.outcome = FileOpenOutcome::Opened;
    result.size = static_cast<std::uint64_t>(info.st_size);
    return result;
}
