#pragma once

// Times of many repetitions of one step, in the CPU time of the calling
// thread, summarised as mean, median, 99th and 99.9th percentile and maximum,
// with the largest wall-clock time beside them. On a busy machine a single
// wall-clock maximum mostly measures how long the thread was preempted, not
// the work it did.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <ctime>
#include <vector>

namespace bench {

inline double threadCpuMicroseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
}

struct Lap {
    double cpuUs;
    double wallUs;
};

// Started on construction; lap() reads both clocks.
class Stopwatch {
public:
    Stopwatch() : wall_(std::chrono::steady_clock::now()), cpu_(threadCpuMicroseconds()) {}
    Lap lap() const
    {
        const double cpu = threadCpuMicroseconds() - cpu_;
        return Lap{cpu, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wall_).count()};
    }

private:
    std::chrono::steady_clock::time_point wall_;
    double cpu_;
};

class StepTimes {
public:
    void add(const Lap& lap)
    {
        wallWorst_ = std::max(wallWorst_, lap.wallUs);
        cpu_.push_back(lap.cpuUs);
        cpuTotal_ += lap.cpuUs;
        sorted_ = false;
    }
    long count() const { return static_cast<long>(cpu_.size()); }
    double cpuTotal() const { return cpuTotal_; }
    double mean() const { return cpu_.empty() ? 0.0 : cpuTotal_ / static_cast<double>(cpu_.size()); }
    // Nearest-rank percentile of the CPU times; 100 gives the maximum.
    double percentile(double p)
    {
        if (cpu_.empty())
            return 0.0;
        if (!sorted_)
            std::sort(cpu_.begin(), cpu_.end());
        sorted_ = true;
        const double rank = std::ceil(p / 100.0 * static_cast<double>(cpu_.size()));
        return cpu_[static_cast<std::size_t>(std::clamp(rank, 1.0, static_cast<double>(cpu_.size()))) - 1];
    }
    double worst() { return percentile(100.0); }
    double wallWorst() const { return wallWorst_; }

private:
    std::vector<double> cpu_; // microseconds
    double cpuTotal_ = 0.0;
    double wallWorst_ = 0.0;
    bool sorted_ = false;
};

} // namespace bench
