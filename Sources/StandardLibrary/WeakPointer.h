#pragma once
// A reference that observes a shared object without keeping it alive: it holds
// one weak count, which keeps only the control block. Lock hands out a
// SharedPointer while the object still lives.
#include <type_traits>

#include "StandardLibrary/Move.h"
#include "StandardLibrary/SharedPointer.h"

namespace kstd {

template <typename T>
class WeakPointer {
public:
    WeakPointer() = default;

    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    WeakPointer(const SharedPointer<U>& shared)
    {
        Adopt(static_cast<T*>(shared.m_object), shared.m_controlBlock);
    }

    WeakPointer(const WeakPointer& other) { Adopt(other.m_object, other.m_controlBlock); }

    WeakPointer(WeakPointer&& other) noexcept : m_object(other.m_object), m_controlBlock(other.m_controlBlock)
    {
        other.m_object = nullptr;
        other.m_controlBlock = nullptr;
    }

    ~WeakPointer() { Release(); }

    WeakPointer& operator=(const WeakPointer& other)
    {
        WeakPointer copy(other);
        Swap(copy);
        return *this;
    }

    WeakPointer& operator=(WeakPointer&& other) noexcept
    {
        if (this != &other) {
            WeakPointer taken(kstd::move(other));
            Swap(taken);
        }
        return *this;
    }

    void Swap(WeakPointer& other) noexcept
    {
        T* object = m_object;
        SharedPointerControlBlock* block = m_controlBlock;
        m_object = other.m_object;
        m_controlBlock = other.m_controlBlock;
        other.m_object = object;
        other.m_controlBlock = block;
    }

    void Reset() { Release(); }

    // A shared reference while the object lives, else an empty one; a failed
    // Lock changes no count.
    SharedPointer<T> Lock() const
    {
        if (m_controlBlock == nullptr || !m_controlBlock->TryAddUse()) {
            return SharedPointer<T>();
        }
        return SharedPointer<T>(m_object, m_controlBlock);
    }

    SharedPointerControlBlock* GetControlBlock() const { return m_controlBlock; }

private:
    void Adopt(T* object, SharedPointerControlBlock* block)
    {
        if (object == nullptr || block == nullptr) {
            return;
        }
        block->AddWeak();
        m_object = object;
        m_controlBlock = block;
    }

    // An empty weak pointer (default-made, moved from, made from an empty
    // shared pointer) has no block and touches no count.
    void Release()
    {
        SharedPointerControlBlock* block = m_controlBlock;
        m_object = nullptr;
        m_controlBlock = nullptr;
        if (block != nullptr) {
            block->ReleaseWeak();
        }
    }

    T* m_object = nullptr;
    SharedPointerControlBlock* m_controlBlock = nullptr;
};

}  // namespace kstd
