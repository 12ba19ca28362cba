#pragma once
// Work of another processor (the class extension's grant): a thread of its
// own, started before the moment the work is meant for and running beside the
// queue's advance or creation until a hook of the test lets it go and waits
// until it is done. So the worst moment is held open, the same one in every
// run, while the work really runs on another thread: no hook starts or joins
// one.
//
// Against an advance the two signals are relaxed atomics, which order
// nothing for ThreadSanitizer: what the queue read of the grant before the
// hook, and what it reads after it, stand unordered against the grant's
// writes unless the driver's own atomics order them, as they would on two
// processors. A test whose hold itself keeps the two apart may have the
// signals order everything before them (the test's own objects included).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>

#include "Support/Eventually.h"

namespace netadapter_testing {

class OtherProcessor {
public:
    enum class Signals { OrderNothing, OrderEverything };

    explicit OtherProcessor(std::function<void()> work, Signals signals = Signals::OrderNothing)
        : m_store(signals == Signals::OrderNothing ? std::memory_order_relaxed : std::memory_order_release),
          m_load(signals == Signals::OrderNothing ? std::memory_order_relaxed : std::memory_order_acquire),
          m_thread([this, work = std::move(work)] { Run(work); })
    {
    }
    // A thread never let go ends without doing its work; one whose work never
    // ends stops the run, saying so, where a join would wait for ever.
    ~OtherProcessor()
    {
        State waiting = State::Waiting;
        (void)m_state.compare_exchange_strong(waiting, State::Cancelled, std::memory_order_relaxed);
        if (m_state.load(std::memory_order_relaxed) == State::Go &&
            !testing_support::Eventually([this] { return Done(); }, std::chrono::seconds(10))) {
            std::fprintf(stderr, "the other processor's work did not end\n");
            std::abort();
        }
        m_thread.join();
    }
    OtherProcessor(const OtherProcessor&) = delete;
    OtherProcessor& operator=(const OtherProcessor&) = delete;

    // From the hook: lets the work go and waits until it is done; false when
    // it was let go before or did not end within a bound only a hang reaches.
    bool RunNow()
    {
        State waiting = State::Waiting;
        if (!m_state.compare_exchange_strong(waiting, State::Go, m_store, std::memory_order_relaxed)) {
            return false;
        }
        return testing_support::Eventually([this] { return Done(); }, std::chrono::seconds(10));
    }
    bool Done() const { return m_state.load(m_load) == State::Done; }

private:
    enum class State { Waiting, Go, Done, Cancelled };

    void Run(const std::function<void()>& work)
    {
        // Spinning already, so that only the signal stands between the hook and the work.
        State state;
        while ((state = m_state.load(m_load)) == State::Waiting) {
            std::this_thread::yield();
        }
        if (state == State::Go) {
            work();
            m_state.store(State::Done, m_store);
        }
    }

    const std::memory_order m_store;
    const std::memory_order m_load;
    std::atomic<State> m_state{State::Waiting};
    std::thread m_thread;
};

}  // namespace netadapter_testing
