#pragma once
// Reference counts of one shared object.
//
// `uses` counts the SharedPointers; `weak` counts the WeakPointers plus one
// that all SharedPointers hold together while uses is above 0. The object is
// disposed of when uses falls to 0, the block itself when weak falls to 0.
// Both counts change only through interlocked operations, so references may be
// taken and dropped on any processor at once; the pointer variables themselves
// are guarded by whoever holds them.
#include <new>

#include "Platform/Ntddk.h"
#include "StandardLibrary/PoolTag.h"

namespace kstd {

// Tag of every object made by MakeShared. Control blocks carry their call site's tag.
constexpr ULONG sc_sharedObjectPoolTag = MakePoolTag("dptr");

class SharedPointerControlBlock {
public:
    virtual ~SharedPointerControlBlock();
    // Destroys and frees the object.
    virtual void Dispose() = 0;
    // Destroys and frees the block.
    virtual void DeleteThis() = 0;

    SharedPointerControlBlock(const SharedPointerControlBlock&) = delete;
    SharedPointerControlBlock& operator=(const SharedPointerControlBlock&) = delete;

    void AddUse() { InterlockedIncrement(&m_uses); }
    void AddWeak() { InterlockedIncrement(&m_weak); }

    void ReleaseUse()
    {
        if (InterlockedDecrement(&m_uses) == 0) {
            Dispose();
            ReleaseWeak();
        }
    }

    void ReleaseWeak()
    {
        if (InterlockedDecrement(&m_weak) == 0) {
            DeleteThis();
        }
    }

    // Takes one more use unless the object is already gone. A use count that
    // reached 0 never rises again: the compare-and-exchange only replaces a
    // non-zero value.
    bool TryAddUse()
    {
        LONG current = InterlockedCompareExchange(&m_uses, 0, 0);
        while (current != 0) {
            LONG seen = InterlockedCompareExchange(&m_uses, current + 1, current);
            if (seen == current) {
                return true;
            }
            current = seen;
        }
        return false;
    }

    LONG GetUseCount() { return InterlockedCompareExchange(&m_uses, 0, 0); }
    LONG GetWeakCount() { return InterlockedCompareExchange(&m_weak, 0, 0); }

protected:
    SharedPointerControlBlock() = default;

private:
    LONG volatile m_uses = 1;
    LONG volatile m_weak = 1;
};

// The block of one object of type T, made together with it by MakeShared. T is
// the type that was constructed, so Dispose runs the complete object's
// destructor whatever interface the pointers see it through.
template <typename T>
class SharedObjectControlBlock final : public SharedPointerControlBlock {
public:
    SharedObjectControlBlock() = default;
    ~SharedObjectControlBlock() override = default;

    T* GetObject() const { return m_object; }
    void SetObject(T* object) { m_object = object; }

    void Dispose() override
    {
        T* object = m_object;
        m_object = nullptr;
        if (object != nullptr) {
            object->~T();
            ExFreePoolWithTag(object, sc_sharedObjectPoolTag);
        }
    }

    void DeleteThis() override
    {
        this->~SharedObjectControlBlock();
        ExFreePool(this);
    }

private:
    T* m_object = nullptr;
};

}  // namespace kstd
