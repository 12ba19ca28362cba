#pragma once
// A callback object with one operation: how operating-system events (interrupt
// service and deferred calls, DPCs, timers, work items, notifications) reach a
// component. Event sources hold callbacks through shared references.
namespace kstd {

template <typename Signature>
class Callback;

template <typename Result, typename... Arguments>
class Callback<Result(Arguments...)> {
public:
    virtual Result Invoke(Arguments... arguments) = 0;
    virtual ~Callback() = default;

protected:
    Callback() = default;
    Callback(const Callback&) = default;
    Callback& operator=(const Callback&) = default;
};

}  // namespace kstd
