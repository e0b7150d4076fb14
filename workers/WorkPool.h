#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>

namespace korvane {

// Runs task(i) for every i below count on up to jobs threads, which take the indexes in
// ascending order. The calling thread waits and calls tick about every interval (for a
// progress line). The first exception a task throws is raised again after all threads ended.
// Once stop is set no thread takes another index; tasks already running finish. The
// parallel engine of both programs.
void RunPool(size_t count, int jobs, const std::function<void(size_t)>& task,
             const std::function<void()>& tick = {},
             std::chrono::milliseconds interval = std::chrono::milliseconds(250),
             const std::atomic<bool>* stop = nullptr);

// One job per core.
int DefaultJobs();

} // namespace korvane
