/*
 * Tests for IoctlDispatcher, which routes device-control requests sent to a device to the first
 * registered handler that supports their code. Each test gets a fresh dispatcher from the fixture,
 * already initialized on the fixture's device. Requests go in through
 * platform::io::SendDeviceControl, and their fate is read back from the returned call record. The
 * tests also read the handlers' call counters, the exported found/missed attributes, the
 * dispatcher's history dump, traces and the log. They cover routing, unknown codes, registration
 * rules, buffers, pending requests, failures and their tracing, byte-count clamping, both IRQLs,
 * allocation failures during Initialize and a handler that unregisters itself.
 */
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "ObjectTree/AttributeSink.h"
#include "ObjectTree/TraceFlags.h"
#include "OsAbstractions/IoctlDispatcher.h"
#include "OsServicesTestFixture.h"
#include "Platform/Testing/Io.h"
#include "Platform/Testing/Trace.h"
#include "Support/AllocationSweep.h"

namespace {

using namespace os_services_testing;
using os_services::IoctlDispatcher;
using os_services::IoctlHandler;
using os_services::IoctlRequest;

// CTL_CODE packs device type 0x12, function 0x801 and buffered, any-access into 0x122004, which is
// the value the missed-IOCTL history entry shows. sc_otherCode differs only in function 0x802.
constexpr ULONG sc_code = CTL_CODE(FILE_DEVICE_NETWORK, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG sc_otherCode = CTL_CODE(FILE_DEVICE_NETWORK, 0x802, METHOD_BUFFERED, FILE_ANY_ACCESS);

// Handler whose supported codes and behaviour come from the test, so each case can choose what it
// accepts and how it answers.
class TestHandler final : public IoctlHandler {
public:
    using Body = std::function<NTSTATUS(IoctlRequest&, ULONG_PTR&, bool&)>;

    TestHandler(const char16_t* name, std::set<ULONG> codes, Body body)
        : m_name(W(name)), m_codes(std::move(codes)), m_body(std::move(body))
    {
    }

    bool IsIoctlSupported(ULONG code) override { return m_codes.count(code) != 0; }
    NTSTATUS HandleIoctl(IoctlRequest& request, ULONG_PTR& information, bool& complete) override
    {
        // Counts every dispatch to this handler, so tests can prove which handler got a request or
        // that none did.
        ++calls;
        return m_body(request, information, complete);
    }
    const kstd::WString& GetHandlerName() override { return m_name; }

    // Public so tests read it straight off the typed pointer they keep.
    int calls = 0;

private:
    kstd::WString m_name;
    std::set<ULONG> m_codes;
    Body m_body;
};

// Completes with STATUS_SUCCESS and no data.
NTSTATUS CompleteEmpty(IoctlRequest&, ULONG_PTR& information, bool& complete)
{
    information = 0;
    complete = true;
    return STATUS_SUCCESS;
}

class RecordingSink final : public AttributeSink {
public:
    // The first argument is ignored. A second attribute with the same name overwrites the first,
    // so the map holds one value per name.
    void AddAttribute(const kstd::WString&, const kstd::WString& name, const kstd::WString& value) override
    {
        values[Text(name)] = Text(value);
    }
    std::map<std::u16string, std::u16string> values;
};

class IoctlDispatcherTest : public OsServicesTest {
protected:
    void SetUp() override
    {
        OsServicesTest::SetUp();
        m_dispatcher = kstd::MakeShared<IoctlDispatcher>(sc_testTag, W(u"Device IOCTL Dispatch"), Root());
        ASSERT_TRUE(m_dispatcher);
        // The dispatcher must be initialized on a device and lock factory before handlers are
        // registered or requests sent. An ASSERT stops the test if that fails.
        ASSERT_EQ(m_dispatcher->Initialize(m_device, m_spinLockFactory), STATUS_SUCCESS);
    }

    void TearDown() override
    {
        // Releases the dispatcher before the base fixture's teardown runs.
        m_dispatcher.Reset();
        OsServicesTest::TearDown();
    }

    kstd::SharedPointer<TestHandler> Handler(const char16_t* name, std::set<ULONG> codes,
                                             TestHandler::Body body = CompleteEmpty)
    {
        // MakeShared may yield an empty pointer. EXPECT is used rather than ASSERT because this
        // helper returns a value.
        auto handler = kstd::MakeShared<TestHandler>(sc_testTag, name, std::move(codes), std::move(body));
        EXPECT_TRUE(handler);
        return handler;
    }

    NTSTATUS Register(const kstd::SharedPointer<TestHandler>& handler)
    {
        // Passes the dispatcher a base-class pointer to the same object. The test keeps the typed
        // pointer to read calls.
        return m_dispatcher->RegisterHandler(kstd::SharedPointer<IoctlHandler>(handler));
    }

    // The buffers are members so they stay valid after this returns, which a request kept pending
    // needs. Output is zeroed so a test can see what a handler wrote into it.
    std::shared_ptr<platform::io::DeviceControlCall> Send(ULONG code, size_t inputLength = 0, size_t outputLength = 0,
                                                          KIRQL level = PASSIVE_LEVEL)
    {
        m_input.assign(inputLength, 0x5A);
        m_output.assign(outputLength, 0);
        platform::io::DeviceControlRequest request;
        request.ioControlCode = code;
        request.input = m_input.data();
        request.inputLength = inputLength;
        request.output = m_output.data();
        request.outputLength = outputLength;
        request.deliveryLevel = level;
        return platform::io::SendDeviceControl(m_device, request);
    }

    std::map<std::u16string, std::u16string> Counters()
    {
        RecordingSink sink;
        m_dispatcher->ExportAttributes(sink);
        return sink.values;
    }

    std::u16string History()
    {
        DumpRecorder writer;
        // Dumps the body of the dispatcher's first info node, which holds the request history.
        // This relies on the node list being non-empty.
        m_dispatcher->GetInfoNodes().GetFirst()->GetValue()->DumpBody(writer, 0, false);
        return writer.text;
    }

    kstd::SharedPointer<IoctlDispatcher> m_dispatcher;
    std::vector<unsigned char> m_input;
    std::vector<unsigned char> m_output;
};

TEST_F(IoctlDispatcherTest, RequestGoesToTheFirstRegisteredHandlerThatSupportsItsCode)
{
    auto first = Handler(u"First", {sc_code});
    auto second = Handler(u"Second", {sc_code, sc_otherCode});
    ASSERT_EQ(Register(first), STATUS_SUCCESS);
    ASSERT_EQ(Register(second), STATUS_SUCCESS);

    // Both handlers support sc_code, so only registration order decides who gets it.
    auto call = Send(sc_code);
    EXPECT_TRUE(call->completed);
    EXPECT_EQ(call->status, STATUS_SUCCESS);
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 0);
    // Exact map equality also checks that the dispatcher exports no other attributes.
    EXPECT_EQ(Counters(), (std::map<std::u16string, std::u16string>{{u"Found IOCTLS count", u"1"},
                                                                     {u"missed IOCTLS count", u"0"}}));
    (void)Send(sc_otherCode);
    EXPECT_EQ(second->calls, 1);
    // The history text has two spaces before the equals sign, and the search matches that exactly.
    EXPECT_NE(History().find(u"First called at  = "), std::u16string::npos);
    EXPECT_NE(History().find(u"Second called at  = "), std::u16string::npos);
}

TEST_F(IoctlDispatcherTest, UnknownCodeIsCompletedAsNotSupportedCountedAndRecorded)
{
    auto handler = Handler(u"Other", {sc_otherCode});
    ASSERT_EQ(Register(handler), STATUS_SUCCESS);
    auto call = Send(sc_code);
    EXPECT_TRUE(call->completed);
    EXPECT_EQ(call->status, STATUS_NOT_SUPPORTED);
    EXPECT_EQ(handler->calls, 0);
    EXPECT_EQ(Counters(), (std::map<std::u16string, std::u16string>{{u"Found IOCTLS count", u"0"},
                                                                     {u"missed IOCTLS count", u"1"}}));
    std::u16string history = History();
    EXPECT_NE(history.find(u"No handler for IOCTL 0x122004 called at  = "), std::u16string::npos)
        << std::string(history.begin(), history.end());
    // An unsupported code is counted and recorded in the history, but not logged.
    EXPECT_TRUE(LogMessages().empty());
}

// A history whose lock could not be made dropped the entry of every request
// while Initialize said success.
TEST_F(IoctlDispatcherTest, EveryAllocationFailureOfInitializeFailsItOrLeavesAHistoryThatRecords)
{
    // The queue goes with its device: each run has its own.
    WDFDEVICE device = nullptr;
    kstd::SharedPointer<IoctlDispatcher> dispatcher;
    NTSTATUS status = STATUS_SUCCESS;
    // The sweep reruns setup, failing a different allocation each time. The first lambda builds a
    // device and an initialized dispatcher. The second checks a run that reported success, then
    // cleans up. A run whose Initialize succeeds must leave a history that records a request.
    const testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] {
            status = platform::device::Create(&device);
            if (status != STATUS_SUCCESS) {
                return status;
            }
            auto lockFactory = kstd::MakeShared<SpinLockFactory>(sc_testTag);
            dispatcher = kstd::MakeShared<IoctlDispatcher>(sc_testTag, W(u"Swept IOCTL Dispatch"), Root());
            if (!lockFactory || !dispatcher) {
                // The assignment stores the failure so the checking lambda can see that this run
                // did not succeed.
                return status = STATUS_NO_MEMORY;
            }
            // Parents the factory to this run's device, not the fixture's.
            lockFactory->SetParentObject(device);
            return status = dispatcher->Initialize(device, kstd::SharedPointer<LockFactory>(lockFactory));
        },
        [&] {
            if (status == STATUS_SUCCESS) {
                platform::io::DeviceControlRequest request;
                request.ioControlCode = sc_code;
                EXPECT_EQ(platform::io::SendDeviceControl(device, request)->status, STATUS_NOT_SUPPORTED);
                // An unsupported request on a dispatcher that reported success must leave exactly
                // one history entry.
                EXPECT_EQ(dispatcher->GetHistory()->GetEntryCount(), 1u);
            }
            dispatcher.Reset();
            // Clears the log so messages from one run do not carry into the next.
            ClearLog();
            if (device != nullptr) {
                platform::device::Delete(device);
                device = nullptr;
            }
        },
        testing_support::NodeNameAndListing().With({testing_support::sc_infoNodeListing}));
    EXPECT_TRUE(result.succeeded);
    // These are the expected counts of runs that failed and runs that tolerated an injected
    // allocation failure. If Initialize gains or loses allocations, they change.
    EXPECT_EQ(result.failedRuns, 14u);
    EXPECT_EQ(result.toleratedRuns, 16u);
}

TEST_F(IoctlDispatcherTest, DoubleRegistrationIsRefusedAndOneUnregistrationRemovesTheHandler)
{
    auto handler = Handler(u"Handler", {sc_code});
    ASSERT_EQ(Register(handler), STATUS_SUCCESS);
    // A repeated registration of the same handler is refused with STATUS_UNSUCCESSFUL and is not
    // logged. Only the null registration below produces the single log message.
    EXPECT_EQ(Register(handler), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(m_dispatcher->RegisterHandler(kstd::SharedPointer<IoctlHandler>()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(LogMessages(), std::vector<std::u16string>{u"handler is null"});

    m_dispatcher->UnregisterHandler(kstd::SharedPointer<IoctlHandler>(handler));
    // After one unregistration the code has no handler left, so it is not supported.
    EXPECT_EQ(Send(sc_code)->status, STATUS_NOT_SUPPORTED);
    EXPECT_EQ(handler->calls, 0);
    // Unregistering what is not registered is harmless.
    m_dispatcher->UnregisterHandler(kstd::SharedPointer<IoctlHandler>(handler));
}

TEST_F(IoctlDispatcherTest, HandlerSeesTheBuffersOnlyWhereTheRequestHasThem)
{
    struct Case {
        size_t inputLength;
        size_t outputLength;
    };
    // Covers no buffers, input only, output only and both, so each buffer is checked both present
    // and absent.
    for (Case c : {Case{0, 0}, Case{8, 0}, Case{0, 16}, Case{4, 32}}) {
        SCOPED_TRACE(testing::Message() << c.inputLength << " " << c.outputLength);
        // 99 is a sentinel that no case uses, so a handler that never ran cannot pass.
        size_t seenInput = 99;
        size_t seenOutput = 99;
        bool inputNull = false;
        bool outputNull = false;
        auto handler = Handler(u"Buffers", {sc_code}, [&](IoctlRequest& request, ULONG_PTR& information, bool& complete) {
            EXPECT_EQ(request.GetIoControlCode(), sc_code);
            EXPECT_NE(request.GetRequest(), nullptr);
            seenInput = request.GetInputBufferLength();
            seenOutput = request.GetOutputBufferLength();
            inputNull = request.GetInputBuffer() == nullptr;
            outputNull = request.GetOutputBuffer() == nullptr;
            information = 0;
            complete = true;
            return STATUS_SUCCESS;
        });
        ASSERT_EQ(Register(handler), STATUS_SUCCESS);
        (void)Send(sc_code, c.inputLength, c.outputLength);
        // Removed each round so the next round's new handler for the same code is the first one
        // that supports it.
        m_dispatcher->UnregisterHandler(kstd::SharedPointer<IoctlHandler>(handler));
        EXPECT_EQ(seenInput, c.inputLength);
        EXPECT_EQ(seenOutput, c.outputLength);
        // A zero-length buffer must be reported as null, and a non-empty one as non-null.
        EXPECT_EQ(inputNull, c.inputLength == 0);
        EXPECT_EQ(outputNull, c.outputLength == 0);
    }
}

TEST_F(IoctlDispatcherTest, HandlerThatKeepsTheRequestCompletesItItself)
{
    WDFREQUEST kept = nullptr;
    auto handler = Handler(u"Pending", {sc_code}, [&kept](IoctlRequest& request, ULONG_PTR&, bool& complete) {
        kept = request.GetRequest();
        // Returning complete = false hands the request to the handler. The dispatcher must leave
        // it uncompleted.
        complete = false;
        return STATUS_PENDING;
    });
    ASSERT_EQ(Register(handler), STATUS_SUCCESS);
    auto call = Send(sc_code);
    EXPECT_TRUE(call->delivered);
    EXPECT_FALSE(call->completed);
    ASSERT_NE(kept, nullptr);
    // The handler's owner completes it later, and that status is what the caller sees.
    WdfRequestComplete(kept, STATUS_CANCELLED);
    EXPECT_TRUE(call->completed);
    EXPECT_EQ(call->status, STATUS_CANCELLED);
}

TEST_F(IoctlDispatcherTest, HandlerFailureIsWhatTheRequestIsCompletedWith)
{
    auto handler = Handler(u"Failing", {sc_code}, [](IoctlRequest&, ULONG_PTR& information, bool& complete) {
        information = 0;
        complete = true;
        return STATUS_INVALID_DEVICE_REQUEST;
    });
    ASSERT_EQ(Register(handler), STATUS_SUCCESS);
    // The request is completed with the handler's own status, and a failure is not logged.
    EXPECT_EQ(Send(sc_code)->status, STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_TRUE(LogMessages().empty());
}

// Whether the dispatcher completes the request or the handler keeps it, a
// failed HandleIoctl is traced at error level with the handler's name, and only
// traced; a success is not.
TEST_F(IoctlDispatcherTest, HandlerFailureIsTracedWithItsNameWhoeverCompletes)
{
    struct Case {
        const char16_t* name;
        ULONG code;
        NTSTATUS status;
        bool complete;
        bool traced;
    };
    WDFREQUEST kept = nullptr;
    // Each case names the handler uniquely so its trace can be found by name. The kept case
    // returns STATUS_PENDING with complete = false and is still expected to be traced.
    for (const Case& c : {Case{u"FailingCompleted", sc_code, STATUS_INVALID_DEVICE_REQUEST, true, true},
                          Case{u"FailingKept", sc_otherCode, STATUS_PENDING, false, true},
                          Case{u"Succeeding", sc_code, STATUS_SUCCESS, true, false}}) {
        std::string name(c.name, c.name + std::char_traits<char16_t>::length(c.name));
        SCOPED_TRACE(name);
        // Tracing restarts and old messages are cleared each round, so the count below covers only
        // this case's request.
        platform::trace::Start(TraceFlagIoctl, TRACE_LEVEL_ERROR);
        platform::trace::ClearMessages();
        auto handler = Handler(c.name, {c.code}, [&c, &kept](IoctlRequest& request, ULONG_PTR& information,
                                                              bool& complete) {
            kept = request.GetRequest();
            information = 0;
            complete = c.complete;
            return c.status;
        });
        ASSERT_EQ(Register(handler), STATUS_SUCCESS);
        auto call = Send(c.code);
        EXPECT_EQ(call->completed, c.complete);
        if (!c.complete) {
            // Completes the kept request so it does not outlive its round.
            WdfRequestComplete(kept, STATUS_CANCELLED);
        }
        m_dispatcher->UnregisterHandler(kstd::SharedPointer<IoctlHandler>(handler));

        int traces = 0;
        for (const platform::trace::Message& message : platform::trace::ConsumerMessages()) {
            std::string text = platform::trace::Render(message);
            if (message.level == TRACE_LEVEL_ERROR && message.flag == TraceFlagIoctl &&
                text.find(name) != std::string::npos) {
                ++traces;
                // The status is a signed argument: its number comes sign-extended.
                std::vector<uint64_t> numbers = message.Numbers();
                // For example, STATUS_INVALID_DEVICE_REQUEST, 0xC0000010 as a signed 32-bit value,
                // appears as 0xFFFFFFFFC0000010.
                EXPECT_NE(std::find(numbers.begin(), numbers.end(), static_cast<uint64_t>(static_cast<int64_t>(c.status))),
                          numbers.end())
                    << text;
            }
        }
        EXPECT_EQ(traces, c.traced ? 1 : 0);
    }
    EXPECT_TRUE(LogMessages().empty());
}

TEST_F(IoctlDispatcherTest, ByteCountLargerThanTheOutputBufferIsCutToItAndTraced)
{
    platform::trace::Start(TraceFlagIoctl, TRACE_LEVEL_ERROR);
    auto handler = Handler(u"Overstating", {sc_code}, [](IoctlRequest& request, ULONG_PTR& information, bool& complete) {
        std::memset(request.GetOutputBuffer(), 0xA5, request.GetOutputBufferLength());
        // Claims 16 + 4096 = 4112 bytes for a 16-byte buffer. The dispatcher must report 16 and
        // trace the handler's name.
        information = request.GetOutputBufferLength() + 4096;
        complete = true;
        return STATUS_SUCCESS;
    });
    ASSERT_EQ(Register(handler), STATUS_SUCCESS);
    auto call = Send(sc_code, 0, 16);
    EXPECT_EQ(call->status, STATUS_SUCCESS);
    EXPECT_EQ(call->information, 16u);
    // The handler's 16 bytes of data reach the caller intact even though its count was cut.
    EXPECT_EQ(m_output, std::vector<unsigned char>(16, 0xA5));
    bool traced = false;
    for (const platform::trace::Message& message : platform::trace::ConsumerMessages()) {
        if (message.level == TRACE_LEVEL_ERROR && message.flag == TraceFlagIoctl &&
            platform::trace::Render(message).find("Overstating") != std::string::npos) {
            traced = true;
        }
    }
    EXPECT_TRUE(traced);

    // A count within the buffer goes through unchanged.
    auto exact = Handler(u"Exact", {sc_otherCode}, [](IoctlRequest&, ULONG_PTR& information, bool& complete) {
        information = 16;
        complete = true;
        return STATUS_SUCCESS;
    });
    ASSERT_EQ(Register(exact), STATUS_SUCCESS);
    EXPECT_EQ(Send(sc_otherCode, 0, 16)->information, 16u);
}

// The queue asks for no passive level: a request may come at DISPATCH_LEVEL,
// and the dispatcher serves it there as it does at PASSIVE_LEVEL.
TEST_F(IoctlDispatcherTest, RequestsAreServedAtEitherLevelTheyComeAt)
{
    // HIGH_LEVEL is a sentinel that neither tested level equals, so a handler that did not run
    // fails the check.
    KIRQL seen = HIGH_LEVEL;
    auto handler = Handler(u"Levels", {sc_code}, [&seen](IoctlRequest& request, ULONG_PTR& information, bool& complete) {
        seen = KeGetCurrentIrql();
        EXPECT_NE(request.GetOutputBuffer(), nullptr);
        information = 4;
        complete = true;
        return STATUS_SUCCESS;
    });
    ASSERT_EQ(Register(handler), STATUS_SUCCESS);
    for (KIRQL level : {KIRQL(PASSIVE_LEVEL), KIRQL(DISPATCH_LEVEL)}) {
        SCOPED_TRACE(testing::Message() << "level " << int(level));
        auto call = Send(sc_code, 4, 8, level);
        EXPECT_EQ(call->status, STATUS_SUCCESS);
        EXPECT_EQ(call->information, 4u);
        EXPECT_EQ(seen, level);
        // An unknown code is also answered as not supported at either level.
        EXPECT_EQ(Send(sc_otherCode, 0, 0, level)->status, STATUS_NOT_SUPPORTED);
    }
    // Each of the two levels gives one handled and one unhandled request, so two of each.
    EXPECT_EQ(Counters(), (std::map<std::u16string, std::u16string>{{u"Found IOCTLS count", u"2"},
                                                                     {u"missed IOCTLS count", u"2"}}));
    // Delivery at DISPATCH_LEVEL leaves the test thread back at PASSIVE_LEVEL.
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

// A handler that waits, as one that reads the registry or takes a wait lock
// would, is stopped by the verifier when its request comes at DISPATCH_LEVEL.
using IoctlDispatcherDeathTest = IoctlDispatcherTest;

TEST_F(IoctlDispatcherDeathTest, AHandlerThatNeedsPassiveLevelStopsAtDispatchLevel)
{
    auto handler = Handler(u"Waiting", {sc_code}, [](IoctlRequest& request, ULONG_PTR& information, bool& complete) {
        LARGE_INTEGER interval;
        // A negative interval is relative, in 100-nanosecond units, so this waits 1 µs.
        interval.QuadPart = -10;
        (void)KeDelayExecutionThread(KernelMode, FALSE, &interval);
        return CompleteEmpty(request, information, complete);
    });
    ASSERT_EQ(Register(handler), STATUS_SUCCESS);
    // At PASSIVE_LEVEL the wait is allowed, so the handler itself works. The death below comes
    // only from the level.
    EXPECT_EQ(Send(sc_code)->status, STATUS_SUCCESS);
    EXPECT_DEATH((void)Send(sc_code, 0, 0, DISPATCH_LEVEL), "VERIFIER STOP: KeDelayExecutionThread at level 2");
}

TEST_F(IoctlDispatcherTest, HandlerMayUnregisterWhileItServesARequest)
{
    kstd::SharedPointer<TestHandler> handler;
    // The lambda captures handler by reference, so it sees the pointer assigned here and can
    // unregister the very object that is running.
    handler = Handler(u"Leaving", {sc_code}, [this, &handler](IoctlRequest& request, ULONG_PTR& information,
                                                              bool& complete) {
        m_dispatcher->UnregisterHandler(kstd::SharedPointer<IoctlHandler>(handler));
        handler.Reset();  // the dispatcher's reference carries the call to its end
        return CompleteEmpty(request, information, complete);
    });
    ASSERT_EQ(Register(handler), STATUS_SUCCESS);
    EXPECT_EQ(Send(sc_code)->status, STATUS_SUCCESS);
    // The test's own reference was dropped inside the call, yet the request still completed with
    // success.
    EXPECT_FALSE(handler);
    // The unregistration made during dispatch has taken effect for later requests.
    EXPECT_EQ(Send(sc_code)->status, STATUS_NOT_SUPPORTED);
}

}  // namespace
