#pragma once
// The controller's 128 KiB register window as the bus sees it.
//
// Every register has a behaviour: by default it reads as last written; a
// definition gives it a reset value, read-only bits, bits that a read clears,
// bits that a written one clears, or bits that clear themselves (at once or
// after a time). Registers with behaviour of their own (the interrupt
// registers, the ring heads and tails, later the PHY's MDIC) attach a hook that
// takes over their reads and writes.
//
// The window is registered with the platform for the lifetime of the object,
// so the driver's READ_REGISTER_ULONG / WRITE_REGISTER_ULONG reach it through
// the mapped base. Accesses are serialised by one recursive lock, which hooks
// and test controls share.
//
// Time-driven effects (delayed self-clearing, later the link partner) are kept
// as events at a virtual time and run when the model is next observed: at any
// register access, at the interrupt line's poll, or by RunDue.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "DeviceModel/AccessLog.h"
#include "Platform/Register.h"

namespace device_model {

class RegisterWindow;

struct RegisterDefinition {
    uint32_t resetValue = 0;
    // Bits a write leaves alone.
    uint32_t readOnlyBits = 0;
    // Bits cleared after a read has returned them.
    uint32_t readClearsBits = 0;
    // Bits a written one clears; a written zero leaves them.
    uint32_t writeOneClearsBits = 0;
    // Bits that clear themselves after a one was written to them.
    uint32_t selfClearingBits = 0;
    // When they clear, in 100-ns units after the write; 0 clears them at once.
    uint64_t selfClearDelay = 0;

    static RegisterDefinition Plain(uint32_t resetValue = 0) { return RegisterDefinition{resetValue}; }
    static RegisterDefinition ReadOnly(uint32_t value = 0) { return RegisterDefinition{value, ~0u}; }
    // A statistics counter: read-only, cleared by every read.
    static RegisterDefinition ClearOnRead() { return RegisterDefinition{0, ~0u, ~0u}; }
    static RegisterDefinition WriteOneToClear(uint32_t bits) { return RegisterDefinition{0, bits, 0, bits}; }
    static RegisterDefinition SelfClearing(uint32_t bits, uint64_t delay = 0)
    {
        return RegisterDefinition{0, 0, 0, 0, bits, delay};
    }
};

// A register with behaviour of its own. Called with the window's lock held.
class RegisterHook {
public:
    virtual ~RegisterHook() = default;
    virtual uint32_t Read(uint32_t offset) = 0;
    virtual void Write(uint32_t offset, uint32_t value) = 0;
};

class RegisterWindow final : public platform::registers::WindowHandler {
public:
    static constexpr uint32_t kLength = 0x20000;
    static constexpr uint64_t kDefaultBusAddress = 0xF7E00000;

    explicit RegisterWindow(uint64_t busAddress = kDefaultBusAddress);
    ~RegisterWindow();
    RegisterWindow(const RegisterWindow&) = delete;
    RegisterWindow& operator=(const RegisterWindow&) = delete;

    // The address the driver accesses (also what MmMapIoSpaceEx gives for the bus address).
    PUCHAR Base() const { return m_base; }
    uint64_t BusAddress() const { return m_busAddress; }
    // Shorthand for tests: an access through the platform's register routines, as the driver makes it.
    uint32_t BusRead(uint32_t offset);
    void BusWrite(uint32_t offset, uint32_t value);

    // ---- Building the register map -------------------------------------------
    // Sets the behaviour and the current value (the reset value) of a register.
    void Define(uint32_t offset, const RegisterDefinition& definition);
    // Every register from first to last, inclusive.
    void DefineRange(uint32_t first, uint32_t last, const RegisterDefinition& definition);
    // Hands the register's reads and writes to the hook; the hook outlives the window's use of it.
    void Attach(uint32_t offset, RegisterHook& hook);

    // ---- Back door: the stored value, without behaviour, log or removal ------
    uint32_t Peek(uint32_t offset);
    void Poke(uint32_t offset, uint32_t value);
    // Sets bits of a clear-on-read counter as the hardware's counting would (wraps at 32 bits).
    void AddToCounter(uint32_t offset, uint32_t amount);
    // The same for a 64-bit counter held as a low and a high register, the
    // low one's carry into the high one (once what is due has run, as Peek).
    void AddToCounter64(uint32_t lowOffset, uint32_t highOffset, uint64_t amount);

    // ---- Time ------------------------------------------------------------------
    // Runs `event` once the virtual clock has reached `time` (100-ns units since boot).
    void ScheduleAt(uint64_t time, std::function<void()> event);
    void ScheduleAfter(uint64_t delay, std::function<void()> event);
    // Runs every event that fell due.
    void RunDue();
    // When the next pending event falls due (~0 for none), under the lock.
    uint64_t NextEventTime();
    // Events scheduled since construction (read without the lock): an
    // event can change what the device shows before the time it was known for.
    uint64_t ScheduledEvents() const { return m_scheduledEvents.load(); }

    // ---- Test controls ----------------------------------------------------------
    AccessLog& Log() { return m_log; }
    // The device has gone: every read returns all ones after the bus's
    // completion timeout (the virtual clock moves by 50 µs), every write is
    // dropped (both still logged). There is no way back.
    void SurpriseRemove();
    bool IsRemoved() const { return m_removed; }
    // Accesses through the bus (the platform's register routines) since construction.
    uint64_t AccessCount();
    // Runs `action` once, with the register's offset, just before the bus
    // access numbered `ordinal` (as AccessCount will count it) is handled, so
    // that the access already sees what the action did. One action at a time;
    // a new one replaces the last, and the action may arm the next.
    void RunBeforeAccess(uint64_t ordinal, std::function<void(uint32_t offset)> action);
    // Reads of one register return all ones (writes work as before).
    void ForceAllOnes(uint32_t offset, bool forced = true);
    // For the threaded mode: every bus read of the register, once it has taken
    // its value, waits on the reading thread, outside the window's lock, until
    // another thread's bus access of the same register or until `longest` of
    // real time has passed; only then does the value reach the reader. The
    // other threads' accesses go on meanwhile, as they would while a slow read
    // is on its way, so a read-modify-write of the register stays open as long
    // as another writer may need to land inside it. One register at a time;
    // zero ends the holding. Not for a register read from within a hook or an
    // action, which run under the window's lock.
    void HoldReads(uint32_t offset, std::chrono::microseconds longest);
    // Reads of the held register that have begun to wait, since the last HoldReads.
    uint64_t HeldReads();

    std::recursive_mutex& Mutex() { return m_lock; }

    // ---- Bus side (platform::registers::WindowHandler) --------------------------
    ULONG ReadRegister(ULONG offset) override;
    void WriteRegister(ULONG offset, ULONG value) override;

private:
    struct Register {
        uint32_t value = 0;
        RegisterDefinition definition;
        // Takes over the register's reads and writes when set.
        RegisterHook* hook = nullptr;
    };

    // The register at an offset in the window (aligned), made when it has none yet.
    Register& Slot(uint32_t offset);
    // The register at an offset in the window (aligned), or null.
    Register* Find(uint32_t offset);
    // Counts the access and runs the action armed for it.
    void CountAccess(uint32_t offset);
    // Outside the window's lock, after the access was handled: a read of the
    // held register waits (see HoldReads), any access of it ends another's wait.
    void HoldRead(uint32_t offset);
    void EndHeldReads(uint32_t offset);
    // The write's effect, under the window's lock.
    void StoreWrite(uint32_t offset, uint32_t value);
    static void CheckOffset(uint32_t offset);

    std::recursive_mutex m_lock;
    const uint64_t m_busAddress;
    PUCHAR m_base = nullptr;
    // Registers that were defined, written or attached; the others read 0.
    // Each found through an index of every offset of the window (0 for none,
    // else its place plus one), not a hashed map: every access, counter and
    // interrupt poll finds one or two, and the map's lookups were a thirtieth
    // of a transmit fuzz target's time. They stand in blocks that stay where
    // they are, so that a register found stays where it is while another is
    // made, without room for every register of the window, whose release
    // under AddressSanitizer cost a hundredth at every take-down.
    static constexpr uint32_t kRegistersPerBlock = 256;
    std::vector<uint16_t> m_registerAt;
    std::vector<std::unique_ptr<Register[]>> m_registerBlocks;
    uint32_t m_registerCount = 0;
    std::unordered_set<uint32_t> m_forcedAllOnes;
    // Pending events, the next due last: by time, latest first, and those of
    // one time in the reverse of the order they were scheduled. A vector
    // keeps its storage from event to event (a PHY transaction schedules one
    // each), where a map allocated a node for each, and the next due leaves
    // from its end, as most new ones come near it.
    struct Event {
        uint64_t time;
        std::function<void()> run;
    };
    std::vector<Event> m_events;
    std::atomic<uint64_t> m_scheduledEvents{0};
    AccessLog m_log;
    bool m_removed = false;
    bool m_runningEvents = false;
    uint64_t m_accessCount = 0;
    uint64_t m_actionOrdinal = 0;
    std::function<void(uint32_t offset)> m_actionBeforeAccess;

    static constexpr uint32_t kNoHeldRegister = ~0u;
    std::atomic<uint32_t> m_heldRegister{kNoHeldRegister};
    std::mutex m_holdLock;
    std::condition_variable m_holdEnded;
    std::chrono::microseconds m_longestHold{0};
    // Bus accesses of the held register since HoldReads, and reads that waited.
    uint64_t m_heldRegisterAccesses = 0;
    uint64_t m_heldReads = 0;
};

}  // namespace device_model
