/*
 * Traces a failed call at error level in the caller's area and log, then writes its failure entry
 * under the call's own text, file number and line.
 */
#include "ObjectTree/ReportedCall.h"

#include "ObjectTree/TraceFlags.h"

void ReportFailedCall(const ReportedCall& call, NTSTATUS status)
{
    WPP_TRACE(TraceLogOf(call.component), TRACE_LEVEL_ERROR, call.traceFlag, u"%s %s: %s failed with %X",
              TraceInstanceName(call.component), TraceName(call.component), call.text, status);
    failure_reporting::ReportFailedCallText(call.component, call.text, call.length, call.line, call.fileNumber,
                                            status);
}
