#pragma once
// Test controls of the network adapter class extension. In tests (and in the
// simulator) the platform plays the class extension: it creates the data path
// of a started adapter, hands transmit packets and receive buffers to the
// queues, calls their callbacks in the platform's order and takes back what
// the client returns, checking every ring rule as the platform's verifier
// would (a breach stops the system). It also records the link states and the
// notifications the client reported.
//
// A started adapter whose device enters D0 through platform::device gets its
// data path at the end of the power-up, and loses it before the device leaves
// D0. Adapters of devices made otherwise get it from CreateDataPath.
#include <cstdint>
#include <vector>

#include "Platform/NetAdapter.h"
#include "Platform/NetOffload.h"
#include "Platform/NetPacketQueue.h"
#include "Platform/Ntddk.h"

namespace platform::netadapter {

// A device made from a device-init record configured for the class extension
// (platform::device::Create plus NetDeviceInitConfig).
NTSTATUS CreateDevice(WDFDEVICE* device);

// ---- What the client set --------------------------------------------------------
// The device's adapters, in creation order.
std::vector<NETADAPTER> Adapters(WDFDEVICE device);
bool IsStarted(NETADAPTER adapter);
// Adapter-init records allocated and not yet freed.
size_t LiveInitCount();

struct Capabilities {
    bool dataPathSet;
    NET_ADAPTER_TX_CAPABILITIES tx;  // DmaCapabilities point at copies the adapter keeps
    NET_ADAPTER_RX_CAPABILITIES rx;
    bool linkLayerSet;
    NET_ADAPTER_LINK_LAYER_CAPABILITIES linkLayer;
    ULONG mtuSize;  // 0 until set
    NET_ADAPTER_LINK_LAYER_ADDRESS permanentAddress;  // Length 0 until set
    NET_ADAPTER_LINK_LAYER_ADDRESS currentAddress;
    bool txChecksumSet;
    NET_ADAPTER_OFFLOAD_TX_CHECKSUM_CAPABILITIES txChecksum;
    bool rxChecksumSet;
    NET_ADAPTER_OFFLOAD_RX_CHECKSUM_CAPABILITIES rxChecksum;
    bool gsoSet;
    NET_ADAPTER_OFFLOAD_GSO_CAPABILITIES gso;
};
Capabilities GetCapabilities(NETADAPTER adapter);

// Every link state reported, in order.
std::vector<NET_ADAPTER_LINK_STATE> LinkStates(NETADAPTER adapter);

// The packet extensions the queues created from now on carry (all of them
// after reset). The fragment logical-address extension is always there.
enum class PacketExtension { Checksum, Segmentation, Ieee8021q };
void SetPacketExtensionAvailable(PacketExtension extension, bool available);

// ---- Offloads ------------------------------------------------------------------------
// The operating system asks a started adapter for checksum or segmentation
// offloads: the class extension grants what the adapter announced of them and
// calls the adapter's offload callback at PASSIVE_LEVEL with the grant, which
// is returned. Asking for an offload the adapter did not announce is a
// verifier stop.
struct ChecksumRequest {
    bool ipv4;
    bool tcp;
    bool udp;
};
struct GsoRequest {
    bool lsoIpv4;
    bool lsoIpv6;
    bool usoIpv4;
    bool usoIpv6;
};
ChecksumRequest RequestTxChecksum(NETADAPTER adapter, const ChecksumRequest& request);
ChecksumRequest RequestRxChecksum(NETADAPTER adapter, const ChecksumRequest& request);
GsoRequest RequestGso(NETADAPTER adapter, const GsoRequest& request);

// ---- The data path ----------------------------------------------------------------
// What the class extension does at the end of a power-up: asks the client to
// create every transmit queue, then every receive queue, then starts them all.
// A failed create callback fails the whole data path: queues already made are
// deleted and the status is returned. Nothing when the data path is up.
// PASSIVE_LEVEL, adapter started.
NTSTATUS CreateDataPath(NETADAPTER adapter);
// What it does before a power-down: each queue is cancelled, a transmit queue
// is then advanced until it has handed back every packet (at most
// kDrainAdvances times), each is stopped, then each is deleted (its destroy
// callback runs). Nothing when the data path is down. PASSIVE_LEVEL.
void DestroyDataPath(NETADAPTER adapter);
inline constexpr int kDrainAdvances = 16;
bool IsDataPathUp(NETADAPTER adapter);

// Null when the adapter has no such queue.
NETPACKETQUEUE TxQueue(NETADAPTER adapter, ULONG queueId);
NETPACKETQUEUE RxQueue(NETADAPTER adapter, ULONG queueId);

// ---- One queue's callbacks, one at a time, from PASSIVE_LEVEL ---------------------
// Advance runs at `level` (PASSIVE_LEVEL or DISPATCH_LEVEL). After every callback
// the rings are checked and what the client handed back is taken.
void Advance(NETPACKETQUEUE queue, KIRQL level = DISPATCH_LEVEL);
void SetNotificationEnabled(NETPACKETQUEUE queue, bool enabled);
void Cancel(NETPACKETQUEUE queue);
void Stop(NETPACKETQUEUE queue);
// Deletes a stopped queue: its destroy callback runs.
void Delete(NETPACKETQUEUE queue);

struct Notifications {
    uint64_t delivered;       // while enabled: each one ends the enabling
    uint64_t whileDisabled;   // ignored, as the platform ignores them
};
Notifications GetNotifications(NETPACKETQUEUE queue);
bool IsNotificationEnabled(NETPACKETQUEUE queue);
// A delivered notification asks for an advance; this takes the request.
bool TakeAdvanceRequest(NETPACKETQUEUE queue);

// Packets the client holds now (handed out, not back yet).
uint32_t HeldPacketCount(NETPACKETQUEUE queue);
uint32_t HeldFragmentCount(NETPACKETQUEUE queue);

// ---- Transmit -------------------------------------------------------------------------
struct TxPacket {
    // One entry per fragment; an ignored packet has none.
    std::vector<std::vector<uint8_t>> fragments;
    // Where each fragment's data starts in its buffer (at most 1023).
    uint16_t offset = 0;
    NET_PACKET_LAYOUT layout{};
    NET_PACKET_CHECKSUM checksum{};
    uint32_t mss = 0;
    NET_PACKET_IEEE8021Q tag{};
    bool ignore = false;
};
// Appends the packet at EndIndex: its fragments get buffers the device reaches
// through the DMA map until the packet comes back. Returns its sequence number
// (1, 2, ... per queue), or 0 when either ring has no room.
uint64_t PostTxPacket(NETPACKETQUEUE queue, const TxPacket& packet);

struct CompletedTxPacket {
    uint64_t sequence;
    bool scratch;
    bool ignore;
};
// The packets handed back since the last call, in ring order.
std::vector<CompletedTxPacket> TakeCompletedTxPackets(NETPACKETQUEUE queue);
// The same into `taken` (emptied first), whose storage the queue keeps for the
// packets it hands back next, so that a caller that takes them into the same
// vector each time allocates nothing from call to call.
void TakeCompletedTxPackets(NETPACKETQUEUE queue, std::vector<CompletedTxPacket>& taken);

// ---- Receive ------------------------------------------------------------------------------
// Hands `count` more empty packets and fragments (as many as fit) to the
// client; each fragment is a buffer of MaximumFrameSize bytes the device
// reaches through the DMA map until it comes back. Returns how many.
uint32_t PostRxBuffers(NETPACKETQUEUE queue, uint32_t count);

struct ReceivedPacket {
    bool ignore;
    NET_PACKET_LAYOUT layout;
    uint16_t fragmentCount;
    // Each fragment's valid bytes, concatenated.
    std::vector<uint8_t> data;
    // As the client wrote them; zero when the queue lacks the extension.
    NET_PACKET_CHECKSUM checksum;
    NET_PACKET_IEEE8021Q tag;
};
// The packets handed back since the last call, in ring order.
std::vector<ReceivedPacket> TakeReceivedPackets(NETPACKETQUEUE queue);

// Forgets every adapter and setting (between tests, after the object table's reset).
void Reset();

}  // namespace platform::netadapter
