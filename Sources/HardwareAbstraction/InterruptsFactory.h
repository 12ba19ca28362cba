#pragma once
// Where rings and the link get their interrupt sources. Each source calls its
// callback, without arguments and without a driver lock held, from the
// interrupt's deferred call whenever one of its causes is pending; the callback
// must not block. The source is a tree node under `parent` (under the factory
// when none is given) and stays registered while a reference to it is held.
//
// An empty result means the source could not be made; the factory has reported
// why, and the caller reports its own empty reference.
#include "Platform/Ntddk.h"
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/SharedPointer.h"

class InterruptControl;
class ObjectTreeNode;

// What an interrupt source calls when its causes fire.
using InterruptAssertedCallback = kstd::Callback<void()>;

class InterruptsFactory {
public:
    virtual ~InterruptsFactory() = default;

    // The source of receive ring `queueId`, named "Rx Queue " + id + " Interrupt Control".
    virtual kstd::SharedPointer<InterruptControl> AllocateRxInterrupt(
        ULONG queueId, kstd::SharedPointer<InterruptAssertedCallback>&& interruptAssertedCallback,
        ObjectTreeNode* parent) = 0;
    // The source of transmit ring `queueId`, named "Tx Queue " + id + " Interrupt Control".
    virtual kstd::SharedPointer<InterruptControl> AllocateTxInterrupt(
        ULONG queueId, kstd::SharedPointer<InterruptAssertedCallback>&& interruptAssertedCallback,
        ObjectTreeNode* parent) = 0;
    // The link-change source, named "Link Interrupt Control".
    virtual kstd::SharedPointer<InterruptControl> AllocateLinkInterrupt(
        kstd::SharedPointer<InterruptAssertedCallback>&& interruptAssertedCallback, ObjectTreeNode* parent) = 0;

protected:
    InterruptsFactory() = default;
    InterruptsFactory(const InterruptsFactory&) = delete;
    InterruptsFactory& operator=(const InterruptsFactory&) = delete;
};
