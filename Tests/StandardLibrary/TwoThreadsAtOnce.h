#pragma once
// Runs work(0) on this thread and work(1) on a second one, each starting only
// once both are up, so that the two really overlap.
#include <atomic>
#include <thread>

namespace library_testing {

template <typename Work>
void RunOnTwoThreadsAtOnce(Work work)
{
    std::atomic<int> started{0};
    auto run = [&](int which) {
        started.fetch_add(1);
        while (started.load() < 2) {
        }
        work(which);
    };
    std::thread second(run, 1);
    run(0);
    second.join();
}

}  // namespace library_testing
