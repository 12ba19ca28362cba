// The class-extension stand-in's checksum and segmentation offloads: what an
// adapter announces, what the operating system's request grants of it, and
// the rules of the setters and of the offload handle.
#include "NetAdapterTestClient.h"
#include "Platform/Testing/Irql.h"

namespace {

using netadapter_test::NetAdapterTest;
using NetOffloadDeathTest = NetAdapterTest;

// What the last offload callback was told, read through the handle inside it.
struct Told {
    // What the callback found enabled: IPv4, TCP, UDP and an unused slot for checksums; LSO over
    // IPv4 and IPv6, then USO over IPv4 and IPv6 for segmentation.
    bool enables[4] = {};
    // Counts callbacks of any kind, since each callback copies the old count forward plus one.
    int calls = 0;
};
Told& LastTold()
{
    // One instance shared by every test in the process, which is why NetOffloadTest::SetUp resets
    // it.
    static Told told;
    return told;
}

void TxChecksumCallback(NETADAPTER, NETOFFLOAD offload)
{
    LastTold() = Told{{NetOffloadIsTxChecksumIPv4Enabled(offload) != 0, NetOffloadIsTxChecksumTcpEnabled(offload) != 0,
                       NetOffloadIsTxChecksumUdpEnabled(offload) != 0, false},
                      LastTold().calls + 1};
}
void RxChecksumCallback(NETADAPTER, NETOFFLOAD offload)
{
    LastTold() = Told{{NetOffloadIsRxChecksumIPv4Enabled(offload) != 0, NetOffloadIsRxChecksumTcpEnabled(offload) != 0,
                       NetOffloadIsRxChecksumUdpEnabled(offload) != 0, false},
                      LastTold().calls + 1};
}
void GsoCallback(NETADAPTER, NETOFFLOAD offload)
{
    LastTold() = Told{{NetOffloadIsLsoIPv4Enabled(offload) != 0, NetOffloadIsLsoIPv6Enabled(offload) != 0,
                       NetOffloadIsUsoIPv4Enabled(offload) != 0, NetOffloadIsUsoIPv6Enabled(offload) != 0},
                      LastTold().calls + 1};
}
// Holds the handle past its callback so the test can show it is refused afterwards.
NETOFFLOAD g_kept = nullptr;
void KeepingCallback(NETADAPTER, NETOFFLOAD offload) { g_kept = offload; }

class NetOffloadTest : public NetAdapterTest {
protected:
    void SetUp() override
    {
        NetAdapterTest::SetUp();
        // Reset after NetAdapterTest::SetUp so counts from an earlier test do not carry over.
        LastTold() = Told{};
    }
};

TEST_F(NetOffloadTest, TheRequestGrantsWhatTheAdapterAnnouncedAndTellsItInItsCallback)
{
    // Transmit checksums over IPv4 and TCP only; segmentation of TCP over IPv6 only.
    NET_ADAPTER_OFFLOAD_TX_CHECKSUM_CAPABILITIES tx;
    NET_ADAPTER_OFFLOAD_TX_CHECKSUM_CAPABILITIES_INIT(&tx, NetAdapterOffloadLayer3FlagIPv4NoOptions,
                                                      TxChecksumCallback);
    tx.Layer4Flags = NetAdapterOffloadLayer4FlagTcpNoOptions;
    NetAdapterOffloadSetTxChecksumCapabilities(client.adapter, &tx);
    NET_ADAPTER_OFFLOAD_RX_CHECKSUM_CAPABILITIES rx;
    NET_ADAPTER_OFFLOAD_RX_CHECKSUM_CAPABILITIES_INIT(&rx, RxChecksumCallback);
    NetAdapterOffloadSetRxChecksumCapabilities(client.adapter, &rx);
    NET_ADAPTER_OFFLOAD_GSO_CAPABILITIES gso;
    NET_ADAPTER_OFFLOAD_GSO_CAPABILITIES_INIT(&gso, NetAdapterOffloadLayer3FlagIPv6NoExtensions,
                                              NetAdapterOffloadLayer4FlagTcpNoOptions, 64000, 2, GsoCallback);
    // All three setters run before the start, the only time they are accepted.
    NetAdapterOffloadSetGsoCapabilities(client.adapter, &gso);
    const platform::netadapter::Capabilities capabilities = platform::netadapter::GetCapabilities(client.adapter);
    EXPECT_TRUE(capabilities.txChecksumSet && capabilities.rxChecksumSet && capabilities.gsoSet);
    EXPECT_EQ(capabilities.gso.MaximumOffloadSize, 64000u);
    // Offload requests are refused before the start, so the capabilities are read back first and
    // requested after.
    ASSERT_EQ(client.Start(), STATUS_SUCCESS);

    // All three checksums are asked for; the grant and the callback carry only what was both asked
    // and announced, so UDP is left out.
    const auto txGranted = platform::netadapter::RequestTxChecksum(client.adapter, {true, true, true});
    EXPECT_TRUE(txGranted.ipv4 && txGranted.tcp);
    EXPECT_FALSE(txGranted.udp);
    EXPECT_EQ(LastTold().calls, 1);
    EXPECT_TRUE(LastTold().enables[0] && LastTold().enables[1]);
    EXPECT_FALSE(LastTold().enables[2]);

    // IPv4 is not asked for, so it is neither granted nor told; TCP and UDP are told enabled.
    const auto rxGranted = platform::netadapter::RequestRxChecksum(client.adapter, {false, true, true});
    EXPECT_FALSE(rxGranted.ipv4);
    EXPECT_TRUE(LastTold().enables[1] && LastTold().enables[2]);
    EXPECT_FALSE(LastTold().enables[0]);

    // Only TCP over IPv6 was announced, so of the four asked only lsoIpv6 is granted.
    const auto gsoGranted = platform::netadapter::RequestGso(client.adapter, {true, true, true, true});
    EXPECT_FALSE(gsoGranted.lsoIpv4 || gsoGranted.usoIpv4 || gsoGranted.usoIpv6);
    EXPECT_TRUE(gsoGranted.lsoIpv6);
    EXPECT_EQ((std::vector<bool>(LastTold().enables, LastTold().enables + 4)),
              (std::vector<bool>{false, true, false, false}));
    // One callback per request: three requests, three calls.
    EXPECT_EQ(LastTold().calls, 3);
}

TEST_F(NetOffloadDeathTest, SettersRequestsAndTheHandleKeepTheirRules)
{
    // A checksum capability without a callback is refused when set.
    NET_ADAPTER_OFFLOAD_TX_CHECKSUM_CAPABILITIES noCallback;
    NET_ADAPTER_OFFLOAD_TX_CHECKSUM_CAPABILITIES_INIT(&noCallback, NetAdapterOffloadLayer3FlagIPv4NoOptions, nullptr);
    EXPECT_DEATH(NetAdapterOffloadSetTxChecksumCapabilities(client.adapter, &noCallback),
                 "VERIFIER STOP: NetAdapterOffloadSetTxChecksumCapabilities: the offload callback is required");
    NET_ADAPTER_OFFLOAD_GSO_CAPABILITIES noSize;
    NET_ADAPTER_OFFLOAD_GSO_CAPABILITIES_INIT(&noSize, NetAdapterOffloadLayer3FlagIPv4NoOptions,
                                              NetAdapterOffloadLayer4FlagTcpNoOptions, 0, 2, GsoCallback);
    // GSO capabilities with a maximum offload size of 0 stop the setter; EXPECT_DEATH matches the
    // given text as a pattern within the message.
    EXPECT_DEATH(NetAdapterOffloadSetGsoCapabilities(client.adapter, &noSize),
                 "VERIFIER STOP: NetAdapterOffloadSetGsoCapabilities: both flag sets");
    EXPECT_DEATH(
        {
            platform::irql::ScopedLevel dpc(DISPATCH_LEVEL);
            NET_ADAPTER_OFFLOAD_RX_CHECKSUM_CAPABILITIES rx;
            NET_ADAPTER_OFFLOAD_RX_CHECKSUM_CAPABILITIES_INIT(&rx, RxChecksumCallback);
            NetAdapterOffloadSetRxChecksumCapabilities(client.adapter, &rx);
        },
        "VERIFIER STOP: NetAdapterOffloadSetRxChecksumCapabilities at level 2: it runs at PASSIVE_LEVEL");

    // Set outside a death block, so these receive checksum capabilities stay on the parent's
    // adapter for the rest of the test.
    NET_ADAPTER_OFFLOAD_RX_CHECKSUM_CAPABILITIES keeping;
    NET_ADAPTER_OFFLOAD_RX_CHECKSUM_CAPABILITIES_INIT(&keeping, KeepingCallback);
    NetAdapterOffloadSetRxChecksumCapabilities(client.adapter, &keeping);
    // Requests need a started adapter, and this one runs before client.Start.
    EXPECT_DEATH(platform::netadapter::RequestRxChecksum(client.adapter, {true, true, true}),
                 "VERIFIER STOP: RequestRxChecksum: the class extension asks for offloads of a started adapter only");
    ASSERT_EQ(client.Start(), STATUS_SUCCESS);
    // Only receive checksums were announced, so a transmit request stops even on a started
    // adapter.
    EXPECT_DEATH(platform::netadapter::RequestTxChecksum(client.adapter, {true, true, true}),
                 "VERIFIER STOP: RequestTxChecksum: the adapter announced no transmit checksum offload");
    EXPECT_DEATH(NetAdapterOffloadSetRxChecksumCapabilities(client.adapter, &keeping),
                 "VERIFIER STOP: NetAdapterOffloadSetRxChecksumCapabilities on a started adapter");
    // A real request: KeepingCallback runs and stores its handle in g_kept.
    platform::netadapter::RequestRxChecksum(client.adapter, {true, true, true});
    // Once the callback has returned, the kept handle is refused by the getter.
    EXPECT_DEATH((void)NetOffloadIsRxChecksumTcpEnabled(g_kept),
                 "VERIFIER STOP: NetOffloadIsRxChecksumTcpEnabled: not inside the receive checksum offload callback");
}

}  // namespace
