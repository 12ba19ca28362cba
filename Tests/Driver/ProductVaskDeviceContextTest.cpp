// The product's device context and the factory record device add builds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Driver/ProductVaskDriver.h"
#include "DriverTest.h"
#include "ObjectTree/TraceFlags.h"
#include "Platform/Testing/Trace.h"
#include "ProductVask/ProductVaskDeviceContext.h"
#include "StandardLibrary/StringFactory.h"

namespace {

using namespace driver_testing;

// Copies exactly GetLength code units from the buffer, so the result compares equal to a literal
// only when lengths match too.
std::u16string Text(const kstd::WString& text) { return std::u16string(text.GetBuffer(), text.GetLength()); }

// The member named by each refusal's error trace.
std::vector<std::u16string> RefusedMembers()
{
    // Only error-level messages with at least one text count; the first text of each is taken as
    // the member named, in the order the messages were logged.
    std::vector<std::u16string> names;
    for (const platform::trace::Message& message : platform::trace::ConsumerMessages()) {
        if (message.level == TRACE_LEVEL_ERROR && !message.Texts().empty()) {
            names.push_back(message.Texts().front());
        }
    }
    return names;
}

class ProductVaskDeviceContextTest : public DriverTest {};

TEST_F(ProductVaskDeviceContextTest, TheProductRecordIsCompleteAndARecordMissingMembersNamesTheFirstExamined)
{
    // What the entry routine starts for device add.
    ASSERT_EQ(kstd::StringFactory::Create(), STATUS_SUCCESS);
    // Framework tracing at error level is what lets RefusedMembers see each refusal Validate logs.
    platform::trace::Start(TraceFlagFramework, TRACE_LEVEL_ERROR);
    auto complete = product_vask::MakeDeviceContextFactories();
    ASSERT_TRUE(complete);
    EXPECT_EQ(framework::DeviceContextFactories::Validate(*complete), STATUS_SUCCESS);
    EXPECT_TRUE(RefusedMembers().empty());

    auto tablesAndLink = product_vask::MakeDeviceContextFactories();
    ASSERT_TRUE(tablesAndLink);
    // Two members are reset, yet only one is named below: Validate stops at the first missing
    // member it examines.
    tablesAndLink->m_registryTables.Reset();
    tablesAndLink->m_linkFactory.Reset();
    EXPECT_EQ(framework::DeviceContextFactories::Validate(*tablesAndLink), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(RefusedMembers(), std::vector<std::u16string>{u"m_registryTables"});

    // Messages accumulate across calls, so the earlier refusal is cleared before this record's
    // check.
    platform::trace::ClearMessages();
    auto bothFlows = product_vask::MakeDeviceContextFactories();
    ASSERT_TRUE(bothFlows);
    bothFlows->m_d0ExitFlowsFactory.Reset();
    bothFlows->m_d0EntryFlowsFactory.Reset();
    EXPECT_EQ(framework::DeviceContextFactories::Validate(*bothFlows), STATUS_INVALID_PARAMETER);
    // Of the two flow factories, the exit one is examined first.
    EXPECT_EQ(RefusedMembers(), std::vector<std::u16string>{u"m_d0ExitFlowsFactory"});
    // The records are dropped while the string factory started above still exists; then the pool
    // check in TearDown covers them.
    complete.Reset();
    tablesAndLink.Reset();
    bothFlows.Reset();
    kstd::StringFactory::Destroy();
}

TEST_F(ProductVaskDeviceContextTest, TheDeviceAddedIsTheProductsRootWhoseCleanupIsTheFrameworks)
{
    ASSERT_EQ(harness->Load(), STATUS_SUCCESS);
    ASSERT_EQ(harness->AddDevice(), STATUS_SUCCESS);
    framework::DeviceContext* context = harness->Context();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(Text(context->GetName()), u"VasK LAN Adapter");
    EXPECT_NE(static_cast<product_vask::ProductVaskDeviceContext*>(context), nullptr);
    EXPECT_FALSE(context->IsDumpable());
    // The device's components hang below it; removal without a start takes them all.
    EXPECT_TRUE(context->GetHardwareAbstraction());
    EXPECT_TRUE(context->GetNetAdapter());
    // Taking the device down without a start must free every component; the pool check right after
    // shows nothing is left.
    harness->TakeDown();
    ExpectPoolEmpty();
}

}  // namespace
