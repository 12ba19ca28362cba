// Framework interrupts: connection to a line, the service routine at
// DEVICE_LEVEL under the interrupt's lock, and the interrupt DPC.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Internal/Device.h"
#include "Platform/Internal/Executive.h"
#include "Platform/Internal/FrameworkObjects.h"
#include "Platform/Internal/Interrupts.h"
#include "Platform/Internal/Locks.h"
#include "Platform/Internal/ShortList.h"
#include "Platform/Internal/PnpPower.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/Interrupts.h"
#include "Platform/Testing/Verifier.h"

namespace platform::interrupts {
namespace {

using platform::wdf::ObjectBody;
using platform::wdf::ObjectKind;

// Holds the per-interrupt state. The fields that service rounds, DPC threads and driver threads
// read without the object lock are atomics.
class InterruptBody : public ObjectBody {
public:
    static constexpr ObjectKind kKind = ObjectKind::Interrupt;
    static constexpr const char* kKindName = "interrupt";
    ObjectKind Kind() const override { return kKind; }
    const char* KindName() const override { return kKindName; }
    void Dispose(WDFOBJECT self) override;

    PFN_WDF_INTERRUPT_ISR isr = nullptr;
    PFN_WDF_INTERRUPT_DPC dpc = nullptr;
    PFN_WDF_INTERRUPT_ENABLE enable = nullptr;
    PFN_WDF_INTERRUPT_DISABLE disable = nullptr;
    WDFDEVICE device = nullptr;
    // Passed to the service routine as its message number; nothing in this file sets it.
    ULONG messageId = 0;
    // Made by prepare hardware: the framework deletes it after release hardware.
    bool fromPrepareHardware = false;
    // Wired to the line of its own translated descriptor, not the device's first.
    bool lineFromDescriptor = false;
    // This comes from the translated descriptor's level at creation, or from SetLine. A service
    // round compares it with each asserted line.
    std::atomic<uint32_t> line{kDefaultLine};
    std::atomic<bool> connected{false};
    // From the enable callback's success to the disable callback: the lock's window.
    std::atomic<bool> enabled{false};
    // Set by WdfInterruptQueueDpcForIsr and cleared when the DPC starts running; IsDpcQueued
    // reports it.
    std::atomic<bool> dpcQueued{false};

    // The interrupt's lock: held by the service routine and by synchronised callers.
    std::mutex serviceLock;
    // Holds the thread that holds serviceLock. Because std::mutex is not recursive, this lets a
    // second acquisition on the same thread fail with a message instead of deadlocking, and lets a
    // release from the wrong thread be caught.
    std::atomic<std::thread::id> owner{};
    // Saved at acquisition and restored at release.
    KIRQL irqlBeforeAcquire = PASSIVE_LEVEL;  // written by the holder only

    std::atomic<uint64_t> serviceCalls{0};
    std::atomic<uint64_t> claimed{0};
    std::atomic<uint64_t> unclaimed{0};
    std::atomic<uint64_t> dpcRuns{0};
    // Counts only the driver's own acquisitions, those that pass CheckLockWindow.
    std::atomic<uint64_t> lockAcquisitions{0};
    std::atomic<uint64_t> dpcQueueings{0};
};

// A connected interrupt with its line, which cannot change while it is
// connected (SetLine): each round of the service routines reads the lines
// here, not from every interrupt's body.
struct Connection {
    WDFINTERRUPT interrupt;
    uint32_t line;
};

struct InterruptTable {
    std::mutex lock;
    std::vector<WDFINTERRUPT> created;  // creation order
    std::vector<Connection> connected;  // connection order
    // Zero means the service stage has not been added yet; ConnectAndEnable adds it on the first
    // connection.
    int stage = 0;                        // the executive's interrupt stage
    // Held by each round of the service routines; a disconnection or deletion
    // takes it once, so that no round still holds the interrupt afterwards
    // (in the threaded mode the rounds run on a thread of their own).
    std::recursive_mutex serviceRound;
};

InterruptTable& Table()
{
    // Allocated once and never deleted, so the table stays usable however static destruction is
    // ordered.
    static InterruptTable* table = new InterruptTable();
    return *table;
}

// Removes every entry for the interrupt; an absent interrupt leaves the list unchanged.
void Erase(std::vector<WDFINTERRUPT>& list, WDFINTERRUPT interrupt)
{
    list.erase(std::remove(list.begin(), list.end(), interrupt), list.end());
}

void Erase(std::vector<Connection>& list, WDFINTERRUPT interrupt)
{
    list.erase(std::remove_if(list.begin(), list.end(),
                              [interrupt](const Connection& connection) { return connection.interrupt == interrupt; }),
               list.end());
}

// The body of a live interrupt, or null once it is freed.
InterruptBody* FindInterrupt(WDFINTERRUPT interrupt)
{
    // Yields null both for a freed handle and for a live object of another kind.
    ObjectBody* body = platform::wdf::Find(interrupt);
    return body != nullptr && body->Kind() == ObjectKind::Interrupt ? static_cast<InterruptBody*>(body) : nullptr;
}

InterruptBody& GetInterrupt(WDFINTERRUPT interrupt, const char* caller)
{
    return platform::wdf::Get<InterruptBody>(interrupt, caller);
}

// The order is lock, record the owner, then raise to DEVICE_LEVEL. The level from before the raise
// is stored for ReleaseServiceLock to restore.
void AcquireServiceLock(InterruptBody& body, WDFINTERRUPT interrupt, const char* caller)
{
    if (body.owner.load() == std::this_thread::get_id()) {
        platform::verifier::Fail("%s: interrupt %p's lock is already held by this thread", caller, interrupt);
    }
    body.serviceLock.lock();
    body.owner.store(std::this_thread::get_id());
    KIRQL previous;
    KeRaiseIrql(DEVICE_LEVEL, &previous);
    body.irqlBeforeAcquire = previous;
}

void ReleaseServiceLock(InterruptBody& body, WDFINTERRUPT interrupt, const char* caller)
{
    // Both checks fail through the verifier: a release from a thread that does not hold the lock,
    // and a release away from DEVICE_LEVEL, which shows the holder lowered the level inside the
    // lock.
    if (body.owner.load() != std::this_thread::get_id()) {
        platform::verifier::Fail("%s: interrupt %p's lock is not held by this thread", caller, interrupt);
    }
    if (KeGetCurrentIrql() != DEVICE_LEVEL) {
        platform::verifier::Fail("%s of interrupt %p at level %u", caller, interrupt, KeGetCurrentIrql());
    }
    // The level is read before unlocking, because the next holder overwrites irqlBeforeAcquire as
    // soon as it acquires.
    const KIRQL previous = body.irqlBeforeAcquire;
    body.owner.store(std::thread::id());
    body.serviceLock.unlock();
    KeLowerIrql(previous);
}

// The driver's own acquisitions: between the enable and the disable callback only.
void CheckLockWindow(InterruptBody& body, WDFINTERRUPT interrupt, const char* caller)
{
    // enabled is true only from a successful enable callback until Disconnect, so a driver
    // acquisition outside that window fails here.
    if (!body.enabled.load()) {
        platform::verifier::Fail("%s: interrupt %p is not enabled: its lock may be taken only between its "
                                 "EvtInterruptEnable and EvtInterruptDisable",
                                 caller, interrupt);
    }
    ++body.lockAcquisitions;
}

// Returns whether the routine claimed the interrupt. The counters are updated after the lock is
// released.
bool CallServiceRoutine(InterruptBody& body, WDFINTERRUPT interrupt)
{
    AcquireServiceLock(body, interrupt, "the interrupt service routine");
    // Disconnect and Dispose clear connected before waiting on this lock, so a round that was
    // blocked here sees false and does not call the routine.
    if (!body.connected.load()) {
        // Disconnected while this round waited for the lock.
        ReleaseServiceLock(body, interrupt, "the interrupt service routine");
        return false;
    }
    ++body.serviceCalls;
    const bool claimed = body.isr(interrupt, body.messageId) != FALSE;
    ReleaseServiceLock(body, interrupt, "the interrupt service routine");
    ++(claimed ? body.claimed : body.unclaimed);
    return claimed;
}

// At DISPATCH_LEVEL.
void RunDpc(InterruptBody& body, WDFINTERRUPT interrupt)
{
    // The flag is cleared before the callback, so a queueing made by the service routine during
    // this run shows again.
    body.dpcQueued.store(false);  // the service routine may queue it again while it runs
    ++body.dpcRuns;
    body.dpc(interrupt, body.device);
}

// This is the executive's entry point. A DPC whose interrupt was freed before it ran is skipped.
void RunQueuedDpc(WDFINTERRUPT interrupt)
{
    if (InterruptBody* body = FindInterrupt(interrupt)) {
        RunDpc(*body, interrupt);
    }
}

// New rounds are stopped by clearing connected, and taking serviceRound once waits out a round in
// progress. Then a queued DPC is cancelled and a running one awaited before the table entries go.
void InterruptBody::Dispose(WDFOBJECT self)
{
    auto* interrupt = static_cast<WDFINTERRUPT>(self);
    connected.store(false);
    { std::lock_guard<std::recursive_mutex> round(Table().serviceRound); }
    platform::executive::CancelDpc(interrupt);
    platform::executive::WaitWhileRunning(interrupt);
    std::lock_guard<std::mutex> guard(Table().lock);
    Erase(Table().connected, interrupt);
    Erase(Table().created, interrupt);
}

}  // namespace

// The line may change only while disconnected, because Connection copies it at connection time and
// service rounds use that copy.
void SetLine(WDFINTERRUPT interrupt, uint32_t line)
{
    InterruptBody& body = GetInterrupt(interrupt, "platform::interrupts::SetLine");
    if (body.connected.load()) {
        platform::verifier::Fail("platform::interrupts::SetLine: interrupt %p is connected", interrupt);
    }
    body.line.store(line);
}

namespace {

// Connection, then the enable callback at DEVICE_LEVEL under the interrupt's lock.
NTSTATUS ConnectAndEnable(WDFINTERRUPT interrupt)
{
    InterruptBody& body = GetInterrupt(interrupt, "platform::interrupts::Connect");
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        // The stage is registered only once, on the first connection since the last Reset.
        if (Table().stage == 0) {
            Table().stage = platform::executive::AddInterruptStage(ServiceAssertedLines);
        }
        // The exchange adds a Connection only on the change from disconnected, so connecting twice
        // leaves a single entry.
        if (!body.connected.exchange(true)) {
            Table().connected.push_back({interrupt, body.line.load()});
        }
    }
    // An interrupt that is already enabled is not enabled again; the call succeeds.
    if (body.enabled.load()) {
        return STATUS_SUCCESS;
    }
    NTSTATUS status = STATUS_SUCCESS;
    if (body.enable != nullptr) {
        AcquireServiceLock(body, interrupt, "EvtInterruptEnable");
        status = body.enable(interrupt, body.device);
        ReleaseServiceLock(body, interrupt, "EvtInterruptEnable");
    }
    // With no enable callback the status stays STATUS_SUCCESS, so the lock window opens. A failed
    // enable leaves the interrupt connected but not enabled.
    body.enabled.store(NT_SUCCESS(status));
    return status;
}

}  // namespace

// Unlike ConnectDevice, a failed enable here is reported through the verifier rather than
// returned.
void Connect(WDFINTERRUPT interrupt)
{
    const NTSTATUS status = ConnectAndEnable(interrupt);
    if (!NT_SUCCESS(status)) {
        platform::verifier::Fail("platform::interrupts::Connect: the enable callback of interrupt %p failed with %#x",
                                 interrupt, static_cast<unsigned>(status));
    }
}

void Disconnect(WDFINTERRUPT interrupt)
{
    InterruptBody& body = GetInterrupt(interrupt, "platform::interrupts::Disconnect");
    // The lock's window closes before the disable callback runs.
    if (body.enabled.exchange(false) && body.disable != nullptr) {
        AcquireServiceLock(body, interrupt, "EvtInterruptDisable");
        (void)body.disable(interrupt, body.device);
        ReleaseServiceLock(body, interrupt, "EvtInterruptDisable");
    }
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        // connected is cleared together with the erase under the table lock. A round's snapshot
        // then either holds the connection with its flag still set, or does not hold it at all.
        body.connected.store(false);
        Erase(Table().connected, interrupt);
    }
    // A service routine under way on another thread finishes first.
    { std::lock_guard<std::recursive_mutex> round(Table().serviceRound); }
    // Locking and unlocking waits out any remaining holder of the interrupt's lock, such as
    // WdfInterruptSynchronize on another thread.
    body.serviceLock.lock();
    body.serviceLock.unlock();
    // A DPC still queued is run here at DISPATCH_LEVEL rather than dropped, so an interrupt the
    // service routine claimed still gets its DPC.
    if (platform::executive::CancelDpc(interrupt)) {
        KIRQL previous;
        KeRaiseIrql(DISPATCH_LEVEL, &previous);
        RunDpc(body, interrupt);
        KeLowerIrql(previous);
    }
    // So does its DPC, should a DPC thread have taken it already.
    platform::executive::WaitWhileRunning(interrupt);
}

bool IsConnected(WDFINTERRUPT interrupt)
{
    return GetInterrupt(interrupt, "platform::interrupts::IsConnected").connected.load();
}

namespace {

// The table is copied under its lock and the bodies are looked up afterwards. Interrupts freed
// meanwhile are left out, and the result keeps creation order.
std::vector<WDFINTERRUPT> InterruptsOf(WDFDEVICE device)
{
    std::vector<WDFINTERRUPT> created;
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        created = Table().created;
    }
    std::vector<WDFINTERRUPT> result;
    result.reserve(created.size());
    for (WDFINTERRUPT interrupt : created) {
        InterruptBody* body = FindInterrupt(interrupt);
        if (body != nullptr && body->device == device) {
            result.push_back(interrupt);
        }
    }
    return result;
}

}  // namespace

// Stops at the first failed enable. It then disconnects every interrupt of the device, including
// those connected earlier in this call, and returns the failing status.
NTSTATUS ConnectDevice(WDFDEVICE device)
{
    for (WDFINTERRUPT interrupt : InterruptsOf(device)) {
        const NTSTATUS status = ConnectAndEnable(interrupt);
        if (!NT_SUCCESS(status)) {
            DisconnectDevice(device);
            return status;
        }
    }
    return STATUS_SUCCESS;
}

void SetDeviceLine(WDFDEVICE device, uint32_t line)
{
    for (WDFINTERRUPT interrupt : InterruptsOf(device)) {
        InterruptBody* body = FindInterrupt(interrupt);
        // Interrupts wired to their own descriptor's line keep it. SetLine fails if any of the
        // others is still connected.
        if (body != nullptr && !body->lineFromDescriptor) {
            SetLine(interrupt, line);
        }
    }
}

void DeletePreparedInterrupts(WDFDEVICE device)
{
    for (WDFINTERRUPT interrupt : InterruptsOf(device)) {
        InterruptBody* body = FindInterrupt(interrupt);
        if (body != nullptr && body->fromPrepareHardware) {
            // Deleting is done while walking a copy, so the erasures that Dispose makes in the
            // table do not disturb the loop.
            platform::wdf::DeleteObject(interrupt);
        }
    }
}

void DisconnectDevice(WDFDEVICE device)
{
    for (WDFINTERRUPT interrupt : InterruptsOf(device)) {
        Disconnect(interrupt);
    }
}

Counters GetCounters(WDFINTERRUPT interrupt)
{
    InterruptBody& body = GetInterrupt(interrupt, "platform::interrupts::GetCounters");
    return Counters{body.serviceCalls.load(), body.claimed.load(), body.unclaimed.load(), body.dpcRuns.load(),
                    body.lockAcquisitions.load(), body.dpcQueueings.load()};
}

bool IsDpcQueued(WDFINTERRUPT interrupt)
{
    return GetInterrupt(interrupt, "platform::interrupts::IsDpcQueued").dpcQueued.load();
}

// Runs one service round; it returns whether any routine claimed. Each distinct connected line is
// serviced in connection order: while the line stays asserted, the routines on it are asked in
// connection order and the first claim ends that pass.
bool ServiceAssertedLines()
{
    std::lock_guard<std::recursive_mutex> round(Table().serviceRound);
    ShortList<WDFINTERRUPT, 16> connected;
    ShortList<uint32_t, 16> lines;
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        for (const Connection& connection : Table().connected) {
            connected.Add(connection.interrupt);
            // A line shared by several interrupts is listed once, so it is serviced once per
            // round.
            if (std::find(lines.begin(), lines.end(), connection.line) == lines.end()) {
                lines.Add(connection.line);
            }
        }
    }
    // A service routine may stall, and the clock's move may bring another
    // line's time to rise: once it has moved, each line left is asked as
    // before (which still passes over the sources known to be low).
    const uint64_t filtered = platform::clock::Now();
    ShortList<uint32_t, 16> toAsk;
    LinesToAsk(lines.begin(), lines.size(), toAsk);
    const uint32_t* nextToAsk = toAsk.begin();
    bool anyClaimed = false;
    // nextToAsk moves on only when it matches the current line, so toAsk is walked as a
    // subsequence of lines in their order.
    for (uint32_t line : lines) {
        const bool listed = nextToAsk != toAsk.end() && *nextToAsk == line;
        nextToAsk += listed ? 1 : 0;
        // A line LinesToAsk left out is skipped only while the clock has not moved since
        // filtering.
        if (!listed && platform::clock::Now() == filtered) {
            continue;
        }
        for (int round = 0; IsLineAsserted(line); ++round) {
            // The check comes before asking the routines, so kStormLimit claimed passes on one
            // line are allowed and the next pass with the line still asserted fails.
            if (round == kStormLimit) {
                platform::verifier::Fail("interrupt storm: line %u stays asserted after %d claimed interrupts", line,
                                         kStormLimit);
            }
            bool claimed = false;
            for (WDFINTERRUPT interrupt : connected) {
                InterruptBody* body = FindInterrupt(interrupt);
                // The body may have been freed or disconnected since the snapshot was taken, and
                // interrupts on other lines are not asked.
                if (body == nullptr || !body->connected.load() || body->line.load() != line) {
                    continue;
                }
                if (CallServiceRoutine(*body, interrupt)) {
                    claimed = true;
                    break;
                }
            }
            if (!claimed) {
                // When no routine claims, the line is left asserted, so a round ends even on an
                // asserted line.
                break;  // nobody's: left asserted until the next call
            }
            anyClaimed = true;
        }
    }
    return anyClaimed;
}

void Reset()
{
    std::lock_guard<std::mutex> guard(Table().lock);
    Table().created.clear();
    Table().connected.clear();
    // The executive's reset removed the stage; put it back for the next test.
    platform::executive::RemoveInterruptStage(Table().stage);
    Table().stage = platform::executive::AddInterruptStage(ServiceAssertedLines);
}

}  // namespace platform::interrupts

using platform::interrupts::GetInterrupt;
using platform::interrupts::InterruptBody;

// Checks the level, the handle slot, the configuration and the device. It then takes the line from
// the translated descriptor, makes the device the default parent, and lists the interrupt in the
// table only when creation succeeds.
NTSTATUS WdfInterruptCreate(WDFDEVICE Device, PWDF_INTERRUPT_CONFIG Configuration, PWDF_OBJECT_ATTRIBUTES Attributes,
                            WDFINTERRUPT* Interrupt)
{
    using namespace platform::wdf;
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("WdfInterruptCreate at level %u", KeGetCurrentIrql());
    }
    if (Interrupt == nullptr) {
        platform::verifier::Fail("WdfInterruptCreate: no place for the new handle");
    }
    *Interrupt = nullptr;
    if (Configuration == nullptr || Configuration->Size != sizeof(WDF_INTERRUPT_CONFIG)) {
        platform::verifier::Fail("WdfInterruptCreate: the configuration was not initialised");
    }
    if (Configuration->EvtInterruptIsr == nullptr) {
        platform::verifier::Fail("WdfInterruptCreate: an interrupt needs a service routine");
    }
    // Called only for its check that Device is a live device; the result is discarded.
    Get<DeviceBody>(Device, "WdfInterruptCreate");
    if (Attributes != nullptr && Attributes->ParentObject != nullptr && Attributes->ParentObject != Device) {
        platform::verifier::Fail("WdfInterruptCreate: an interrupt's parent is its device");
    }
    WDFCMRESLIST raw = nullptr;
    WDFCMRESLIST translated = nullptr;
    // During prepare hardware this also returns the raw and translated resource lists the device
    // received.
    const bool fromPrepareHardware = platform::pnp::IsPreparingHardware(Device, &raw, &translated);
    if (fromPrepareHardware) {
        // The framework connects such an interrupt to the resource its descriptors name.
        if (Configuration->InterruptRaw == nullptr || Configuration->InterruptTranslated == nullptr) {
            // This case is returned as a status rather than sent to the verifier.
            return STATUS_INVALID_DEVICE_STATE;
        }
        if (!platform::pnp::ListHolds(raw, Configuration->InterruptRaw) ||
            !platform::pnp::ListHolds(translated, Configuration->InterruptTranslated)) {
            platform::verifier::Fail(
                "WdfInterruptCreate: the descriptors are not those of the raw and translated lists prepare hardware "
                "received");
        }
    }
    const PCM_PARTIAL_RESOURCE_DESCRIPTOR descriptor = Configuration->InterruptTranslated;
    if ((descriptor != nullptr && descriptor->Type != CmResourceTypeInterrupt) ||
        (Configuration->InterruptRaw != nullptr && Configuration->InterruptRaw->Type != CmResourceTypeInterrupt)) {
        platform::verifier::Fail("WdfInterruptCreate: a descriptor of the configuration is not an interrupt's");
    }
    auto body = std::make_unique<InterruptBody>();
    body->isr = Configuration->EvtInterruptIsr;
    body->dpc = Configuration->EvtInterruptDpc;
    body->enable = Configuration->EvtInterruptEnable;
    body->disable = Configuration->EvtInterruptDisable;
    body->device = Device;
    body->fromPrepareHardware = fromPrepareHardware;
    if (descriptor != nullptr) {
        body->line.store(descriptor->u.Interrupt.Level);
        body->lineFromDescriptor = true;
    }
    CreateOptions options;
    options.defaultParent = Device;
    // The driver cannot delete an interrupt itself; it goes with its device or through
    // DeletePreparedInterrupts.
    options.driverMayDelete = false;
    WDFOBJECT handle = nullptr;
    NTSTATUS status = CreateObject(std::move(body), Attributes, "WdfInterruptCreate", options, &handle);
    if (NT_SUCCESS(status)) {
        std::lock_guard<std::mutex> guard(platform::interrupts::Table().lock);
        platform::interrupts::Table().created.push_back(static_cast<WDFINTERRUPT>(handle));
    }
    *Interrupt = static_cast<WDFINTERRUPT>(handle);
    return status;
}

BOOLEAN WdfInterruptQueueDpcForIsr(WDFINTERRUPT Interrupt)
{
    if (KeGetCurrentIrql() > DEVICE_LEVEL) {
        platform::verifier::Fail("WdfInterruptQueueDpcForIsr at level %u", KeGetCurrentIrql());
    }
    InterruptBody& body = platform::wdf::GetForMethod<InterruptBody>(Interrupt, "WdfInterruptQueueDpcForIsr");
    if (body.dpc == nullptr) {
        platform::verifier::Fail("WdfInterruptQueueDpcForIsr: interrupt %p has no DPC callback", Interrupt);
    }
    // The flag is set and the queueing counted on every call, even when the DPC was already
    // queued; QueueDpc's result becomes the return value.
    body.dpcQueued.store(true);
    ++body.dpcQueueings;
    return platform::executive::QueueDpc(Interrupt, [Interrupt] { platform::interrupts::RunQueuedDpc(Interrupt); })
               ? TRUE
               : FALSE;
}

BOOLEAN WdfInterruptSynchronize(WDFINTERRUPT Interrupt, PFN_WDF_INTERRUPT_SYNCHRONIZE Callback, WDFCONTEXT Context)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("WdfInterruptSynchronize at level %u", KeGetCurrentIrql());
    }
    InterruptBody& body = platform::wdf::GetForMethod<InterruptBody>(Interrupt, "WdfInterruptSynchronize");
    platform::interrupts::CheckLockWindow(body, Interrupt, "WdfInterruptSynchronize");
    // The window check comes first, so a disabled interrupt is reported instead of its lock being
    // taken. The callback then runs at DEVICE_LEVEL under the lock, and its result is returned.
    platform::interrupts::AcquireServiceLock(body, Interrupt, "WdfInterruptSynchronize");
    const BOOLEAN result = Callback(Interrupt, Context);
    platform::interrupts::ReleaseServiceLock(body, Interrupt, "WdfInterruptSynchronize");
    return result;
}

void WdfInterruptAcquireLock(WDFINTERRUPT Interrupt)
{
    // The acquisition is counted before the level check.
    platform::locks::CountAcquisition();
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("WdfInterruptAcquireLock at level %u", KeGetCurrentIrql());
    }
    InterruptBody& body = platform::wdf::GetForMethod<InterruptBody>(Interrupt, "WdfInterruptAcquireLock");
    platform::interrupts::CheckLockWindow(body, Interrupt, "WdfInterruptAcquireLock");
    platform::interrupts::AcquireServiceLock(body, Interrupt, "WdfInterruptAcquireLock");
}

void WdfInterruptReleaseLock(WDFINTERRUPT Interrupt)
{
    // No window check is made here, so a lock taken before Disconnect can still be released.
    platform::interrupts::ReleaseServiceLock(platform::wdf::GetForMethod<InterruptBody>(Interrupt, "WdfInterruptReleaseLock"), Interrupt,
                                             "WdfInterruptReleaseLock");
}

WDFDEVICE WdfInterruptGetDevice(WDFINTERRUPT Interrupt)
{
    return platform::wdf::GetForMethod<InterruptBody>(Interrupt, "WdfInterruptGetDevice").device;
}
