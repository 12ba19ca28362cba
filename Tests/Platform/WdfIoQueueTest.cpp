/*
 * Exercises a simulated WDF I/O queue end to end. SetUp makes a device. NewQueue attaches a queue
 * whose device-control callback records each delivery in g_deliveries and then runs whatever
 * g_handle holds. Each test sends requests through platform::io::SendDeviceControl and compares
 * the returned call record (delivered, completed, status, information) with what the callback saw.
 * The tests cover buffer handling by transfer method, buffer retrieval checks, sequential and
 * parallel dispatch, routing to a configured queue, the I/O manager's buffer checks, delivery
 * IRQL, and verifier stops for misuse.
 */
#include <cstring>
#include <vector>

#include "Platform/Ntddk.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Executive.h"
#include "Platform/Testing/Io.h"
#include "Platform/Wdf.h"
#include "Support/PoolCheckedTest.h"

namespace {

// The three codes differ in function number and transfer method; the method picks how the caller's
// buffers reach the driver.
constexpr ULONG kBuffered = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kOutDirect = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_OUT_DIRECT, FILE_ANY_ACCESS);
constexpr ULONG kNeither = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x802, METHOD_NEITHER, FILE_ANY_ACCESS);

// One EvtIoDeviceControl call as the driver saw it, including the IRQL it ran at, kept so a test
// can check it after the send returns.
struct Delivery {
    WDFQUEUE queue;
    WDFREQUEST request;
    size_t outputLength;
    size_t inputLength;
    ULONG code;
    KIRQL level;
};
// Filled in the order the callback is entered, so index 0 is the first request delivered; cleared
// in SetUp and between cases in tests that loop.
std::vector<Delivery> g_deliveries;
// What the driver does with a delivered request; nothing (it stays pending) when null.
void (*g_handle)(WDFREQUEST request) = nullptr;

// Records first and hands off second, so g_deliveries stays in entry order even when the handler's
// completion lets a sequential queue deliver the next request.
void OnDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputLength, size_t inputLength, ULONG code)
{
    g_deliveries.push_back({queue, request, outputLength, inputLength, code, KeGetCurrentIrql()});
    if (g_handle != nullptr) {
        g_handle(request);
    }
}

class WdfIoQueueTest : public testing_support::PoolCheckedTest {
protected:
    // Both globals are reset before the device exists, so no handler or delivery from an earlier
    // test can reach this one; an ASSERT failure here skips the test body.
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        g_deliveries.clear();
        g_handle = nullptr;
        ASSERT_EQ(platform::device::Create(&m_device), STATUS_SUCCESS);
    }
    // The device, and the queues under it, are deleted before the base class's teardown runs.
    void TearDown() override
    {
        platform::device::Delete(m_device);
        PoolCheckedTest::TearDown();
    }

    // A default queue receives the device's requests by itself; a non-default queue gets none
    // until WdfDeviceConfigureRequestDispatching names it. A failed create is only an EXPECT, so
    // the test goes on with a null queue. A null device means m_device.
    WDFQUEUE NewQueue(WDF_IO_QUEUE_DISPATCH_TYPE type, bool defaultQueue = true,
                      WDF_EXECUTION_LEVEL level = WdfExecutionLevelInheritFromParent, WDFDEVICE device = nullptr)
    {
        WDF_IO_QUEUE_CONFIG config;
        if (defaultQueue) {
            WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&config, type);
        } else {
            WDF_IO_QUEUE_CONFIG_INIT(&config, type);
        }
        config.EvtIoDeviceControl = OnDeviceControl;
        WDF_OBJECT_ATTRIBUTES attributes;
        WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
        // With InheritFromParent the queue sets no level, so the request's own level applies (see
        // the level test); WdfExecutionLevelPassive makes delivery happen at PASSIVE_LEVEL.
        attributes.ExecutionLevel = level;
        WDFQUEUE queue = nullptr;
        EXPECT_EQ(WdfIoQueueCreate(device != nullptr ? device : m_device, &config, &attributes, &queue),
                  STATUS_SUCCESS);
        return queue;
    }

    WDFDEVICE m_device = nullptr;
};

TEST_F(WdfIoQueueTest, BufferedRequestSharesOneBufferAndCopiesBackWhatItProduced)
{
    NewQueue(WdfIoQueueDispatchParallel);
    g_handle = [](WDFREQUEST request) {
        PVOID input = nullptr;
        PVOID output = nullptr;
        size_t inputLength = 0;
        size_t outputLength = 0;
        // The minimums 3 and 8 equal the request's lengths, and the reported lengths are the
        // request's own, not the minimums.
        ASSERT_EQ(WdfRequestRetrieveInputBuffer(request, 3, &input, &inputLength), STATUS_SUCCESS);
        ASSERT_EQ(WdfRequestRetrieveOutputBuffer(request, 8, &output, &outputLength), STATUS_SUCCESS);
        // With METHOD_BUFFERED, input and output are one system buffer, so the driver reads "abc"
        // and overwrites it in place.
        EXPECT_EQ(input, output);
        EXPECT_EQ(inputLength, 3u);
        EXPECT_EQ(outputLength, 8u);
        EXPECT_EQ(std::memcmp(input, "abc", 3), 0);
        std::memcpy(output, "WXYZ", 4);
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, 4);
    };
    // Pre-filled with dots so the final check shows that only the 4 bytes reported as information
    // come back: "WXYZ" then four untouched dots.
    char output[8];
    std::memset(output, '.', sizeof(output));
    auto call = platform::io::SendDeviceControl(m_device, kBuffered, "abc", 3, output, sizeof(output));

    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(g_deliveries[0].code, kBuffered);
    EXPECT_EQ(g_deliveries[0].inputLength, 3u);
    EXPECT_EQ(g_deliveries[0].outputLength, 8u);
    EXPECT_TRUE(call->completed);
    EXPECT_EQ(call->status, STATUS_SUCCESS);
    EXPECT_EQ(call->information, 4u);
    EXPECT_EQ(std::memcmp(output, "WXYZ....", 8), 0);
}

TEST_F(WdfIoQueueTest, DirectRequestWritesTheCallersMemoryAndCopiesTheInput)
{
    NewQueue(WdfIoQueueDispatchParallel);
    // Static so the captureless handler lambda can compare addresses against them.
    static char output[4];
    static const char input[] = "in";
    g_handle = [](WDFREQUEST request) {
        PVOID in = nullptr;
        PVOID out = nullptr;
        // A null length pointer is accepted when the caller only needs the buffer.
        ASSERT_EQ(WdfRequestRetrieveInputBuffer(request, 1, &in, nullptr), STATUS_SUCCESS);
        ASSERT_EQ(WdfRequestRetrieveOutputBuffer(request, 4, &out, nullptr), STATUS_SUCCESS);
        // METHOD_OUT_DIRECT gives the driver a copy of the input but the caller's own output
        // memory.
        EXPECT_NE(in, static_cast<const void*>(input));
        EXPECT_EQ(out, static_cast<void*>(output));
        WdfRequestComplete(request, STATUS_SUCCESS);
    };
    auto call = platform::io::SendDeviceControl(m_device, kOutDirect, input, 2, output, sizeof(output));
    EXPECT_TRUE(call->completed);
    // WdfRequestComplete reports no information, so nothing is counted as written back.
    EXPECT_EQ(call->information, 0u);
}

TEST_F(WdfIoQueueTest, RetrievalRefusesMissingShortAndUnbufferedBuffers)
{
    NewQueue(WdfIoQueueDispatchParallel);
    struct Case {
        ULONG code;
        size_t inputLength;
        size_t minimum;
        NTSTATUS expected;
    };
    // Buffered with no input fails even with minimum 0; 4 bytes fail a minimum of 5 and pass a
    // minimum of 4; METHOD_NEITHER has no buffer to retrieve and is refused as an invalid request.
    static const Case cases[] = {
        {kBuffered, 0, 0, STATUS_BUFFER_TOO_SMALL},
        {kBuffered, 4, 5, STATUS_BUFFER_TOO_SMALL},
        {kBuffered, 4, 4, STATUS_SUCCESS},
        {kNeither, 4, 1, STATUS_INVALID_DEVICE_REQUEST},
    };
    // Points at the running case; static so the captureless handler can read it.
    static const Case* current;
    g_handle = [](WDFREQUEST request) {
        // Non-null, non-zero starting values show that a failed retrieval clears both outputs
        // rather than leaving them alone.
        PVOID buffer = reinterpret_cast<PVOID>(1);
        size_t length = 99;
        EXPECT_EQ(WdfRequestRetrieveInputBuffer(request, current->minimum, &buffer, &length), current->expected);
        if (current->expected != STATUS_SUCCESS) {
            EXPECT_EQ(buffer, nullptr);
            EXPECT_EQ(length, 0u);
        }
        WdfRequestComplete(request, STATUS_SUCCESS);
    };
    char input[4] = {};
    for (const Case& c : cases) {
        current = &c;
        // The handler completes every case with success whatever retrieval returned, so each call
        // must end completed.
        auto call = platform::io::SendDeviceControl(m_device, c.code, input, c.inputLength, nullptr, 0);
        EXPECT_TRUE(call->completed);
    }
}

TEST_F(WdfIoQueueTest, SequentialQueueHoldsTheNextRequestUntilTheFirstCompletes)
{
    NewQueue(WdfIoQueueDispatchSequential);
    // Neither request is completed by a handler, so the first stays pending and the sequential
    // queue holds the second back.
    auto first = platform::io::SendDeviceControl(m_device, kBuffered, nullptr, 0, nullptr, 0);
    auto second = platform::io::SendDeviceControl(m_device, kBuffered, nullptr, 0, nullptr, 0);
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_TRUE(first->delivered);
    EXPECT_FALSE(second->delivered);

    // Completed later, from a DPC: the next request goes out then.
    {
        // Raises the IRQL to DISPATCH_LEVEL for this block only, as a DPC would run.
        platform::irql::ScopedLevel dispatch(DISPATCH_LEVEL);
        WdfRequestComplete(g_deliveries[0].request, STATUS_CANCELLED);
    }
    EXPECT_TRUE(first->completed);
    // The completion status the driver passes, here STATUS_CANCELLED, is what the caller sees.
    EXPECT_EQ(first->status, STATUS_CANCELLED);
    // Completing the first request, at raised IRQL, releases the second before WdfRequestComplete
    // returns.
    ASSERT_EQ(g_deliveries.size(), 2u);
    EXPECT_TRUE(second->delivered);
    WdfRequestComplete(g_deliveries[1].request, STATUS_SUCCESS);
    EXPECT_TRUE(second->completed);
}

TEST_F(WdfIoQueueTest, ParallelQueueDeliversEveryRequestAtOnce)
{
    NewQueue(WdfIoQueueDispatchParallel);
    auto first = platform::io::SendDeviceControl(m_device, kBuffered, nullptr, 0, nullptr, 0);
    auto second = platform::io::SendDeviceControl(m_device, kBuffered, nullptr, 0, nullptr, 0);
    // A parallel queue delivers both before either completes; completing them in reverse order
    // shows no ordering is enforced.
    ASSERT_EQ(g_deliveries.size(), 2u);
    WdfRequestComplete(g_deliveries[1].request, STATUS_SUCCESS);
    WdfRequestComplete(g_deliveries[0].request, STATUS_SUCCESS);
    EXPECT_TRUE(first->completed);
    EXPECT_TRUE(second->completed);
}

TEST_F(WdfIoQueueTest, RequestsGoToTheConfiguredQueueOrAreRefusedWithoutOne)
{
    // With no queue on the device, the request is completed at once with
    // STATUS_INVALID_DEVICE_REQUEST and never reaches OnDeviceControl, so g_deliveries stays
    // empty.
    auto refused = platform::io::SendDeviceControl(m_device, kBuffered, nullptr, 0, nullptr, 0);
    EXPECT_TRUE(refused->completed);
    EXPECT_EQ(refused->status, STATUS_INVALID_DEVICE_REQUEST);

    NewQueue(WdfIoQueueDispatchParallel);
    WDFQUEUE controlQueue = NewQueue(WdfIoQueueDispatchParallel, false);
    // Device-control requests now go to controlQueue even though a default queue also exists; the
    // single delivery checked below proves the default queue got nothing.
    ASSERT_EQ(WdfDeviceConfigureRequestDispatching(controlQueue, WdfRequestTypeDeviceControl), STATUS_SUCCESS);
    g_handle = [](WDFREQUEST request) { WdfRequestComplete(request, STATUS_SUCCESS); };
    platform::io::SendDeviceControl(m_device, kBuffered, nullptr, 0, nullptr, 0);
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(g_deliveries[0].queue, controlQueue);
}

// The I/O manager checks the caller's buffers before the driver sees a
// buffered or direct request: a length with no memory, or more than the
// memory holds, is refused. A METHOD_NEITHER request goes on as it is.
TEST_F(WdfIoQueueTest, TheIoManagerRefusesMissingOrShortCallerBuffers)
{
    NewQueue(WdfIoQueueDispatchParallel);
    g_handle = [](WDFREQUEST request) { WdfRequestComplete(request, STATUS_SUCCESS); };
    char input[8] = {};
    char output[8] = {};
    struct Case {
        const char* what;
        ULONG code;
        const void* input;
        size_t inputLength;
        size_t inputSize;
        void* output;
        size_t outputLength;
        size_t outputSize;
        bool delivered;
    };
    // The Length fields are what the caller claims and the Size fields how much memory lies behind
    // the pointer. For example, direct with 9 claimed over 8 real bytes is refused with
    // STATUS_ACCESS_VIOLATION, while METHOD_NEITHER with null pointers and length 4 is delivered.
    const Case cases[] = {
        {"buffered, no input memory", kBuffered, nullptr, 4, 0, nullptr, 0, 0, false},
        {"buffered, input longer than its memory", kBuffered, input, 16, 8, nullptr, 0, 0, false},
        {"buffered, no output memory", kBuffered, nullptr, 0, 0, nullptr, 4, 0, false},
        {"direct, output longer than its memory", kOutDirect, input, 8, 8, output, 9, 8, false},
        {"buffered, both within their memory", kBuffered, input, 8, 8, output, 4, 8, true},
        {"direct, nothing either way", kOutDirect, nullptr, 0, 0, nullptr, 0, 0, true},
        {"neither, passed on untouched", kNeither, nullptr, 4, 0, nullptr, 4, 0, true},
    };
    for (const Case& c : cases) {
        // Labels any failure inside this iteration with the case's description.
        SCOPED_TRACE(c.what);
        g_deliveries.clear();
        platform::io::DeviceControlRequest request;
        request.ioControlCode = c.code;
        request.input = c.input;
        request.inputLength = c.inputLength;
        request.inputBufferSize = c.inputSize;
        request.output = c.output;
        request.outputLength = c.outputLength;
        request.outputBufferSize = c.outputSize;
        auto call = platform::io::SendDeviceControl(m_device, request);
        EXPECT_TRUE(call->completed);
        EXPECT_EQ(call->delivered, c.delivered);
        EXPECT_EQ(g_deliveries.size(), c.delivered ? 1u : 0u);
        // A refused request is still completed, with STATUS_ACCESS_VIOLATION, without the driver
        // ever seeing it.
        EXPECT_EQ(call->status, c.delivered ? STATUS_SUCCESS : STATUS_ACCESS_VIOLATION);
    }
}

// The queue sets no level of its own: a request reaches the driver at the
// level it comes at. A queue (or device) that asks for PASSIVE_LEVEL gets its
// requests there, from a worker when they come above it.
TEST_F(WdfIoQueueTest, RequestsReachTheDriverAtTheirLevelUnlessTheQueueAsksForPassive)
{
    NewQueue(WdfIoQueueDispatchParallel);
    g_handle = [](WDFREQUEST request) { WdfRequestComplete(request, STATUS_SUCCESS); };
    platform::io::DeviceControlRequest request;
    request.ioControlCode = kBuffered;
    // The same request is sent twice, changing only the level it is delivered at.
    for (KIRQL level : {KIRQL(PASSIVE_LEVEL), KIRQL(DISPATCH_LEVEL)}) {
        request.deliveryLevel = level;
        EXPECT_EQ(platform::io::SendDeviceControl(m_device, request)->status, STATUS_SUCCESS);
        ASSERT_EQ(g_deliveries.size(), 1u);
        EXPECT_EQ(g_deliveries[0].level, level);
        // Whatever level the request came at, the sender is back at PASSIVE_LEVEL once the send
        // returns.
        EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
        g_deliveries.clear();
    }

    // A second device is used because m_device already has a default queue; it needs its own
    // Delete, since TearDown deletes only m_device.
    WDFDEVICE other = nullptr;
    ASSERT_EQ(platform::device::Create(&other), STATUS_SUCCESS);
    NewQueue(WdfIoQueueDispatchParallel, true, WdfExecutionLevelPassive, other);
    EXPECT_EQ(platform::io::SendDeviceControl(other, request)->status, STATUS_SUCCESS);
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(g_deliveries[0].level, PASSIVE_LEVEL);
    g_deliveries.clear();
    std::shared_ptr<platform::io::DeviceControlCall> deferred;
    {
        // Sent at DISPATCH_LEVEL to a passive queue: delivery cannot happen inline, so the request
        // waits until Pump runs the worker, where it reaches the driver at PASSIVE_LEVEL and
        // completes.
        platform::irql::ScopedLevel dispatch(DISPATCH_LEVEL);
        deferred = platform::io::SendDeviceControl(other, request);
    }
    EXPECT_FALSE(deferred->delivered);
    platform::executive::Pump();
    EXPECT_TRUE(deferred->completed);
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(g_deliveries[0].level, PASSIVE_LEVEL);
    platform::device::Delete(other);
}

using WdfIoQueueDeathTest = WdfIoQueueTest;

// Each EXPECT_DEATH block runs in a separate death-test process, so the handler it installs or the
// device it deletes does not carry into the next block.
TEST_F(WdfIoQueueDeathTest, RequestMisuseStopsTheSystem)
{
    NewQueue(WdfIoQueueDispatchParallel);
    char output[4];
    // Reporting 5 bytes of information for a 4-byte output buffer is a stop.
    EXPECT_DEATH(
        {
            g_handle = [](WDFREQUEST request) { WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, 5); };
            platform::io::SendDeviceControl(m_device, kBuffered, nullptr, 0, output, sizeof(output));
        },
        "VERIFIER STOP: WdfRequestCompleteWithInformation: 5 bytes reported for an output buffer of 4 bytes");
    // The first completion deletes the request handle, so completing it a second time is a stop.
    EXPECT_DEATH(
        {
            g_handle = [](WDFREQUEST request) {
                WdfRequestComplete(request, STATUS_SUCCESS);
                WdfRequestComplete(request, STATUS_SUCCESS);
            };
            platform::io::SendDeviceControl(m_device, kBuffered, nullptr, 0, nullptr, 0);
        },
        "VERIFIER STOP: WdfRequestComplete: handle .* was deleted");
    // No handler is installed, so the request stays pending when its queue is deleted with the
    // device.
    EXPECT_DEATH(
        {
            platform::io::SendDeviceControl(m_device, kBuffered, nullptr, 0, nullptr, 0);
            platform::device::Delete(m_device);
        },
        "VERIFIER STOP: queue .* deleted while the driver has not completed 1 of its requests");
    // The callback was entered at level 0 and returns at level 2 after raising the IRQL without
    // lowering it.
    EXPECT_DEATH(
        {
            g_handle = [](WDFREQUEST request) {
                WdfRequestComplete(request, STATUS_SUCCESS);
                KIRQL ignored;
                KeRaiseIrql(DISPATCH_LEVEL, &ignored);
            };
            platform::io::SendDeviceControl(m_device, kBuffered, nullptr, 0, nullptr, 0);
        },
        "VERIFIER STOP: EvtIoDeviceControl returned at level 2, entered at level 0");
    // Configuring dispatch from DEVICE_LEVEL, as from an interrupt routine, is a stop.
    EXPECT_DEATH(
        {
            WDFQUEUE queue = NewQueue(WdfIoQueueDispatchParallel, false);
            platform::irql::ScopedLevel isr(DEVICE_LEVEL);
            (void)WdfDeviceConfigureRequestDispatching(queue, WdfRequestTypeDeviceControl);
        },
        "VERIFIER STOP: WdfDeviceConfigureRequestDispatching at level 5");
}

}  // namespace
