/*
 * Runs tasks by index on a set of std::jthread workers that share an atomic counter, while the
 * calling thread waits on a condition variable and calls tick between waits. Each worker takes the
 * next index until count is reached, stop is set or a task fails. The first failure is kept and
 * raised again once every worker has been joined.
 */
#include "workers/WorkPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane {

void RunPool(size_t count, int jobs, const std::function<void(size_t)>& task,
             const std::function<void()>& tick, std::chrono::milliseconds interval,
             const std::atomic<bool>* stop) {
    // jobs of 0 gives one thread; count 3 with jobs 8 gives three; count 0 starts none, and the
    // wait ends at once.
    const size_t threads = std::min(count, static_cast<size_t>(std::max(jobs, 1)));
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::condition_variable finishedCv;
    size_t finished = 0;
    std::exception_ptr failure;

    auto worker = [&] {
        for (size_t i;
             !(stop && stop->load(std::memory_order_acquire)) && (i = next.fetch_add(1)) < count;) {
            try {
                task(i);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!failure)
                    failure = std::current_exception();
                // Every later fetch_add then returns at least count, so each worker leaves its
                // loop after its current task.
                next.store(count); // no new work after a failure
            }
        }
        std::lock_guard lock(mutex);
        ++finished;
        finishedCv.notify_one();
    };

    std::vector<std::jthread> pool;
    pool.reserve(threads);
    for (size_t t = 0; t < threads; ++t)
        pool.emplace_back(worker);
    {
        std::unique_lock lock(mutex);
        while (!finishedCv.wait_for(lock, interval, [&] { return finished == threads; })) {
            if (tick) {
                lock.unlock();
                tick();
                lock.lock();
            }
        }
    }
    // Clearing joins each jthread, so failure is read only after no worker can write it.
    pool.clear();
    if (failure)
        std::rethrow_exception(failure);
}

int DefaultJobs() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

} // namespace korvane
