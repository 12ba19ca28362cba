// Implements the root's own part. The constructor opens the subtree's recorder log and attaches
// the capabilities view. Bind keeps the shared configuration and attaches its view.
// ExportAttributes names three of the configuration's settings. Bind must run before
// ExportAttributes for anything to be exported.
#define SOURCE_FILE_NUMBER SourceFileHardwareAbstraction

#include "HardwareAbstraction/HardwareAbstraction.h"

#include "HardwareAbstraction/HardwareCapabilitiesView.h"
#include "ObjectTree/AttributeSink.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/String.h"

namespace hardware_abstraction {

namespace {

constexpr ULONG sc_importance = 1000;
// Sizes handed to CreateIfrLogger for the subtree's recorder log: 200 of the 1024 form its error
// partition.
constexpr ULONG sc_recorderLogSize = 1024;
constexpr ULONG sc_recorderLogErrorPartitionSize = 200;
// A separate pool tag for each view's allocation, so the two can be told apart in pool tracking.
constexpr ULONG sc_capabilitiesViewBlockTag = kstd::MakePoolTag("0031");
constexpr ULONG sc_configurationViewBlockTag = kstd::MakePoolTag("0090");

}  // namespace

HardwareAbstraction::HardwareAbstraction(const kstd::WString& name, ObjectTreeNode* parent,
                                         const HardwareCapabilities& capabilities)
    : ObjectTreeNode(name, parent, false, sc_importance), m_capabilities(capabilities)
{
    // A failure is reported inside; the subtree then keeps its parent's log.
    (void)CreateIfrLogger(kstd::String("HardwareAbstraction"), sc_recorderLogSize, sc_recorderLogErrorPartitionSize);

    // The view points at m_capabilities, which the initializer list has already copied, not at the
    // caller's record. So the pointer stays valid for the root's whole life, however short-lived
    // the caller's record is.
    auto capabilitiesView =
        kstd::MakeShared<HardwareCapabilitiesView>(sc_capabilitiesViewBlockTag, GetUidSource(), &m_capabilities);
    // MakeShared can come back empty. The lines are built and traced only when the view exists and
    // the hardware information level is enabled.
    if (capabilitiesView && WppIsEnabled(TraceFlagHardware, TRACE_LEVEL_INFORMATION)) {
        capabilitiesView->TraceLines(this);
    }
    // The view is moved in only after tracing, because the local is empty once moved.
    AddInfoNode(kstd::move(capabilitiesView), false);
}

HardwareAbstraction::~HardwareAbstraction() = default;

const HardwareCapabilities* HardwareAbstraction::GetCapabilities() const { return &m_capabilities; }

NTSTATUS HardwareAbstraction::Bind(kstd::SharedPointer<HardwareConfiguration> hardwareConfiguration)
{
    // An empty configuration is refused before anything is assigned, so whatever was bound before
    // stays bound.
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, hardwareConfiguration);
    m_hardwareConfiguration = kstd::move(hardwareConfiguration);
    // The view takes its own shared reference, so the record lives while either the root or the
    // view holds it. If the view cannot be made, Bind still succeeds.
    m_configurationView = kstd::MakeShared<HardwareConfigurationView>(sc_configurationViewBlockTag, GetUidSource(),
                                                                      m_hardwareConfiguration);
    AddInfoNode(m_configurationView, false);
    return STATUS_SUCCESS;
}

kstd::SharedPointer<HardwareConfiguration> HardwareAbstraction::GetHardwareConfiguration() const
{
    return m_hardwareConfiguration;
}

void HardwareAbstraction::ExportAttributes(AttributeSink& sink)
{
    if (!m_hardwareConfiguration) {
        return;
    }
    // Each attribute is filed under this node's name. The values go through the table functions,
    // so a value outside a table shows as Unknown.
    sink.AddAttribute(GetName(), kstd::WString(u"Speed&DuplexConfig"),
                      SpeedDuplexToString(m_hardwareConfiguration->speedDuplex));
    sink.AddAttribute(GetName(), kstd::WString(u"FlowControlConfig"),
                      FlowControlToString(m_hardwareConfiguration->flowControl));
    sink.AddAttribute(GetName(), kstd::WString(u"JumboPacketConfig"),
                      JumboPacketToString(m_hardwareConfiguration->jumboPacket));
}

}  // namespace hardware_abstraction
