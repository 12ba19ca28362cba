// Adds the receive buffer size, the descriptor type and a field-by-field dump to the controller
// family's receive control register. Changes go through the wrapper's masked operations: clear,
// set, and masked-region update. The dump reads the register once and splits that one value by a
// table, so every printed field comes from the same read.
#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareReceiveControlRegister

#include "ProductVask/ProductVaskHardwareReceiveControlRegister.h"

#include "ObjectTree/BoolAttribute.h"
#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/NumberAttribute.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/ProductVaskRegisters.h"
#include "StandardLibrary/NumberText.h"

namespace product_vask {

namespace {

// Largest size in kilobytes. The size field at bits 27-30 is four bits wide, so 15 is the most it
// holds.
constexpr ULONG sc_maximumBufferKilobytes = 15;

// Counts the characters before the terminating zero. This gives the length that the WString
// constructor in Dump takes.
constexpr ULONG64 TextLength(const WCHAR* text)
{
    ULONG64 length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

// One dump row: the field's first bit, its width in bits, and whether it prints as a flag.
struct RegisterField {
    const WCHAR* name;
    UINT8 firstBit;
    UINT8 width;
    bool flag;
};

// In bit order; flags print true/false, the others in decimal.
constexpr RegisterField sc_fields[] = {
    {u"Reserved0", 0, 1, true},
    {u"ReceiveEnabled", 1, 1, true},
    {u"StoreBadPackets", 2, 1, true},
    {u"AcceptUnicastPromiscuous", 3, 1, true},
    {u"AcceptMulticastPromiscuous", 4, 1, true},
    {u"AcceptLongPackets", 5, 1, true},
    {u"Reserved1", 6, 2, false},
    {u"RxDescriptorMinThresholdSize", 8, 2, false},
    {u"DescriptorType", 10, 2, false},
    {u"MulticastUnicastTableOffset", 12, 2, false},
    {u"Reserved2", 14, 1, false},
    {u"AcceptBroadcast", 15, 1, true},
    {u"ReceiveBufferSize", 16, 2, false},
    {u"Reserved3", 18, 4, false},
    {u"DiscardPauseFrames", 22, 1, true},
    {u"PassMacControlFrames", 23, 1, true},
    {u"Reserved4", 24, 1, false},
    {u"BufferSizeExtension", 25, 1, true},
    {u"StripEthernetCrcFromIncomingPackets", 26, 1, true},
    {u"FlexibleBufferSize", 27, 4, false},
    {u"Reserved5", 31, 1, false},
};

}  // namespace

ProductVaskHardwareReceiveControlRegister::ProductVaskHardwareReceiveControlRegister(ObjectTreeNode* parent)
    : BrennHardwareReceiveControlRegister(parent)
{
}

ProductVaskHardwareReceiveControlRegister::~ProductVaskHardwareReceiveControlRegister() = default;

NTSTATUS ProductVaskHardwareReceiveControlRegister::ConfigureReceiveBufferSize(ULONG sizeInBytes)
{
    SCOPED_TRACER(this, TraceFlagHardware,
                  u"product_vask::ProductVaskHardwareReceiveControlRegister::ConfigureReceiveBufferSize");

    NTSTATUS status;
    // The extension bit is cleared first, and it stays cleared even when the size is then refused.
    if (CALL_FAILED(this, TraceFlagHardware, status, ClearMaskSafe(VASK_RCTL_BUFFER_SIZE_EXTENSION))) {
        return status;
    }

    // Rounded up without passing through a sum that could overflow 32 bits.
    const ULONG receiveBufferSize = sizeInBytes / 1024 + ((sizeInBytes % 1024) != 0 ? 1 : 0);
    // Worked values: 2048 bytes is 2 KB, 2049 bytes is 3 KB, and 100 bytes is 1 KB. 0 bytes gives
    // 0, which the next check refuses.
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
              u"%s %s: receive buffer of %u bytes is %u KB", TraceInstanceName(this), TraceName(this), sizeInBytes,
              receiveBufferSize);

    // 16384 bytes is 16 KB and is refused. 15360 bytes is 15 KB, the largest size taken.
    if (receiveBufferSize == 0 || receiveBufferSize > sc_maximumBufferKilobytes) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
                  u"%s %s: a receive buffer of %u KB cannot be configured", TraceInstanceName(this), TraceName(this),
                  receiveBufferSize);
        return STATUS_INVALID_PARAMETER;
    }

    // The count is shifted to bit 27, where the field starts in the dump table. For example, 15 KB
    // gives 0x78000000.
    if (CALL_FAILED(this, TraceFlagHardware, status,
                    UpdateMaskedRegionSafe(VASK_RCTL_FLEXIBLE_BUFFER_SIZE, (receiveBufferSize << 27)))) {
        return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareReceiveControlRegister::SetDescriptorType(ULONG type)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareReceiveControlRegister::SetDescriptorType");

    NTSTATUS status;
    // Only 0 and 1 are defined. For any other value the register is not touched.
    switch (type) {
    case 0:
        if (CALL_FAILED(this, TraceFlagHardware, status, ClearMaskSafe(VASK_RCTL_DESCRIPTOR_TYPE))) {
            return status;
        }
        return STATUS_SUCCESS;
    case 1:
        if (CALL_FAILED(this, TraceFlagHardware, status, SetMaskSafe(VASK_RCTL_DESCRIPTOR_TYPE))) {
            return status;
        }
        return STATUS_SUCCESS;
    default:
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"%s %s: no descriptor type %u",
                  TraceInstanceName(this), TraceName(this), type);
        return STATUS_INVALID_PARAMETER;
    }
}

// A failed read prints one line and no fields.
void ProductVaskHardwareReceiveControlRegister::Dump(DumpWriter& writer)
{
    ULONG value = 0;
    if (ReadSafe(value) != STATUS_SUCCESS) {
        WriteDumpText(writer, u"Failed to read receive control register value\n");
        return;
    }
    WriteDumpText(writer, u"Receive control register value = 0x");
    // Prints the value in hexadecimal after the 0x prefix.
    WriteDumpText(writer, kstd::ToWString(kstd::NumberFormat<ULONG>{value, 16, 10}));
    WriteDumpNewLine(writer, DumpFormatText);

    for (const RegisterField& field : sc_fields) {
        // The width gives the mask: width 2 gives 3 and width 4 gives 15. For example, bits 27-30
        // holding 0b0011 print FlexibleBufferSize 3.
        const ULONG fieldValue = (value >> field.firstBit) & ((1u << field.width) - 1u);
        // Flags print as BoolAttribute and multi-bit fields as a decimal NumberAttribute, each on
        // its own line.
        if (field.flag) {
            BoolAttribute(kstd::WString(field.name, TextLength(field.name)), fieldValue).Print(writer, DumpFormatText);
        } else {
            NumberAttribute<ULONG>(kstd::WString(field.name, TextLength(field.name)), fieldValue, 10).Print(writer, DumpFormatText);
        }
        WriteDumpNewLine(writer, DumpFormatText);
    }
}

}  // namespace product_vask
