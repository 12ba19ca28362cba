// Registry values of every keyword the driver reads (its keyword tables, the
// standard ones with the product's merged in), of any type and any value,
// numbers as REG_DWORD or as the text the advanced properties write, in the
// driver's key and in the device's; then driver entry, device add, prepare
// hardware and D0 entry with the registry so filled, the link brought up and a
// little traffic. A start may refuse what it read; whatever it does, the
// device comes down again with nothing left behind.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzHarness.h"
#include "Platform/Testing/NetAdapter.h"
#include "Platform/Testing/Registry.h"
#include "Platform/Testing/Reset.h"
#include "ProductVask/ProductVaskRegistryTables.h"
#include "Support/TestFrames.h"
#include "Support/TxPackets.h"

namespace {

std::vector<std::u16string>& Keywords()
{
    static std::vector<std::u16string> keywords;
    return keywords;
}

std::u16string Text(const UNICODE_STRING& keyword)
{
    return std::u16string(keyword.Buffer, keyword.Length / sizeof(WCHAR));
}

// The keywords as the driver's own tables list them.
void ReadKeywordTables()
{
    platform::ResetAll();
    product_vask::ProductVaskRegistryTables tables;
    for (size_t i = 0; i < tables.GetIntegerEntries().GetSize(); ++i) {
        Keywords().push_back(Text(tables.GetIntegerEntries()[i].keyword));
    }
    for (size_t i = 0; i < tables.GetBooleanEntries().GetSize(); ++i) {
        Keywords().push_back(Text(tables.GetBooleanEntries()[i].keyword));
    }
    for (size_t i = 0; i < tables.GetStringEntries().GetSize(); ++i) {
        Keywords().push_back(Text(tables.GetStringEntries()[i].keyword));
    }
}

std::vector<uint8_t> Utf16Bytes(const std::string& text, bool terminated)
{
    std::vector<uint8_t> bytes;
    for (char c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(0);
    }
    if (terminated) {
        bytes.push_back(0);
        bytes.push_back(0);
    }
    return bytes;
}

// One value: a number as REG_DWORD or as decimal or hexadecimal text, any text,
// or any type with any bytes.
void SetValue(FuzzedDataProvider& input, ULONG key, const std::u16string& name)
{
    switch (input.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
        platform::registry::SetULong(key, name, input.ConsumeIntegral<uint32_t>());
        break;
    case 1: {
        char text[32];
        const uint32_t number = input.ConsumeIntegral<uint32_t>();
        if (input.ConsumeBool()) {
            std::snprintf(text, sizeof(text), "%" PRIu32, number);
        } else {
            std::snprintf(text, sizeof(text), input.ConsumeBool() ? "0x%" PRIx32 : "0X%" PRIX32, number);
        }
        platform::registry::SetValue(key, name, REG_SZ, Utf16Bytes(text, input.ConsumeBool()));
        break;
    }
    case 2: {
        const std::string text = input.ConsumeRandomLengthString(600);
        platform::registry::SetValue(key, name, REG_SZ, Utf16Bytes(text, input.ConsumeBool()));
        break;
    }
    default: {
        const ULONG type = input.ConsumeBool() ? input.PickValueInArray<ULONG>({REG_NONE, REG_SZ, REG_BINARY, REG_DWORD,
                                                                                   REG_MULTI_SZ, REG_QWORD})
                                               : input.ConsumeIntegral<uint32_t>();
        platform::registry::SetValue(key, name, type,
                                     input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 1100)));
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ReadKeywordTables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
#ifdef FUZZ_PLANTED_FAULT
    // Only in a build configured with -DFUZZ_PLANTED_FAULT=ON: a finding on
    // purpose, for the check that scripts/fuzz fails on one and names its input.
    static const char marker[] = "PLANTED FAULT";
    if (size >= sizeof marker - 1 && std::memcmp(data, marker, sizeof marker - 1) == 0) {
        std::abort();
    }
#endif
    FuzzedDataProvider input(data, size);
    fuzzing::FuzzRun run;
    const std::vector<std::u16string>& keywords = Keywords();
    for (int values = input.ConsumeIntegralInRange<int>(0, 40); values > 0 && input.remaining_bytes() > 0; --values) {
        const ULONG key = input.ConsumeProbability<float>() < 0.9f ? PLUGPLAY_REGKEY_DRIVER : PLUGPLAY_REGKEY_DEVICE;
        const std::u16string& name = keywords[input.ConsumeIntegralInRange<size_t>(0, keywords.size() - 1)];
        fuzzing::Trace("%s: %s", key == PLUGPLAY_REGKEY_DRIVER ? "driver key" : "device key",
                       std::string(name.begin(), name.end()).c_str());
        SetValue(input, key, name);
    }
    {
        const auto made = fuzzing::MakeHarness();
        testing_support::DriverHarness& harness = *made;
        NTSTATUS status = harness.Load();
        if (NT_SUCCESS(status)) {
            status = harness.AddDevice();
            fuzzing::Trace("device add: 0x%08X", static_cast<unsigned>(status));
        }
        if (NT_SUCCESS(status)) {
            status = harness.PrepareHardware();
            fuzzing::Trace("prepare hardware: 0x%08X", static_cast<unsigned>(status));
        }
        if (NT_SUCCESS(status)) {
            status = harness.EnterD0();
            fuzzing::Trace("D0 entry: 0x%08X", static_cast<unsigned>(status));
        }
        if (NT_SUCCESS(status)) {
            harness.LinkUp();
            NETPACKETQUEUE tx = harness.TxQueue(0);
            NETPACKETQUEUE rx = harness.RxQueue(0);
            if (tx == nullptr || rx == nullptr) {
                fuzzing::Finding("a started device without its first transmit and receive queues");
            }
            // A frame each way, of any length up to the largest jumbo frame and beyond.
            testing_support::PacketSpec shape;
            shape.payload = input.ConsumeIntegralInRange<size_t>(0, 9000);
            (void)platform::netadapter::PostTxPacket(tx, testing_support::MakeTxPacket(shape));
            (void)platform::netadapter::PostRxBuffers(rx, 16);
            platform::netadapter::Advance(tx);
            platform::netadapter::Advance(rx);
            testing_support::FrameSpec frame;
            frame.kind = testing_support::FrameKind::Ipv4Udp;
            frame.payloadLength = input.ConsumeIntegralInRange<size_t>(0, 9100);
            harness.Controller().Partner().Send(testing_support::MakeFrame(frame));
            harness.RunFor(10);
            platform::netadapter::Advance(tx);
            platform::netadapter::Advance(rx);
            (void)platform::netadapter::TakeReceivedPackets(rx);
        }
        harness.TakeDown();
    }
    return 0;
}
