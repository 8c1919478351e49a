// The render threads, kept from frame to frame: a frame wakes them instead of starting
// new ones, and ends once its work is done rather than when the last of them has been
// scheduled. On a busy machine starting a dozen threads and waiting for each to run
// costs milliseconds, more than a small frame's own work.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace hostsim {

class WorkerPool {
public:
    WorkerPool() = default;
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;
    ~WorkerPool();

    // Runs work(i) for each i from 1 to count - 1 on the pool's threads (started on
    // first need, then kept), and meanwhile() on the calling thread; returns once
    // meanwhile has returned and every thread that took up the job has finished it. A
    // thread that wakes only after that takes nothing, so `work` must itself share out
    // the frame's work (as its tiles are) and leave none to a particular i.
    void run(int count, const std::function<void(int)> &work,
             const std::function<void()> &meanwhile);

private:
    void serve(int index);

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;  // thread k serves index k + 1
    const std::function<void(int)> *job_ = nullptr;
    int count_ = 0;
    std::uint64_t generation_ = 0;
    int active_ = 0;
    bool stop_ = false;
};

}  // namespace hostsim
