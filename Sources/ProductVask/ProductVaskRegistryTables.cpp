#define SOURCE_FILE_NUMBER SourceFileProductVaskRegistryTables

#include "ProductVask/ProductVaskRegistryTables.h"

namespace product_vask {

namespace {

using hardware_abstraction::RegistryBooleanEntry;
using hardware_abstraction::RegistryIntegerEntry;
using hardware_abstraction::RegistryKeyword;

constexpr SIZE_T sc_productIntegerCount = 4;
constexpr SIZE_T sc_productBooleanCount = 7;

kstd::Vector<RegistryIntegerEntry> IntegerAdditions()
{
    return kstd::Vector<RegistryIntegerEntry>{
        {RegistryKeyword(u"*NumRssQueues"), 1, 1, 2},
        {RegistryKeyword(u"DynamicLtrIntervalCheckMsec"), 1000, 10, 5000},
        {RegistryKeyword(u"LsoWorkaroundFirstDescriptorLength"), 256, 0, 4096},
        {RegistryKeyword(u"NumberOfPhyRetries"), 1, 1, 5},
    };
}

kstd::Vector<RegistryBooleanEntry> BooleanAdditions()
{
    return kstd::Vector<RegistryBooleanEntry>{
        {RegistryKeyword(u"ULPMode"), 1},
        {RegistryKeyword(u"DynamicPowerGating"), 1},
        {RegistryKeyword(u"EnablePhyRecoveryOnCorporate"), 0},
        {RegistryKeyword(u"EnableWaitForManageabilityToMoveToPcie"), 0},
        {RegistryKeyword(u"EnableLanphypcWorkaroundOnCorporate"), 1},
        {RegistryKeyword(u"EnableDeviceRestartOnHwFailure"), 0},
        {RegistryKeyword(u"DisableMasterResetOnD0EntryFromS0"), 0},
    };
}

}  // namespace

// The standard lists come from the base; the additions are merged here so that
// a list of additions that could not be built counts as a failed merge
// instead of leaving the keywords out unnoticed.
ProductVaskRegistryTables::ProductVaskRegistryTables()
{
    const kstd::Vector<RegistryIntegerEntry> integers = IntegerAdditions();
    if (integers.GetSize() != sc_productIntegerCount) {
        RecordAllocationFailure();
    }
    MergeIntegerEntries(integers);
    const kstd::Vector<RegistryBooleanEntry> booleans = BooleanAdditions();
    if (booleans.GetSize() != sc_productBooleanCount) {
        RecordAllocationFailure();
    }
    MergeBooleanEntries(booleans);
    // The product adds no string keyword.
}

ProductVaskRegistryTables::~ProductVaskRegistryTables() = default;

}  // namespace product_vask
