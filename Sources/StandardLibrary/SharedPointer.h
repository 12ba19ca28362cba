#pragma once
// A counted reference to an object made by MakeShared.
//
// A SharedPointer is either empty (no object, no block) or names an object
// together with its control block; every copy holds one use. The variable
// itself is not atomic: its holder serialises writes to it, while the counts
// behind it may be changed from any processor.
#include <new>
#include <type_traits>

#include "Platform/Ntddk.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/SharedPointerControlBlock.h"

namespace kstd {

template <typename T>
class WeakPointer;
template <typename T>
class SharedPointer;
template <typename T, typename... Arguments>
SharedPointer<T> MakeShared(ULONG controlBlockTag, Arguments&&... arguments);

template <typename T>
class SharedPointer {
public:
    using ElementType = T;

    SharedPointer() = default;

    SharedPointer(const SharedPointer& other) : m_object(other.m_object), m_controlBlock(other.m_controlBlock)
    {
        if (m_controlBlock != nullptr) {
            m_controlBlock->AddUse();
        }
    }

    SharedPointer(SharedPointer&& other) noexcept : m_object(other.m_object), m_controlBlock(other.m_controlBlock)
    {
        other.m_object = nullptr;
        other.m_controlBlock = nullptr;
    }

    // A copy seen through a base interface: same block, one more use.
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SharedPointer(const SharedPointer<U>& other)
    {
        AdoptCopy(static_cast<T*>(other.m_object), other.m_controlBlock);
    }

    // A move seen through a base interface: takes over the use of the source.
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SharedPointer(SharedPointer<U>&& other) noexcept
    {
        if (other.m_object != nullptr) {
            m_object = static_cast<T*>(other.m_object);
            m_controlBlock = other.m_controlBlock;
        }
        other.m_object = nullptr;
        other.m_controlBlock = nullptr;
    }

    ~SharedPointer() { Release(); }

    // Copy first, then drop the old value: assigning a pointer to itself, or
    // to a pointer that the old object owns, stays safe.
    SharedPointer& operator=(const SharedPointer& other)
    {
        SharedPointer copy(other);
        Swap(copy);
        return *this;
    }

    SharedPointer& operator=(SharedPointer&& other) noexcept
    {
        if (this != &other) {
            SharedPointer taken(kstd::move(other));
            Swap(taken);
        }
        return *this;
    }

    // Another interface of the same object, up to a base or back down to the
    // derived class it was made as; the caller knows the object's class. An
    // empty source gives an empty pointer, never an adjusted null.
    template <typename U>
    static SharedPointer ConvertFrom(const SharedPointer<U>& other)
    {
        SharedPointer converted;
        converted.AdoptCopy(static_cast<T*>(other.m_object), other.m_controlBlock);
        return converted;
    }

    void Reset() { Release(); }

    void Swap(SharedPointer& other) noexcept
    {
        T* object = m_object;
        SharedPointerControlBlock* block = m_controlBlock;
        m_object = other.m_object;
        m_controlBlock = other.m_controlBlock;
        other.m_object = object;
        other.m_controlBlock = block;
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    template <typename U = T, typename = std::enable_if_t<!std::is_void_v<U>>>
    U& operator*() const
    {
        return *m_object;
    }
    explicit operator bool() const { return m_object != nullptr; }

    // The counts behind the pointer, for diagnostics; null when empty.
    SharedPointerControlBlock* GetControlBlock() const { return m_controlBlock; }

private:
    template <typename U>
    friend class SharedPointer;
    template <typename U>
    friend class WeakPointer;
    template <typename U, typename... Arguments>
    friend SharedPointer<U> MakeShared(ULONG controlBlockTag, Arguments&&... arguments);

    // Takes over a use that the caller already holds.
    SharedPointer(T* object, SharedPointerControlBlock* block) : m_object(object), m_controlBlock(block) {}

    void AdoptCopy(T* object, SharedPointerControlBlock* block)
    {
        if (object == nullptr || block == nullptr) {
            return;
        }
        block->AddUse();
        m_object = object;
        m_controlBlock = block;
    }

    // Clears the variable before the count drops, so that a destructor that
    // reaches this pointer again finds it empty.
    void Release()
    {
        SharedPointerControlBlock* block = m_controlBlock;
        m_object = nullptr;
        m_controlBlock = nullptr;
        if (block != nullptr) {
            block->ReleaseUse();
        }
    }

    T* m_object = nullptr;
    SharedPointerControlBlock* m_controlBlock = nullptr;
};

// Makes an object and its control block: the block from the non-paged pool
// with the call site's tag, the object with "dptr". When either allocation
// fails the result is empty and nothing stays allocated; the caller reports.
template <typename T, typename... Arguments>
SharedPointer<T> MakeShared(ULONG controlBlockTag, Arguments&&... arguments)
{
    static_assert(alignof(T) <= 16, "pool memory is 16-byte aligned");
    using Block = SharedObjectControlBlock<T>;

    void* blockMemory = ExAllocatePool2(POOL_FLAG_NON_PAGED, sizeof(Block), controlBlockTag);
    if (blockMemory == nullptr) {
        return SharedPointer<T>();
    }
    Block* block = new (blockMemory) Block();

    void* objectMemory = ExAllocatePool2(POOL_FLAG_NON_PAGED, sizeof(T), sc_sharedObjectPoolTag);
    if (objectMemory != nullptr) {
        if constexpr (std::is_aggregate_v<T>) {
            block->SetObject(new (objectMemory) T{kstd::forward<Arguments>(arguments)...});
        } else {
            block->SetObject(new (objectMemory) T(kstd::forward<Arguments>(arguments)...));
        }
    }

    if (block->GetObject() == nullptr) {
        block->DeleteThis();
        return SharedPointer<T>();
    }
    return SharedPointer<T>(block->GetObject(), block);
}

}  // namespace kstd
