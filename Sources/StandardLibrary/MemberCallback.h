#pragma once
// A Callback bound to one member function of one target component.
//
// The event source holds the callback through a shared reference, and the
// target keeps the same callback as one of its kept objects: when the target is
// destroyed its holder calls OnHolderDestroyed, which unbinds the callback, so
// an event that still arrives afterwards calls nothing. A target that keeps its
// callback as a member unbinds it in its own destructor as well, so that the
// callback is cut off before any of the target's members go. Invoke runs in whatever
// context the event source calls it, the interrupt service routine included,
// and takes no lock: it reads the target once, atomically, and calls through
// that copy only when it is set. The method never changes after construction,
// so Unbind clears only the target: a method pointer cleared while another
// processor reads it would be a torn two-word read.
#include <type_traits>

#include "Platform/Ntddk.h"
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/KeptObject.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/SharedPointer.h"

namespace kstd {

// Control-block tags of the two make sites.
constexpr ULONG sc_memberCallbackPoolTag = MakePoolTag("0004");
constexpr ULONG sc_memberCallbackWithDefaultPoolTag = MakePoolTag("0005");

namespace detail {

// What an unbound callback returns: nothing, or the stored default result.
template <typename Result>
struct CallbackDefaultResult {
    Result value{};
    Result Get() const { return value; }
};

template <>
struct CallbackDefaultResult<void> {
    void Get() const {}
};

template <typename T>
struct NonDeduced {
    using Type = T;
};

}  // namespace detail

template <typename Target, typename Signature>
class MemberCallback;

template <typename Target, typename Result, typename... Arguments>
class MemberCallback<Target, Result(Arguments...)> final : public Callback<Result(Arguments...)>, public KeptObject {
public:
    using Method = Result (Target::*)(Arguments...);

    MemberCallback(Target* target, Method method) : m_target(target), m_method(method) {}

    template <typename R = Result, typename = std::enable_if_t<!std::is_void_v<R>>>
    MemberCallback(Target* target, Method method, R defaultResult)
        : m_target(target), m_method(method), m_defaultResult{defaultResult}
    {
    }

    ~MemberCallback() override { Unbind(); }

    MemberCallback(const MemberCallback&) = delete;
    MemberCallback& operator=(const MemberCallback&) = delete;

    Result Invoke(Arguments... arguments) override
    {
        Target* target = static_cast<Target*>(InterlockedCompareExchangePointer(&m_target, nullptr, nullptr));
        Method method = m_method;
        if (target == nullptr || method == nullptr) {
            return m_defaultResult.Get();
        }
        return (target->*method)(kstd::forward<Arguments>(arguments)...);
    }

    // Forgets the target for good (a call then gives the default result). Harmless twice.
    void Unbind()
    {
        InterlockedExchangePointer(&m_target, nullptr);
    }

    void OnHolderDestroyed() override { Unbind(); }

private:
    // The target as the method's class sees it; read and cleared atomically.
    PVOID volatile m_target;
    const Method m_method;
    detail::CallbackDefaultResult<Result> m_defaultResult;
};

namespace detail {

// A callback the target could not keep would never hear of the target's
// destruction and would call into freed memory afterwards: it is unbound and
// given up, and the caller sees the same empty result as for no memory.
template <typename Callback, typename Holder>
void KeepWithTarget(SharedPointer<Callback>& callback, Holder* target)
{
    if (!callback || target == nullptr) {
        return;
    }
    if (!NT_SUCCESS(target->AddObject(SharedPointer<KeptObject>(callback)))) {
        callback->Unbind();
        callback.Reset();
    }
}

}  // namespace detail

// A callback of `method` on `target`, kept alive by the target for its lifetime
// (ObjectHolder::AddObject). Empty when it cannot be allocated or the target
// cannot keep it; the caller checks and reports.
template <typename Holder, typename Class, typename Result, typename... Arguments>
SharedPointer<MemberCallback<Class, Result(Arguments...)>> MakeMemberCallback(Holder* target,
                                                                             Result (Class::*method)(Arguments...))
{
    auto callback = MakeShared<MemberCallback<Class, Result(Arguments...)>>(sc_memberCallbackPoolTag,
                                                                             static_cast<Class*>(target), method);
    detail::KeepWithTarget(callback, target);
    return callback;
}

// The same, returning `defaultResult` once the callback is unbound.
template <typename Holder, typename Class, typename Result, typename... Arguments>
SharedPointer<MemberCallback<Class, Result(Arguments...)>> MakeMemberCallback(
    Holder* target, Result (Class::*method)(Arguments...), typename detail::NonDeduced<Result>::Type defaultResult)
{
    static_assert(!std::is_void_v<Result>, "a default result needs a result type");
    auto callback = MakeShared<MemberCallback<Class, Result(Arguments...)>>(
        sc_memberCallbackWithDefaultPoolTag, static_cast<Class*>(target), method, defaultResult);
    detail::KeepWithTarget(callback, target);
    return callback;
}

}  // namespace kstd
