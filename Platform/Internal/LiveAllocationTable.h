#pragma once
// The pool's live allocations by address: an open-addressed table in one
// block of its own (linear probing, removal by shifting the entries after a
// hole back into it), so that recording an allocation allocates nothing,
// and finding one is a probe or two where a tree walked twenty nodes. It
// doubles when half full. The pool's lock guards it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::pool {

struct LiveAllocation {
    uint32_t tag;
    size_t size;
    uint64_t sequence;
    bool paged;
};

class LiveAllocationTable {
public:
    size_t Size() const { return m_count; }

    // The allocation at `address`, or null when none is live there.
    LiveAllocation* Find(const void* address)
    {
        if (m_count == 0) {
            return nullptr;
        }
        for (size_t at = Home(address);; at = (at + 1) & m_mask) {
            Slot& slot = m_slots[at];
            if (slot.address == address) {
                return &slot.allocation;
            }
            if (slot.address == nullptr) {
                return nullptr;
            }
        }
    }

    // `address` is not live (the pool has just had it from the heap).
    void Insert(const void* address, const LiveAllocation& allocation)
    {
        if (2 * (m_count + 1) > m_slots.size()) {
            Grow();
        }
        size_t at = Home(address);
        while (m_slots[at].address != nullptr) {
            at = (at + 1) & m_mask;
        }
        m_slots[at] = Slot{address, allocation};
        ++m_count;
    }

    // `allocation` is what Find returned.
    void Erase(LiveAllocation* allocation)
    {
        size_t hole = static_cast<size_t>(reinterpret_cast<Slot*>(reinterpret_cast<char*>(allocation) -
                                                                  offsetof(Slot, allocation)) -
                                          m_slots.data());
        // An entry after the hole moves into it unless its home lies after the
        // hole, where a probe from its home would no longer pass the hole.
        for (size_t next = (hole + 1) & m_mask; m_slots[next].address != nullptr; next = (next + 1) & m_mask) {
            const size_t home = Home(m_slots[next].address);
            if (((next - home) & m_mask) >= ((next - hole) & m_mask)) {
                m_slots[hole] = m_slots[next];
                hole = next;
            }
        }
        m_slots[hole].address = nullptr;
        --m_count;
    }

    template <typename Visit>
    void ForEach(Visit visit) const
    {
        for (const Slot& slot : m_slots) {
            if (slot.address != nullptr) {
                visit(slot.address, slot.allocation);
            }
        }
    }

private:
    struct Slot {
        const void* address;
        LiveAllocation allocation;
    };
    static constexpr size_t sc_firstSize = 1024;

    size_t Home(const void* address) const
    {
        // Blocks are 16-byte aligned: the low bits say nothing.
        const uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)) >> 4;
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & m_mask;
    }

    void Grow()
    {
        std::vector<Slot> old(m_slots.empty() ? sc_firstSize : 2 * m_slots.size(), Slot{nullptr, {}});
        old.swap(m_slots);
        m_mask = m_slots.size() - 1;
        m_count = 0;
        for (const Slot& slot : old) {
            if (slot.address != nullptr) {
                Insert(slot.address, slot.allocation);
            }
        }
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    size_t m_count = 0;
};

}  // namespace platform::pool
