/*
 * Hands one job at a time to threads that outlive it. run publishes the job under the mutex and
 * raises the generation. Each serve loop compares that number with the last it saw, so it takes a
 * job at most once, and counts itself in active_ while it works outside the lock.
 */
#include "render/worker_pool.h"

#include <stdexcept>
#include <string>
#include <system_error>

namespace hostsim {

WorkerPool::~WorkerPool()
{
    {
        // Set under the mutex, so a thread between testing stop_ and sleeping cannot miss the
        // wake.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_) t.join();
}

void WorkerPool::run(int count, const std::function<void(int)> &work,
                     const std::function<void()> &meanwhile)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A thread the system will not start fails the frame with the reason; those
        // started wait in the pool and are joined with it.
        try {
            while (static_cast<int>(threads_.size()) + 1 < count)
                threads_.emplace_back(&WorkerPool::serve, this,
                                      static_cast<int>(threads_.size()) + 1);
        } catch (const std::system_error &e) {
            throw std::runtime_error("cannot start render thread " +
                                     std::to_string(threads_.size() + 2) + " of " +
                                     std::to_string(count) + ": " + e.code().message());
        }
        job_ = &work;
        count_ = count;
        ++generation_;
    }
    wake_.notify_all();
    meanwhile();
    std::unique_lock<std::mutex> lock(mutex_);
    // Withdrawn before the wait, so a thread waking late cannot pick up `work` after run has
    // returned.
    job_ = nullptr;
    done_.wait(lock, [&] { return active_ == 0; });
}

void WorkerPool::serve(int index)
{
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || (job_ && generation_ != seen); });
        if (stop_) return;
        seen = generation_;
        // Threads kept from a larger job sit this one out: with count 3 only indices 1 and 2 work.
        if (index >= count_) continue;
        const std::function<void(int)> &work = *job_;
        ++active_;
        lock.unlock();
        work(index);
        lock.lock();
        if (--active_ == 0) done_.notify_all();
    }
}

}  // namespace hostsim
