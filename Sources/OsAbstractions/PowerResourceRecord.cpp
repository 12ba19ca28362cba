// Records a released reference's name and acquire time, and stamps the release time at
// construction.
#define SOURCE_FILE_NUMBER SourceFilePowerResourceRecord

#include "OsAbstractions/PowerResourceRecord.h"

#include "ObjectTree/DumpText.h"
#include "StandardLibrary/NumberText.h"

namespace os_resources {

PowerResourceRecord::PowerResourceRecord(const kstd::WString& name, const kstd::WString& acquireTime)
    : m_acquireTime(acquireTime), m_releaseTime(kstd::LocalTimeToWString(kstd::WString(u":"))), m_name(name)
{
}

void PowerResourceRecord::Dump(DumpWriter& writer, ULONG format)
{
    // Any format other than text writes nothing, so non-text dumps leave the record out.
    if (format != sc_dumpFormatText) {
        return;
    }
    WriteDumpText(writer, m_name);
    WriteDumpText(writer, u": Acquire time = ");
    WriteDumpText(writer, m_acquireTime);
    WriteDumpText(writer, u", Release time = ");
    WriteDumpText(writer, m_releaseTime);
}

}  // namespace os_resources
