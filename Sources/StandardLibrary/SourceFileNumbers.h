/*
 * Keeps one master list of source-file names with their numbers and expands it twice with
 * different macros. The first expansion makes the global enum SourceFileNumber, one
 * SourceFile-prefixed enumerator per entry, which a file names in its SOURCE_FILE_NUMBER define.
 * The second collects only the numbers of NUMBER entries into a constant array. A compile-time
 * pairwise scan of that array backs the static_assert that rejects a repeated number.
 * SAME_NUMBER_AS entries stay out of the array, so they may repeat their owner's number. Each
 * helper macro is undefined right after its expansion, while the list itself stays defined.
 */
#pragma once
// The source-file numbers
// =======================
//
// Every driver source file that reports failures has a fixed number. Its
// failure reports carry it (the component log prints it after "][File "), and
// so do the bounds stops of the vectors it indexes and its consistency
// messages. Log readers know the files by these numbers, so a number once
// given is never changed or given again.
//
// A file takes its number by name, on its first line, before any include:
//
//   #define SOURCE_FILE_NUMBER SourceFileHistogram
//
// A new file adds its entry here, in its library's group, with a number no
// entry has. The build refuses a number given twice. Where several files hold
// one class family that has one number, each file has its own entry and the
// later ones say whose number they share (SAME_NUMBER_AS). Some entries name
// classes whose files are still to be written: their numbers are taken.
#include "Platform/Ntddk.h"

// Every entry has one of two forms: NUMBER(name, number) or SAME_NUMBER_AS(name, owner), and each
// caller passes one macro for each form. Group labels are block comments because a // comment
// would swallow everything after it once the continuation lines are spliced together. A
// SAME_NUMBER_AS owner must appear earlier in the list, since its enumerator refers to the owner's
// enumerator. The last entry has no trailing backslash, so appending after it means adding one.
#define SOURCE_FILE_NUMBERS(NUMBER, SAME_NUMBER_AS)                                        \
    /* ObjectTree */                                                                       \
    NUMBER(Histogram, 5)                                                                   \
    NUMBER(NamedObject, 8)                                                                 \
    /* ProductVask */                                                                      \
    NUMBER(ProductVaskDeviceContext, 16)                                                   \
    NUMBER(ProductVaskHardwareAbstraction, 17)                                             \
    NUMBER(ProductVaskHardwareAbstractionAssembly, 247)                                    \
    NUMBER(ProductVaskHardwareArpOffload, 18)                                              \
    NUMBER(ProductVaskHardwareFlowControl, 19)                                             \
    NUMBER(ProductVaskHardwareLink, 20)                                                    \
    NUMBER(ProductVaskHardwareMtu, 22)                                                     \
    NUMBER(ProductVaskHardwareNsOffload, 23)                                               \
    NUMBER(ProductVaskHardwareProtocolOffload, 223)                                        \
    NUMBER(ProductVaskHardwareReceiveControlRegister, 25)                                  \
    NUMBER(ProductVaskHardwareReceiveScaling, 26)                                          \
    NUMBER(ProductVaskHardwareRxFilter, 27)                                                \
    NUMBER(ProductVaskHardwareRxQueue, 28)                                                 \
    NUMBER(ProductVaskHardwareTxQueue, 29)                                                 \
    NUMBER(ProductVaskHardwareUlp, 30)                                                     \
    SAME_NUMBER_AS(ProductVaskHardwarePowerGating, ProductVaskHardwareUlp)                 \
    SAME_NUMBER_AS(ProductVaskHardwarePowerFeature, ProductVaskHardwareUlp)                \
    SAME_NUMBER_AS(ProductVaskHardwareLowPowerIdle, ProductVaskHardwareUlp)                \
    SAME_NUMBER_AS(ProductVaskHardwarePhysicalInterface, ProductVaskHardwareUlp)           \
    NUMBER(ProductVaskHardwareWolPatterns, 31)                                             \
    NUMBER(ProductVaskInterruptControl, 32)                                                \
    NUMBER(ProductVaskInterruptDispatcher, 33)                                             \
    NUMBER(ProductVaskInterruptsFactory, 34)                                               \
    NUMBER(ProductVaskManageabilityInterface, 35)                                          \
    NUMBER(ProductVaskPhy, 36)                                                             \
    SAME_NUMBER_AS(ProductVaskPhyWakeUpConfiguration, ProductVaskPhy)                      \
    SAME_NUMBER_AS(ProductVaskPhyWakeSources, ProductVaskPhy)                              \
    SAME_NUMBER_AS(ProductVaskPhyEee, ProductVaskPhy)                                      \
    SAME_NUMBER_AS(ProductVaskPhySettings, ProductVaskPhy)                                 \
    SAME_NUMBER_AS(ProductVaskPhyJumboWorkaround, ProductVaskPhy)                          \
    SAME_NUMBER_AS(ProductVaskPhyProxyOffload, ProductVaskPhy)                             \
    NUMBER(ProductVaskPhyFlexibleFilters, 37)                                              \
    NUMBER(ProductVaskPhyUcode, 38)                                                        \
    NUMBER(ProductVaskHardwareLatencyToleranceReporting, 153)                              \
    NUMBER(ProductVaskHardwareCounters, 160)                                               \
    NUMBER(ProductVaskHardwareMacAddress, 161)                                             \
    SAME_NUMBER_AS(ProductVaskHardwareMacType, ProductVaskHardwareMacAddress)              \
    NUMBER(ProductVaskHardwareNvm, 162)                                                    \
    NUMBER(ProductVaskPhyAccessor, 163)                                                    \
    NUMBER(ProductVaskRegistryTables, 167)                                                 \
    /* HardwareAbstraction */                                                              \
    NUMBER(HardwareLink, 84)                                                               \
    NUMBER(HardwareQueue, 87)                                                              \
    NUMBER(HardwareRxFilter, 89)                                                           \
    NUMBER(HardwareRxQueue, 90)                                                            \
    NUMBER(HardwareTrafficGate, 91)                                                        \
    NUMBER(HardwareTxQueue, 92)                                                            \
    NUMBER(RegisterWrapper, 114)                                                           \
    NUMBER(RegistryTables, 185)                                                            \
    NUMBER(IndirectionTableHistoryEntry, 187)                                              \
    NUMBER(HardwareAbstraction, 189)                                                       \
    /* NetAdapter */                                                                       \
    NUMBER(NetAdapterLink, 43)                                                             \
    NUMBER(NetAdapter, 100)                                                                \
    NUMBER(NetAdapterAssembly, 248)                                                        \
    SAME_NUMBER_AS(NetAdapterQueueMaker, NetAdapterAssembly)                               \
    NUMBER(NetAdapterQueue, 101)                                                           \
    NUMBER(NetAdapterChecksumOffload, 102)                                                 \
    NUMBER(NetAdapterHardwareConfigurationFactory, 105)                                    \
    NUMBER(NetAdapterRegistryAccessor, 106)                                                \
    NUMBER(NetAdapterReceiveScaling, 107)                                                  \
    NUMBER(NetAdapterRxQueue, 108)                                                         \
    NUMBER(NetAdapterTxQueue, 109)                                                         \
    NUMBER(NetAdapterSegmentationOffload, 111)                                             \
    NUMBER(NetAdapterRxPacketFilter, 112)                                                  \
    NUMBER(NetAdapterWolPatterns, 113)                                                     \
    NUMBER(NetAdapterArpOffload, 250)                                                      \
    NUMBER(NetAdapterNsOffload, 251)                                                       \
    /* Driver */                                                                           \
    NUMBER(ProductVaskDriver, 245)                                                         \
    NUMBER(ProductVaskDeviceAssembly, 246)                                                 \
    /* BrennHardware */                                                                    \
    NUMBER(BrennHardwareInterruptControl, 120)                                             \
    NUMBER(BrennHardwareReceiveControlRegister, 121)                                       \
    NUMBER(BrennHardwareReceiveGate, 122)                                                  \
    NUMBER(BrennHardwareTransmitGate, 125)                                                 \
    /* OsAbstractions */                                                                   \
    NUMBER(CommonBufferFactory, 128)                                                       \
    NUMBER(DeferredProcedureCall, 129)                                                     \
    SAME_NUMBER_AS(DeferredProcedureCallFactory, DeferredProcedureCall)                    \
    NUMBER(DeviceRestarter, 130)                                                           \
    NUMBER(FileAccessor, 131)                                                              \
    SAME_NUMBER_AS(ReadFileAccessor, FileAccessor)                                         \
    SAME_NUMBER_AS(WriteFileAccessor, FileAccessor)                                        \
    NUMBER(IdlePower, 132)                                                                 \
    NUMBER(IoctlDispatcher, 134)                                                           \
    NUMBER(MemoryMappedIoAccessorsProvider, 136)                                           \
    NUMBER(OsInterrupt, 139)                                                               \
    NUMBER(OsInterruptsPool, 141)                                                          \
    NUMBER(OsServices, 143)                                                                \
    NUMBER(OsTimer, 144)                                                                   \
    SAME_NUMBER_AS(OsTimerFactory, OsTimer)                                                \
    NUMBER(PowerResource, 146)                                                             \
    NUMBER(SystemPower, 148)                                                               \
    NUMBER(BaseWorkItem, 150)                                                              \
    SAME_NUMBER_AS(SerializedWorkItem, BaseWorkItem)                                       \
    SAME_NUMBER_AS(WorkItem, BaseWorkItem)                                                 \
    SAME_NUMBER_AS(WorkItemFactory, BaseWorkItem)                                          \
    NUMBER(OsActivePowerScheme, 170)                                                       \
    NUMBER(OsResources, 231)                                                               \
    NUMBER(PciConfigSpaceAccessor, 232)                                                    \
    NUMBER(ParsePciLocation, 233)                                                          \
    NUMBER(EventLogWriter, 234)                                                            \
    NUMBER(OsEventDispatcher, 235)                                                         \
    NUMBER(PowerResourceRecord, 236)                                                       \
    /* Framework */                                                                        \
    NUMBER(DeviceContext, 210)                                                             \
    NUMBER(Link, 212)                                                                      \
    NUMBER(DeviceD0EntryFlows, 213)                                                        \
    NUMBER(DeviceD0ExitFlows, 214)                                                         \
    NUMBER(RegistryConfigurationInitializer, 215)                                          \
    NUMBER(EventViewerLogger, 237)                                                         \
    NUMBER(LinkEventViewerLogger, 238)                                                     \
    NUMBER(WolPatternsEventViewerLogger, 239)                                              \
    NUMBER(LogCallbackListener, 240)

// Pastes the SourceFile prefix onto the name. For example, NUMBER(Histogram, 5) becomes
// SourceFileHistogram = (5), and the trailing comma is legal even after the last enumerator.
#define SOURCE_FILE_NUMBER_ENUMERATOR(name, number) SourceFile##name = (number),
// Gives the entry the value of its owner's enumerator, not a literal. For example,
// SAME_NUMBER_AS(ProductVaskHardwarePowerGating, ProductVaskHardwareUlp) becomes
// SourceFileProductVaskHardwarePowerGating = SourceFileProductVaskHardwareUlp, which is 30. Enums
// allow repeated values, so this compiles. It fails only if the owner is not yet declared.
#define SOURCE_FILE_SAME_NUMBER_ENUMERATOR(name, owner) SourceFile##name = SourceFile##owner,
// The enum is unscoped, global and based on ULONG. A source file can therefore write the bare
// enumerator in its SOURCE_FILE_NUMBER define, and that value converts implicitly to the ULONG
// fileNumber that BoundsCheckFailure takes.
enum SourceFileNumber : ULONG { SOURCE_FILE_NUMBERS(SOURCE_FILE_NUMBER_ENUMERATOR, SOURCE_FILE_SAME_NUMBER_ENUMERATOR) };
#undef SOURCE_FILE_NUMBER_ENUMERATOR
#undef SOURCE_FILE_SAME_NUMBER_ENUMERATOR

namespace kstd {
namespace source_file_numbers {

// Keeps only the number of a NUMBER entry, followed by a comma, as one array element.
#define SOURCE_FILE_NUMBER_ONLY(name, number) (number),
// Expands to nothing, so shared-number entries add no element and are never compared against their
// owner.
#define SOURCE_FILE_SAME_NUMBER_NOTHING(name, owner)
// Elements follow the list's order, not numeric order, so a duplicate can sit anywhere. The array
// is constexpr so that the check below can read it during compilation.
constexpr ULONG sc_given[] = {SOURCE_FILE_NUMBERS(SOURCE_FILE_NUMBER_ONLY, SOURCE_FILE_SAME_NUMBER_NOTHING)};
#undef SOURCE_FILE_NUMBER_ONLY
#undef SOURCE_FILE_SAME_NUMBER_NOTHING

// Evaluated entirely at compile time through the static_assert. It returns false as soon as any
// two collected numbers are equal.
constexpr bool NoNumberGivenTwice()
{
    // Derived from the array's size, so a new NUMBER entry is covered without touching this
    // function.
    constexpr ULONG count = sizeof(sc_given) / sizeof(sc_given[0]);
    // Each i is paired only with the entries after it, so every unordered pair is compared exactly
    // once. With n numbers, that is n(n-1)/2 comparisons.
    for (ULONG i = 0; i < count; ++i) {
        // Starting j at i + 1 skips comparing an element with itself, which would always match. It
        // also skips pairs already checked earlier.
        for (ULONG j = i + 1; j < count; ++j) {
            // For example, a new NUMBER(X, 5) would match Histogram's 5 here.
            if (sc_given[i] == sc_given[j]) {
                // The first match ends the scan. The assertion message does not say which number
                // repeats, so the list has to be searched by hand.
                return false;
            }
        }
    }
    // Reached only when every pair differs.
    return true;
}

// Runs in every translation unit that includes this header. A repeated number therefore fails the
// build wherever the list is used.
static_assert(NoNumberGivenTwice(), "two entries of SOURCE_FILE_NUMBERS give the same number");

}  // namespace source_file_numbers
}  // namespace kstd
