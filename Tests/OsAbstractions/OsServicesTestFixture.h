#pragma once
// What the os_services tests build on: a device to parent framework objects,
// a small object tree whose component log the test can read, counting
// callbacks and a dump writer that keeps the text.
#include <functional>
#include <string>
#include <vector>

#include "ObjectTree/ComponentLogger.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/LogListener.h"
#include "ObjectTree/ObjectTreeRoot.h"
#include "ObjectTree/UidGenerator.h"
#include "OsAbstractions/SpinLockFactory.h"
#include "OsAbstractions/WaitLockFactory.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Wdf.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/StringFactory.h"
#include "StandardLibrary/WString.h"
#include "Support/DumpRecorder.h"
#include "Support/PoolCheckedTest.h"
#include "Support/RecordingLogSink.h"
#include "Support/TestTag.h"
#include "Support/WideText.h"

namespace os_services_testing {

using namespace testing_support;

class RecordingLogListener final : public LogListener {
public:
    void OnLog(LogLevel level, const kstd::SharedPointer<kstd::WString>& source, const kstd::WString& message,
               ULONG extra, ULONG fileNumber, ULONG line, NTSTATUS status) override
    {
        calls.push_back({level, SourceText(source), Text(message), extra, fileNumber, line, status, false});
    }

    std::vector<LoggedCall> calls;
};

// A callback that runs a test's function and counts its calls.
class TestCallback final : public kstd::Callback<void()> {
public:
    explicit TestCallback(std::function<void()> body = {}) : m_body(std::move(body)) {}
    void Invoke() override
    {
        ++calls;
        if (m_body) {
            m_body();
        }
    }

    int calls = 0;

private:
    std::function<void()> m_body;
};

inline kstd::SharedPointer<TestCallback> MakeCallback(std::function<void()> body = {})
{
    return kstd::MakeShared<TestCallback>(sc_testTag, std::move(body));
}

// A device, its spin-lock and wait-lock factories, and a tree root with a
// component log; everything goes before the leak check.
class OsServicesTest : public PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        ASSERT_EQ(kstd::StringFactory::Create(), STATUS_SUCCESS);
        ASSERT_EQ(platform::device::Create(&m_device), STATUS_SUCCESS);
        auto spinLockFactory = kstd::MakeShared<SpinLockFactory>(sc_testTag);
        auto waitLockFactory = kstd::MakeShared<WaitLockFactory>(sc_testTag);
        ASSERT_TRUE(spinLockFactory && waitLockFactory);
        spinLockFactory->SetParentObject(m_device);
        waitLockFactory->SetParentObject(m_device);
        m_spinLockFactory = spinLockFactory;
        m_waitLockFactory = waitLockFactory;

        auto uids = kstd::MakeShared<UidGenerator>(sc_testTag);
        m_logger = kstd::MakeShared<ComponentLogger>(sc_testTag, uids, m_spinLockFactory, 64);
        m_log = kstd::MakeShared<RecordingLogListener>(sc_testTag);
        ASSERT_TRUE(uids && m_logger && m_log);
        ASSERT_EQ(m_logger->AddListener(m_log), STATUS_SUCCESS);
        m_root = kstd::MakeShared<ObjectTreeRoot>(sc_testTag, kstd::WString(u"Test Device"), m_spinLockFactory->Create(),
                                                  kstd::move(uids), kstd::SharedPointer<AttributesStore>(), m_logger,
                                                  kstd::WString(u"Test Instance"), false, 1000);
        ASSERT_TRUE(m_root);
    }

    void TearDown() override
    {
        m_root.Reset();
        m_logger.Reset();
        m_log.Reset();
        m_spinLockFactory.Reset();
        m_waitLockFactory.Reset();
        if (m_device != nullptr) {
            platform::device::Delete(m_device);
        }
        kstd::StringFactory::Destroy();
        PoolCheckedTest::TearDown();
    }

    // The component log's messages, in order.
    std::vector<std::u16string> LogMessages() const
    {
        std::vector<std::u16string> messages;
        for (const LoggedCall& call : m_log->calls) {
            messages.push_back(call.message);
        }
        return messages;
    }

    // Forgets what was logged, in the tree's log as well (its entries are pool
    // memory an allocation sweep would count).
    void ClearLog()
    {
        m_log->calls.clear();
        m_logger->ResetStatistics(false);
    }

    ObjectTreeNode* Root() const { return m_root.Get(); }

    WDFDEVICE m_device = nullptr;
    kstd::SharedPointer<LockFactory> m_spinLockFactory;
    kstd::SharedPointer<LockFactory> m_waitLockFactory;
    kstd::SharedPointer<ComponentLogger> m_logger;
    kstd::SharedPointer<RecordingLogListener> m_log;
    kstd::SharedPointer<ObjectTreeRoot> m_root;
};

}  // namespace os_services_testing
