/*
 * Renders the capabilities record as lines of text and sends them either to a dump or to the
 * trace. ProduceLines builds the lines in one fixed order and hands each to a LineReceiver.
 * DumpLineReceiver writes each line followed by a newline; TraceLineReceiver sends each as one
 * information message in the owner's recorder log. Both outputs therefore show the same lines in
 * the same order. Both entry points do nothing when the view was given no record.
 */
#include "HardwareAbstraction/HardwareCapabilitiesView.h"

#include "ObjectTree/BoolAttribute.h"
#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/NamedObject.h"
#include "ObjectTree/NumberAttribute.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/NumberText.h"

namespace hardware_abstraction {

namespace {

constexpr ULONG sc_importance = 1000;

// N counts the literal's terminating null, so N - 1 appends the characters without it. A failed
// append is ignored, so under memory pressure a line comes out shorter rather than failing.
template <size_t N>
void Append(kstd::WString& text, const WCHAR (&literal)[N])
{
    (void)text.Append(literal, N - 1);
}

// An empty piece adds nothing and is never passed on to Append.
void Append(kstd::WString& text, const kstd::WString& piece)
{
    if (piece.GetLength() != 0) {
        (void)text.Append(piece.GetBuffer(), piece.GetLength());
    }
}

// The view is a list of lines; the dump writes each with its "\n", the trace
// sends each as one message.
class LineReceiver {
public:
    virtual void Line(const kstd::WString& line) = 0;

protected:
    // Protected and non-virtual: receivers are only used through references and are never deleted
    // through this base.
    ~LineReceiver() = default;
};

// Builds "name = value" from the attribute's own name and its own value text.
void AttributeLine(LineReceiver& receiver, const Attribute& attribute)
{
    kstd::WString line(attribute.GetName());
    Append(line, u" = ");
    Append(line, attribute.ValueText());
    receiver.Line(line);
}

// Any non-zero flag prints as supported, not only 1. For example, udp set to 1 gives "udp:
// Supported" and 0 gives "udp: Not supported".
template <size_t N>
void FlagLine(LineReceiver& receiver, const WCHAR (&name)[N], BOOLEAN flag)
{
    kstd::WString line(name);
    Append(line, u": ");
    if (flag != 0) {
        Append(line, u"Supported");
    } else {
        Append(line, u"Not supported");
    }
    receiver.Line(line);
}

// The name literal carries its own ": " separator, so the digits follow it directly. For example,
// "Max offload size: " with 65536 gives "Max offload size: 65536".
template <size_t N>
void NumberLine(LineReceiver& receiver, const WCHAR (&name)[N], UINT64 value)
{
    kstd::WString line(name);
    Append(line, kstd::ToWString(kstd::NumberFormat<UINT64>{value, 10, 10}));
    receiver.Line(line);
}

template <size_t N>
void TextLine(LineReceiver& receiver, const WCHAR (&text)[N])
{
    receiver.Line(kstd::WString(text));
}

// The first eight lines come from attributes, the rest from flag and number lines under text
// headings. Tx checksum, Rx checksum and segmentation repeat flag names such as udp, so only the
// heading before a flag tells which record it belongs to.
void ProduceLines(const HardwareCapabilities& capabilities, LineReceiver& receiver)
{
    AttributeLine(receiver, BoolAttribute(kstd::WString(u"surpriseRemovalSupported"),
                                          capabilities.surpriseRemovalSupported));
    AttributeLine(receiver, BoolAttribute(kstd::WString(u"d3ColdSupported"), capabilities.d3ColdSupported));
    AttributeLine(receiver, NumberAttribute(kstd::WString(u"maxLinkSpeed"), capabilities.maxLinkSpeed, 10));
    AttributeLine(receiver, NumberAttribute(kstd::WString(u"numTxQueues"), capabilities.numTxQueues, 10));
    AttributeLine(receiver, NumberAttribute(kstd::WString(u"maxTxFragments"), capabilities.maxTxFragments, 10));
    AttributeLine(receiver, NumberAttribute(kstd::WString(u"numRxQueues"), capabilities.numRxQueues, 10));
    AttributeLine(receiver, NumberAttribute(kstd::WString(u"txBufferFragmentAlignment"),
                                            capabilities.txBufferFragmentAlignment, 10));
    AttributeLine(receiver, NumberAttribute(kstd::WString(u"rxBufferFragmentAlignment"),
                                            capabilities.rxBufferFragmentAlignment, 10));

    TextLine(receiver, u"Checksum Offload");
    TextLine(receiver, u"Tx");
    // No-options is printed before with-options, the reverse of the record's field order.
    FlagLine(receiver, u"ipv4NoOptions", capabilities.txChecksum.ipv4NoOptions);
    FlagLine(receiver, u"ipv4WithOptions", capabilities.txChecksum.ipv4WithOptions);
    FlagLine(receiver, u"tcpNoOptions", capabilities.txChecksum.tcpNoOptions);
    FlagLine(receiver, u"tcpWithOptions", capabilities.txChecksum.tcpWithOptions);
    FlagLine(receiver, u"udp", capabilities.txChecksum.udp);
    TextLine(receiver, u"Rx");
    FlagLine(receiver, u"ipv4", capabilities.rxChecksum.ipv4);
    FlagLine(receiver, u"tcp", capabilities.rxChecksum.tcp);
    FlagLine(receiver, u"udp", capabilities.rxChecksum.udp);

    TextLine(receiver, u"Segmentation Offload");
    TextLine(receiver, u"Layer 3");
    FlagLine(receiver, u"ipv4NoOptions", capabilities.segmentation.ipv4NoOptions);
    FlagLine(receiver, u"ipv4WithOptions", capabilities.segmentation.ipv4WithOptions);
    FlagLine(receiver, u"ipv6NoExtensions", capabilities.segmentation.ipv6NoExtensions);
    FlagLine(receiver, u"ipv6WithExtensions", capabilities.segmentation.ipv6WithExtensions);
    TextLine(receiver, u"Layer 4");
    FlagLine(receiver, u"tcpNoOptions", capabilities.segmentation.tcpNoOptions);
    FlagLine(receiver, u"tcpWithOptions", capabilities.segmentation.tcpWithOptions);
    FlagLine(receiver, u"udp", capabilities.segmentation.udp);

    // l4HeaderOffsetLimit widens from UINT16 to UINT64, so no value is lost.
    NumberLine(receiver, u"L4 Header offset limit: ", capabilities.l4HeaderOffsetLimit);
    NumberLine(receiver, u"Max offload size: ", capabilities.maxOffloadSize);
    NumberLine(receiver, u"Min segment count: ", capabilities.minSegmentCount);
}

class DumpLineReceiver final : public LineReceiver {
public:
    explicit DumpLineReceiver(DumpWriter& writer) : m_writer(writer) {}
    // Newline after each line, so the dump has one text line per entry.
    void Line(const kstd::WString& line) override
    {
        WriteDumpText(m_writer, line);
        WriteDumpText(m_writer, u"\n");
    }

private:
    DumpWriter& m_writer;
};

class TraceLineReceiver final : public LineReceiver {
public:
    explicit TraceLineReceiver(const NamedObject* owner) : m_owner(owner) {}
    // The owner supplies the log and both names that prefix each line.
    void Line(const kstd::WString& line) override
    {
        WPP_TRACE(TraceLogOf(m_owner), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"%s %s: %s",
                  TraceInstanceName(m_owner), TraceName(m_owner), TraceText(line));
    }

private:
    const NamedObject* m_owner;
};

}  // namespace

// Keeps only the pointer, so the record must outlive the view.
HardwareCapabilitiesView::HardwareCapabilitiesView(kstd::SharedPointer<UidGenerator> uidSource,
                                                   const HardwareCapabilities* capabilities)
    : InfoNode(kstd::WString(u"Hardware Capabilities"), kstd::move(uidSource), sc_importance),
      m_capabilities(capabilities)
{
}

HardwareCapabilitiesView::~HardwareCapabilitiesView() = default;

void HardwareCapabilitiesView::TraceLines(const NamedObject* owner) const
{
    // A null record yields no messages rather than a fault.
    if (m_capabilities == nullptr) {
        return;
    }
    TraceLineReceiver receiver(owner);
    ProduceLines(*m_capabilities, receiver);
}

void HardwareCapabilitiesView::DumpContents(DumpWriter& writer)
{
    if (m_capabilities == nullptr) {
        return;
    }
    DumpLineReceiver receiver(writer);
    ProduceLines(*m_capabilities, receiver);
}

}  // namespace hardware_abstraction
