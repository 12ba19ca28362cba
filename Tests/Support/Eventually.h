#pragma once
// Waits, yielding, for a condition another thread makes true: whether it came
// true within `bound` (a bound that a failing test waits out, not a timing).
#include <chrono>
#include <thread>

namespace testing_support {

template <typename Condition>
bool Eventually(Condition condition, std::chrono::steady_clock::duration bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

}  // namespace testing_support
