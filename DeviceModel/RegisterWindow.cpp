/*
 * Simulates the controller's register window behind the platform's register routines. Bus reads
 * and writes arrive through ReadRegister and WriteRegister; each is counted and logged, then
 * either applies the register's definition or is handed to its attached hook, all under one
 * recursive lock. Registers are made lazily in fixed blocks found through a per-offset index, so a
 * reference to one stays valid while others are added. A time-sorted event list holds delayed
 * effects, which RunDue drains on bus accesses, on Peek and on the 64-bit counter add. A separate
 * mutex and condition variable let test threads hold reads of one register open until another
 * access of it.
 */
#include "DeviceModel/RegisterWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Platform/Testing/Clock.h"
#include "Platform/Testing/RegisterWindows.h"

namespace device_model {

namespace {

// The shortest completion timeout a PCIe bus may have, 50 µs (100-ns units).
constexpr uint64_t kRemovedReadTime = 500;

}  // namespace

// The index stores place plus one in 16 bits, so the window's 0x8000 registers must stay below its
// largest value.
static_assert(RegisterWindow::kLength / 4 < 0xFFFF, "every register's place fits the index");

// Every index entry starts at zero, meaning no register exists yet at that offset.
RegisterWindow::RegisterWindow(uint64_t busAddress) : m_busAddress(busAddress), m_registerAt(kLength / 4, 0)
{
    m_base = static_cast<PUCHAR>(platform::registers::AddWindow(kLength, busAddress, *this));
}

RegisterWindow::~RegisterWindow() { platform::registers::RemoveWindow(m_base); }

uint32_t RegisterWindow::BusRead(uint32_t offset)
{
    CheckOffset(offset);
    return READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(m_base + offset));
}

void RegisterWindow::BusWrite(uint32_t offset, uint32_t value)
{
    CheckOffset(offset);
    WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(m_base + offset), value);
}

void RegisterWindow::CheckOffset(uint32_t offset)
{
    // Rejects offsets at or past the window's end, or not on a 4-byte boundary, by aborting with a
    // message instead of returning.
    if (offset >= kLength || (offset & 3) != 0) {
        std::fprintf(stderr, "device model: register offset 0x%X is outside the window or misaligned\n", offset);
        std::abort();
    }
}

RegisterWindow::Register& RegisterWindow::Slot(uint32_t offset)
{
    uint16_t& at = m_registerAt[offset / 4];
    if (at == 0) {
        // A block is added only when the last one is full; e.g. the 257th register finds the count
        // at 256, gets a fresh block and lands at block 1, place 0.
        if (m_registerCount % kRegistersPerBlock == 0) {
            m_registerBlocks.push_back(std::make_unique<Register[]>(kRegistersPerBlock));
        }
        // Stored as place plus one so that zero keeps meaning none.
        at = static_cast<uint16_t>(++m_registerCount);
    }
    return m_registerBlocks[(at - 1) / kRegistersPerBlock][(at - 1) % kRegistersPerBlock];
}

RegisterWindow::Register* RegisterWindow::Find(uint32_t offset)
{
    const uint16_t at = m_registerAt[offset / 4];
    // Unlike Slot, never creates a register, so looking up an untouched offset leaves the map
    // unchanged.
    return at == 0 ? nullptr : &m_registerBlocks[(at - 1) / kRegistersPerBlock][(at - 1) % kRegistersPerBlock];
}

void RegisterWindow::Define(uint32_t offset, const RegisterDefinition& definition)
{
    CheckOffset(offset);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Register& reg = Slot(offset);
    // Redefining also resets the value, discarding anything written before.
    reg.definition = definition;
    reg.value = definition.resetValue;
}

void RegisterWindow::DefineRange(uint32_t first, uint32_t last, const RegisterDefinition& definition)
{
    for (uint32_t offset = first; offset <= last; offset += 4) {
        Define(offset, definition);
    }
}

void RegisterWindow::Attach(uint32_t offset, RegisterHook& hook)
{
    CheckOffset(offset);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Slot(offset).hook = &hook;
}

uint32_t RegisterWindow::Peek(uint32_t offset)
{
    CheckOffset(offset);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Due events run first, so a delayed self-clear that has fallen due already shows in the value
    // returned.
    RunDue();
    const Register* reg = Find(offset);
    return reg == nullptr ? 0 : reg->value;
}

void RegisterWindow::Poke(uint32_t offset, uint32_t value)
{
    CheckOffset(offset);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Slot(offset).value = value;
}

void RegisterWindow::AddToCounter(uint32_t offset, uint32_t amount)
{
    CheckOffset(offset);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Slot(offset).value += amount;
}

void RegisterWindow::AddToCounter64(uint32_t lowOffset, uint32_t highOffset, uint64_t amount)
{
    CheckOffset(lowOffset);
    CheckOffset(highOffset);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    RunDue();
    Register& low = Slot(lowOffset);
    // E.g. low 0xFFFFFFF0 plus 0x20 sums to 0x1_0000_0010: low keeps 0x10, and the carry of 1 is
    // added to high with the amount's upper half.
    const uint64_t sum = uint64_t{low.value} + (amount & 0xFFFFFFFFu);
    low.value = static_cast<uint32_t>(sum);
    Slot(highOffset).value += static_cast<uint32_t>((amount >> 32) + (sum >> 32));
}

void RegisterWindow::ScheduleAt(uint64_t time, std::function<void()> event)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Behind every later event, before those of its own time, which were scheduled first.
    const auto at = std::partition_point(m_events.begin(), m_events.end(),
                                         [time](const Event& other) { return other.time > time; });
    m_events.insert(at, Event{time, std::move(event)});
    m_scheduledEvents.fetch_add(1);
}

uint64_t RegisterWindow::NextEventTime()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The earliest event sits at the back, so this needs no search.
    return m_events.empty() ? ~uint64_t{0} : m_events.back().time;
}

void RegisterWindow::ScheduleAfter(uint64_t delay, std::function<void()> event)
{
    ScheduleAt(platform::clock::Now() + delay, std::move(event));
}

void RegisterWindow::RunDue()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // An event that touches registers re-enters here through the recursive lock; the flag keeps
    // draining to the outer loop alone.
    if (m_runningEvents) {
        return;
    }
    m_runningEvents = true;
    const uint64_t now = platform::clock::Now();
    while (!m_events.empty() && m_events.back().time <= now) {
        // Moved out and popped before running, because the event may schedule others, whose
        // insertion can reallocate the vector.
        std::function<void()> event = std::move(m_events.back().run);
        m_events.pop_back();
        event();
    }
    m_runningEvents = false;
}

void RegisterWindow::SurpriseRemove()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_removed = true;
}

uint64_t RegisterWindow::AccessCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_accessCount;
}

void RegisterWindow::RunBeforeAccess(uint64_t ordinal, std::function<void(uint32_t offset)> action)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_actionOrdinal = ordinal;
    m_actionBeforeAccess = std::move(action);
}

void RegisterWindow::CountAccess(uint32_t offset)
{
    ++m_accessCount;
    if (m_actionBeforeAccess && m_accessCount == m_actionOrdinal) {
        // Cleared before it runs, so the action can arm a new one through RunBeforeAccess without
        // that being wiped afterwards.
        std::function<void(uint32_t)> action = std::move(m_actionBeforeAccess);
        m_actionBeforeAccess = nullptr;
        action(offset);
    }
}

void RegisterWindow::ForceAllOnes(uint32_t offset, bool forced)
{
    CheckOffset(offset);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (forced) {
        m_forcedAllOnes.insert(offset);
    } else {
        m_forcedAllOnes.erase(offset);
    }
}

ULONG RegisterWindow::ReadRegister(ULONG offset)
{
    uint32_t value;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Counting and running due events come before the value is chosen, so an armed action or a
        // fallen-due event already shows in this read.
        CountAccess(offset);
        RunDue();
        if (m_removed) {
            // Nobody answers: the read ends in the bus's completion timeout, the
            // time a driver's polling loop sees pass.
            platform::clock::Advance(kRemovedReadTime);
            value = 0xFFFFFFFF;
        } else if (!m_forcedAllOnes.empty() && m_forcedAllOnes.count(offset) != 0) {
            // Nothing answers: the read has no side effect.
            value = 0xFFFFFFFF;
        } else if (Register* reg = Find(offset); reg == nullptr) {
            value = 0;
        } else if (reg->hook != nullptr) {
            value = reg->hook->Read(offset);
        } else {
            value = reg->value;
            // Read-clearing bits go only after the value is taken, so the reader sees them once;
            // e.g. a ClearOnRead counter returns its count and then holds zero.
            reg->value &= ~reg->definition.readClearsBits;
        }
        m_log.Record(offset, value, AccessKind::Read);
    }
    // The wait happens after the lock is released, so other threads' accesses, including the one
    // that ends it, can go ahead.
    HoldRead(offset);
    return value;
}

void RegisterWindow::WriteRegister(ULONG offset, ULONG value)
{
    StoreWrite(offset, value);
    EndHeldReads(offset);
}

void RegisterWindow::StoreWrite(uint32_t offset, uint32_t value)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    CountAccess(offset);
    RunDue();
    m_log.Record(offset, value, AccessKind::Write);
    // The write is logged even after removal, but then has no effect.
    if (m_removed) {
        return;
    }
    Register& reg = Slot(offset);
    if (reg.hook != nullptr) {
        reg.hook->Write(offset, value);
        return;
    }
    const RegisterDefinition& definition = reg.definition;
    // E.g. read-only bits 0x0F, current value 0x05 and written 0xF3 store 0xF5: the low nibble
    // keeps the old bits, the high one takes the new.
    uint32_t stored = (reg.value & definition.readOnlyBits) | (value & ~definition.readOnlyBits);
    // Only bits written as one clear; WriteOneToClear also makes the same bits read-only, so a
    // written one cannot set them.
    stored &= ~(value & definition.writeOneClearsBits);
    const uint32_t clearing = value & definition.selfClearingBits;
    if (clearing != 0) {
        if (definition.selfClearDelay == 0) {
            stored &= ~clearing;
        } else {
            // Until the event runs the written ones stay set; the event finds the register again
            // by offset.
            ScheduleAfter(definition.selfClearDelay, [this, offset, clearing] {
                Slot(offset).value &= ~clearing;
            });
        }
    }
    reg.value = stored;
}

void RegisterWindow::HoldReads(uint32_t offset, std::chrono::microseconds longest)
{
    CheckOffset(offset);
    std::lock_guard<std::mutex> guard(m_holdLock);
    m_longestHold = longest;
    m_heldRegisterAccesses = 0;
    m_heldReads = 0;
    // A zero limit turns holding off; the notification wakes readers still waiting on the old
    // register, whose predicate then sees the change.
    m_heldRegister.store(longest.count() > 0 ? offset : kNoHeldRegister);
    m_holdEnded.notify_all();
}

uint64_t RegisterWindow::HeldReads()
{
    std::lock_guard<std::mutex> guard(m_holdLock);
    return m_heldReads;
}

void RegisterWindow::HoldRead(uint32_t offset)
{
    if (m_heldRegister.load() != offset) {
        return;
    }
    std::unique_lock<std::mutex> guard(m_holdLock);
    // Checked again under the hold mutex, since HoldReads may have switched registers between the
    // unlocked test and taking the lock.
    if (m_heldRegister.load() != offset) {
        return;
    }
    // This read ends the wait of a read before it; it waits for the next access.
    const uint64_t mine = ++m_heldRegisterAccesses;
    ++m_heldReads;
    m_holdEnded.notify_all();
    // Returns once another read or write of the register has moved the access count past this
    // read's number, the held register changes, or the limit passes.
    m_holdEnded.wait_for(guard, m_longestHold, [this, offset, mine] {
        return m_heldRegisterAccesses != mine || m_heldRegister.load() != offset;
    });
}

void RegisterWindow::EndHeldReads(uint32_t offset)
{
    if (m_heldRegister.load() != offset) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_holdLock);
    // A write counts as an access too, ending the wait of any read of this register.
    ++m_heldRegisterAccesses;
    m_holdEnded.notify_all();
}

}  // namespace device_model
