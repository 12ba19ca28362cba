#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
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
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        options.pcapPath = testing::TempDir() + "simulator-" + name + ".pcap";
        options.dumpPath = testing::TempDir() + "simulator-" + name + ".txt";
        std::remove(options.pcapPath.c_str());
        std::remove(options.dumpPath.c_str());
        errors = std::tmpfile();
        ASSERT_NE(errors, nullptr);
        options.errors = errors;
    }

    void TearDown() override
    {
        for (std::FILE* stream : {output, errors}) {
            if (stream != nullptr) {
                std::fclose(stream);
            }
        }
        std::remove(options.pcapPath.c_str());
        std::remove(options.dumpPath.c_str());
        PoolCheckedTest::TearDown();
    }

    // What the run printed to `stream`.
    static std::string Printed(std::FILE* stream)
    {
        std::string text;
        std::rewind(stream);
        for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) {
            text.push_back(static_cast<char>(c));
        }
        return text;
    }
    std::string Printed() { return Printed(output); }

    // The number printed after `label`, 0 when there is none.
    static size_t NumberAfter(const std::string& text, const std::string& label)
    {
        const size_t at = text.find(label);
        return at == std::string::npos ? 0 : std::stoul(text.substr(at + label.size()));
    }
    // Line `number` (from 1) of `text`, without its end.
    static std::string LineOf(const std::string& text, size_t number)
    {
        size_t start = 0;
        for (size_t line = 1; line < number && start != std::string::npos; ++line) {
            start = text.find('\n', start);
            start = start == std::string::npos ? start : start + 1;
        }
        return start == std::string::npos ? "" : text.substr(start, text.find('\n', start) - start);
    }

    std::FILE* output = nullptr;
    std::FILE* errors = nullptr;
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
    // The outcome is what a terminal shows at the end: the traffic's table,
    // where the files went and the verdict, last and within a screen.
    constexpr size_t sc_screenLines = 30;
    size_t tail = printed.size();
    for (size_t lines = 0; lines <= sc_screenLines && tail != std::string::npos && tail > 0; ++lines) {
        tail = printed.rfind('\n', tail - 1);
    }
    const std::string screen = printed.substr(tail == std::string::npos ? 0 : tail);
    EXPECT_NE(screen.find("==== Traffic ===="), std::string::npos) << screen;
    EXPECT_NE(screen.find("dump: "), std::string::npos) << screen;
    EXPECT_EQ(printed.substr(printed.size() - 8), "\nPASSED\n");
    // The partner's tagged frame arrives with its tag in the frame (the
    // driver does not turn on the controller's stripping), and its line says so.
    const std::string taggedLine = LineOf(printed.substr(printed.find("VLAN 200 prio 3, IPv4 TCP")), 1);
    EXPECT_NE(taggedLine.find("tag left in the frame"), std::string::npos) << taggedLine;
    // The event-log entries the run wrote, with their meanings, on the screen.
    EXPECT_NE(screen.find("0xA004001B  link down (or unknown)"), std::string::npos) << screen;
    EXPECT_NE(screen.find("0x60040020  link up at 1 Gb/s (any duplex)"), std::string::npos) << screen;
    EXPECT_EQ(printed.find("==== Object tree"), std::string::npos);
    // The dumps, all of them, in the dump file.
    std::ifstream dumpFile(options.dumpPath);
    const std::string dump{std::istreambuf_iterator<char>(dumpFile), std::istreambuf_iterator<char>()};
    for (const char* heading : {"Object tree: banner view", "Object tree: description view",
                                "Object tree: object/info view", "Attributes store", "Event-log entries written",
                                "Device removal: what the device cleanup traced"}) {
        EXPECT_NE(dump.find(std::string("==== ") + heading + " ===="), std::string::npos) << heading;
    }
    EXPECT_NE(dump.find("Build Information"), std::string::npos);
    // The screen says where in the dump each part stands.
    const struct {
        const char* label;
        const char* line;
    } parts[] = {
        {"banner view at line ", "==== Object tree: banner view ===="},
        {"\"Logger\", at line ", "Logger"},
        {"description view at line ", "==== Object tree: description view ===="},
        {"object/info view at line ", "==== Object tree: object/info view ===="},
        {"attributes store at line ", "==== Attributes store ===="},
        {"event-log entries at line ", "==== Event-log entries written ===="},
        {"cleanup's trace at line ", "==== Device removal: what the device cleanup traced ===="},
    };
    for (const auto& part : parts) {
        const size_t line = NumberAfter(screen, part.label);
        EXPECT_NE(line, 0u) << part.label << " in " << screen;
        EXPECT_EQ(LineOf(dump, line), part.line) << part.label;
    }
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

TEST_F(SimulatorScenarioTest, AWireThatCannotBeWrittenIsRefusedBeforeTheRun)
{
    options.pcapPath = testing::TempDir() + "no-such-folder/simulator.pcap";
    const simulator::ScenarioResult result = simulator::RunScenario(options, output);
    EXPECT_TRUE(result.refused);
    EXPECT_FALSE(result.broughtUp);
    EXPECT_FALSE(result.pcapWritten);
    EXPECT_EQ(result.ExitStatus(), 2);
    EXPECT_EQ(result.poolLeft, 0u);
    EXPECT_EQ(Printed(), "");
    EXPECT_NE(Printed(errors).find("the capture cannot be written to " + options.pcapPath), std::string::npos)
        << Printed(errors);
    // Nor is a dump left behind, nor a temporary file of it.
    EXPECT_NE(::access(options.dumpPath.c_str(), F_OK), 0);
}

}  // namespace
