#pragma once
// Every register access the driver made, in order: what a test asserts on when
// it checks which registers were touched, with which values, and in what order.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace device_model {

enum class AccessKind : uint8_t { Read, Write };

struct RegisterAccess {
    uint32_t offset;
    // The value the read returned, or the value written.
    uint32_t value;
    AccessKind kind;

    bool operator==(const RegisterAccess& other) const
    {
        return offset == other.offset && value == other.value && kind == other.kind;
    }
};

class AccessLog {
public:
    void Record(uint32_t offset, uint32_t value, AccessKind kind);
    void Clear();
    // A long simulation may switch recording off; it is on at construction.
    void SetEnabled(bool enabled);

    const std::vector<RegisterAccess>& Entries() const { return m_entries; }
    bool Empty() const { return m_entries.empty(); }
    size_t Size() const { return m_entries.size(); }

    // The values written to one register, in order.
    std::vector<uint32_t> WritesTo(uint32_t offset) const;
    size_t CountReads(uint32_t offset) const;
    size_t CountWrites(uint32_t offset) const;
    // Whether any access touched the register.
    bool Touched(uint32_t offset) const;

private:
    std::vector<RegisterAccess> m_entries;
    bool m_enabled = true;
};

}  // namespace device_model
