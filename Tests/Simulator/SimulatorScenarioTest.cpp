#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DeviceModel/PcapWriter.h"
#include "Scenario.h"
#include "Support/PoolCheckedTest.h"

namespace {

class SimulatorScenarioTest : public testing_support::PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        output = std::tmpfile();
        ASSERT_NE(output, nullptr);
        // One file per test: CTest runs the tests of this suite at the same time.
        options.pcapPath = testing::TempDir() + "simulator-" +
                           testing::UnitTest::GetInstance()->current_test_info()->name() + ".pcap";
        std::remove(options.pcapPath.c_str());
    }

    void TearDown() override
    {
        if (output != nullptr) {
            std::fclose(output);
        }
        std::remove(options.pcapPath.c_str());
        PoolCheckedTest::TearDown();
    }

    // What the run printed.
    std::string Printed()
    {
        std::string text;
        std::rewind(output);
        for (int c = std::fgetc(output); c != EOF; c = std::fgetc(output)) {
            text.push_back(static_cast<char>(c));
        }
        return text;
    }

    std::FILE* output = nullptr;
    simulator::ScenarioOptions options;
};

TEST_F(SimulatorScenarioTest, TheDriverPassesTrafficBothWaysAndLeavesNothingBehind)
{
    const simulator::ScenarioResult result = simulator::RunScenario(options, output);
    const std::string printed = Printed();
    EXPECT_TRUE(result.Passed()) << printed;
    EXPECT_EQ(result.ExitStatus(), 0);
    EXPECT_TRUE(result.broughtUp);
    EXPECT_TRUE(result.dataPath);
    EXPECT_TRUE(result.linkUp);
    EXPECT_NE(printed.find("reported connected, 1000 Mb/s, full duplex"), std::string::npos);
    for (const simulator::TransmitOutcome& outcome : result.transmit.cases) {
        EXPECT_TRUE(outcome.ok) << outcome.name << ": " << outcome.detail;
    }
    EXPECT_EQ(result.transmit.FramesSeen(), result.transmit.FramesExpected());
    // The ARP request leaves at the Ethernet minimum, not as a runt.
    EXPECT_NE(printed.find("intact, padded to 60 bytes + CRC"), std::string::npos);
    EXPECT_EQ(result.transmit.Count(simulator::Returned::Scratch), 1u);
    for (const simulator::ReceiveOutcome& outcome : result.receive.frames) {
        EXPECT_TRUE(outcome.ok) << outcome.name << ": " << outcome.detail;
    }
    EXPECT_EQ(result.receive.Delivered(), result.receive.frames.size());
    ASSERT_EQ(result.receive.perQueue.size(), 2u);
    // Receive scaling spreads the partner's flows over both queues.
    EXPECT_GT(result.receive.perQueue[0], 0u);
    EXPECT_GT(result.receive.perQueue[1], 0u);
    EXPECT_TRUE(result.countersAgree);
    EXPECT_TRUE(result.takenDown);
    EXPECT_EQ(result.poolLeft, 0u);
    EXPECT_NE(printed.find("written to " + options.pcapPath), std::string::npos);
    std::ifstream file(options.pcapPath, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24, device_model::PcapWriter::kMagic);
    // Each frame in the capture comes from the station (the device's own
    // address) or from the partner: as many of each as crossed the wire.
    const std::array<uint8_t, 6> station = {0x02, 0x56, 0x41, 0x53, 0x4B, 0x01};
    size_t fromStation = 0;
    size_t fromPartner = 0;
    for (size_t record = 24; record + 16 <= bytes.size();) {
        const size_t stored = bytes[record + 8] | bytes[record + 9] << 8 | bytes[record + 10] << 16;
        const size_t frame = record + 16;
        ASSERT_LE(frame + stored, bytes.size());
        const std::array<uint8_t, 6> source = {bytes[frame + 6], bytes[frame + 7], bytes[frame + 8],
                                               bytes[frame + 9], bytes[frame + 10], bytes[frame + 11]};
        fromStation += source == station ? 1 : 0;
        fromPartner += source == simulator::sc_partnerAddress ? 1 : 0;
        record = frame + stored;
    }
    EXPECT_EQ(fromStation, result.transmit.FramesSeen());
    EXPECT_EQ(fromPartner, result.receive.frames.size());
}

TEST_F(SimulatorScenarioTest, AWireThatCannotBeWrittenFailsTheRun)
{
    options.pcapPath = testing::TempDir() + "no-such-folder/simulator.pcap";
    const simulator::ScenarioResult result = simulator::RunScenario(options, output);
    EXPECT_FALSE(result.pcapWritten);
    EXPECT_EQ(result.ExitStatus(), 1);
    EXPECT_EQ(result.poolLeft, 0u);
}

}  // namespace
