#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

// Guards code that must not wait on a FIFO. If the code is still busy when the
// patience runs out, the watchdog opens the FIFO's writing end and closes it
// again, which releases a reader stuck in its open (it then reads an empty
// file), so a fault shows as a failed check of `hadToStep()`, not as a hang.
class FifoWatchdog {
public:
    explicit FifoWatchdog(std::filesystem::path fifo, std::chrono::seconds patience = std::chrono::seconds(10))
        : fifo_(std::move(fifo)), thread_([this, patience] { watch(patience); })
    {
    }
    ~FifoWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    bool hadToStep() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return stepped_;
    }

private:
    void watch(std::chrono::seconds patience)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, patience, [this] { return done_; }))
            return;
        stepped_ = true;
        // Keep trying until released: the reader may not have reached its open.
        while (!done_) {
            const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; });
        }
    }

    std::filesystem::path fifo_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool stepped_ = false;
    std::thread thread_;
};
