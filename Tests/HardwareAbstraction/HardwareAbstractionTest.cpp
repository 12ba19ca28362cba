/*
 * Tests the hardware-abstraction node through a test subclass built on the tree fixture. The node
 * keeps its own copy of the capability record, shows it as a "Hardware Capabilities" info node,
 * and traces the same lines at information level while it is being built. It also gets a recorder
 * log of its own, and it binds a shared configuration that it then shows and exports. Each test
 * builds the node with Make, and TearDown deletes it. Expected texts are compared in full, so
 * sc_productCapabilitiesText must match the rendering line for line.
 */
#include "HardwareAbstraction/HardwareAbstraction.h"

#include <gtest/gtest.h>

#include "HardwareTreeTest.h"
#include "Platform/Testing/Trace.h"
#include "Support/TestHardwareAbstraction.h"

using namespace hardware_abstraction;
using namespace hardware_testing;

namespace {

using testing_support::TestHardwareAbstraction;

// What the product fills the record with.
HardwareCapabilities ProductCapabilities()
{
    // Value-initialized, so every field not set below stays zero; the surprise-removal and D3-cold
    // flags therefore appear as false in the expected text.
    HardwareCapabilities capabilities{};
    capabilities.maxLinkSpeed = 1000000000;
    capabilities.numTxQueues = 1;
    capabilities.maxTxFragments = 1;
    capabilities.numRxQueues = 2;
    capabilities.txBufferFragmentAlignment = 16;
    capabilities.rxBufferFragmentAlignment = 16;
    capabilities.txChecksum = {1, 1, 1, 1, 1, 1, 1};
    capabilities.rxChecksum = {1, 1, 1};
    // The trailing zero is the only unset flag in the record, and it is the one "udp: Not
    // supported" line in the Layer 4 block of the expected text.
    capabilities.segmentation = {1, 1, 1, 1, 1, 1, 0};
    capabilities.l4HeaderOffsetLimit = 0;
    capabilities.maxOffloadSize = 64240;
    capabilities.minSegmentCount = 2;
    return capabilities;
}

// One text serves two checks: the info-node dump and the information-level trace lines joined with
// newlines must each equal it exactly.
const std::u16string sc_productCapabilitiesText =
    u"surpriseRemovalSupported = false\n"
    u"d3ColdSupported = false\n"
    u"maxLinkSpeed = 1000000000\n"
    u"numTxQueues = 1\n"
    u"maxTxFragments = 1\n"
    u"numRxQueues = 2\n"
    u"txBufferFragmentAlignment = 16\n"
    u"rxBufferFragmentAlignment = 16\n"
    u"Checksum Offload\n"
    u"Tx\n"
    u"ipv4NoOptions: Supported\n"
    u"ipv4WithOptions: Supported\n"
    u"tcpNoOptions: Supported\n"
    u"tcpWithOptions: Supported\n"
    u"udp: Supported\n"
    u"Rx\n"
    u"ipv4: Supported\n"
    u"tcp: Supported\n"
    u"udp: Supported\n"
    u"Segmentation Offload\n"
    u"Layer 3\n"
    u"ipv4NoOptions: Supported\n"
    u"ipv4WithOptions: Supported\n"
    u"ipv6NoExtensions: Supported\n"
    u"ipv6WithExtensions: Supported\n"
    u"Layer 4\n"
    u"tcpNoOptions: Supported\n"
    u"tcpWithOptions: Supported\n"
    u"udp: Not supported\n"
    u"L4 Header offset limit: 0\n"
    u"Max offload size: 64240\n"
    u"Min segment count: 2\n";

class HardwareAbstractionTest : public HardwareTreeTest {
protected:
    // The node is deleted before the base fixture's TearDown runs. If a test never called Make,
    // the pointer is still nullptr and the delete does nothing.
    void TearDown() override
    {
        delete hardware;
        HardwareTreeTest::TearDown();
    }

    // The default argument builds the product record on each call; a test that passes its own
    // record can change that record afterwards to show the node copied it.
    void Make(const HardwareCapabilities& capabilities = ProductCapabilities())
    {
        hardware = new TestHardwareAbstraction(root, u"Test Hardware Abstraction", capabilities);
    }

    // Finds the info node by its name and dumps only its body at depth 0. If no node matches, it
    // records a non-fatal failure and returns empty text, so the caller's comparison fails as
    // well.
    std::u16string InfoNodeText(const std::u16string& name)
    {
        for (const auto& node : hardware->GetInfoNodes()) {
            if (Text(node->GetName()) == name) {
                DumpRecorder dump;
                node->DumpBody(dump, 0, false);
                return dump.text;
            }
        }
        ADD_FAILURE() << "no info node of that name";
        return {};
    }

    TestHardwareAbstraction* hardware = nullptr;
};

TEST_F(HardwareAbstractionTest, CapabilitiesAreACopyShownAsTheCapabilitiesView)
{
    HardwareCapabilities capabilities = ProductCapabilities();
    Make(capabilities);
    // This changes the caller's record after construction; the value held by the node must still
    // read 2.
    capabilities.numRxQueues = 7;

    const HardwareCapabilities* held = hardware->GetCapabilities();
    // Both calls return the same pointer, so the record is held once and not rebuilt on each call.
    EXPECT_EQ(held, hardware->GetCapabilities());
    EXPECT_EQ(held->numRxQueues, 2u);
    EXPECT_EQ(held->maxOffloadSize, 64240u);
    EXPECT_EQ(InfoNodeText(u"Hardware Capabilities"), sc_productCapabilitiesText);
    // The node itself is not dumpable; its capabilities appear only through the info node.
    EXPECT_FALSE(hardware->IsDumpable());
}

TEST_F(HardwareAbstractionTest, TransmitChecksumLinesReadTheirOwnFlags)
{
    // Starts from all zeros and sets one flag in each group, so each line can read "Supported"
    // only when its own flag is set. A line that read a neighbouring flag would break the exact
    // substring checked below.
    HardwareCapabilities capabilities{};
    capabilities.txChecksum.ipv4WithOptions = 1;
    capabilities.txChecksum.tcpNoOptions = 1;
    capabilities.rxChecksum.udp = 1;
    capabilities.segmentation.ipv6WithExtensions = 1;
    Make(capabilities);

    std::u16string text = InfoNodeText(u"Hardware Capabilities");

    EXPECT_NE(text.find(u"Tx\nipv4NoOptions: Not supported\nipv4WithOptions: Supported\n"
                        u"tcpNoOptions: Supported\ntcpWithOptions: Not supported\nudp: Not supported\n"
                        u"Rx\nipv4: Not supported\ntcp: Not supported\nudp: Supported\n"),
              std::u16string::npos);
    EXPECT_NE(text.find(u"ipv6NoExtensions: Not supported\nipv6WithExtensions: Supported\n"), std::u16string::npos);
}

TEST_F(HardwareAbstractionTest, TheSubtreeGetsItsOwnRecorderLog)
{
    Make();

    bool found = false;
    for (const auto& log : platform::trace::RecorderLogs()) {
        // The flag makes the test fail when no log carries this identifier at all, not only when a
        // matching log has the wrong sizes.
        if (log.identifier == "HardwareAbstrac") {
            found = true;
            EXPECT_EQ(log.totalBufferSize, 1024u);
            EXPECT_EQ(log.errorPartitionSize, 200u);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(HardwareAbstractionTest, ConstructionTracesTheCapabilitiesLineByLineAtInformationLevel)
{
    // Tracing must be started before Make, because the capability lines are traced while the node
    // is being constructed.
    platform::trace::Start(TraceFlagHardware, TRACE_LEVEL_INFORMATION);
    Make();

    std::u16string traced;
    for (const auto& message : platform::trace::ConsumerMessages()) {
        if (message.level == TRACE_LEVEL_INFORMATION && message.flag == TraceFlagHardware) {
            // Only the last text of each matching message is kept; joined with newlines, these
            // texts rebuild the info-node text.
            traced += message.Texts().back() + u"\n";
        }
    }
    EXPECT_EQ(traced, sc_productCapabilitiesText);
}

TEST_F(HardwareAbstractionTest, NoCapabilitiesTraceBelowInformationLevel)
{
    // Started at warning level, building the node produces no consumer message at all.
    platform::trace::Start(TraceFlagHardware, TRACE_LEVEL_WARNING);
    Make();

    EXPECT_TRUE(platform::trace::ConsumerMessages().empty());
}

TEST_F(HardwareAbstractionTest, BoundConfigurationIsSharedExportedAndShown)
{
    Make();
    AttributeRecorder beforeBind;
    // Before Bind there is no configuration: nothing is exported and the getter returns an empty
    // pointer.
    hardware->ExportAttributes(beforeBind);
    EXPECT_TRUE(beforeBind.attributes.empty());
    EXPECT_FALSE(hardware->GetHardwareConfiguration());

    auto configuration = MakeHardwareConfiguration();
    ASSERT_TRUE(configuration);
    ASSERT_EQ(hardware->Bind(configuration), STATUS_SUCCESS);

    // The node holds the caller's object, not a copy, so field changes made after Bind show up in
    // the later export.
    EXPECT_EQ(hardware->GetHardwareConfiguration().Get(), configuration.Get());
    EXPECT_EQ(InfoNodeText(u"Hardware Configuration"),
              u"Speed & Duplex: SpeedAuto\nWait auto negotiation: AutoDetect\nFlow Control: Full\n"
              u"Jumbo Packets: 1.5KB\n");

    // The export reads the shared record at call time: 5 becomes Speed1gFull, 0 becomes Disabled
    // and 9014 becomes 9KB.
    configuration->speedDuplex = 5;
    configuration->flowControl = 0;
    configuration->jumboPacket = 9014;
    AttributeRecorder exported;
    hardware->ExportAttributes(exported);
    using Row = std::tuple<std::u16string, std::u16string, std::u16string>;
    EXPECT_EQ(exported.attributes,
              (std::vector<Row>{{u"Test Hardware Abstraction", u"Speed&DuplexConfig", u"Speed1gFull"},
                                {u"Test Hardware Abstraction", u"FlowControlConfig", u"Disabled"},
                                {u"Test Hardware Abstraction", u"JumboPacketConfig", u"9KB"}}));
}

TEST_F(HardwareAbstractionTest, BindRefusesAnEmptyConfiguration)
{
    Make();

    // The refusal is logged once, and the info-node count stays at 1 because no "Hardware
    // Configuration" node is added.
    EXPECT_EQ(hardware->Bind(kstd::SharedPointer<HardwareConfiguration>()), STATUS_INVALID_PARAMETER);

    EXPECT_EQ(LogEntriesWithText(u"hardwareConfiguration is null"), 1u);
    EXPECT_EQ(hardware->GetInfoNodes().GetCount(), 1u);
}

}  // namespace
