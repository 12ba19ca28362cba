/*
 * Wraps one device-control request for a handler: the constructor fetches the framework's input
 * and output buffers once, and each getter only returns what was stored then.
 */
#include "OsAbstractions/IoctlRequest.h"

namespace os_services {

IoctlRequest::IoctlRequest(ULONG ioControlCode, WDFREQUEST request, size_t outputBufferLength,
                           size_t inputBufferLength)
    : m_ioControlCode(ioControlCode), m_request(request)
{
    // A zero length skips the retrieval. Any status other than STATUS_SUCCESS resets the pair to
    // null and 0, so a handler that tests the length never reaches a buffer that was not handed
    // over.
    if (inputBufferLength != 0 &&
        WdfRequestRetrieveInputBuffer(request, inputBufferLength, &m_inputBuffer, &m_inputBufferLength) !=
            STATUS_SUCCESS) {
        m_inputBuffer = nullptr;
        m_inputBufferLength = 0;
    }
    if (outputBufferLength != 0 &&
        WdfRequestRetrieveOutputBuffer(request, outputBufferLength, &m_outputBuffer, &m_outputBufferLength) !=
            STATUS_SUCCESS) {
        m_outputBuffer = nullptr;
        m_outputBufferLength = 0;
    }
}

IoctlRequest::~IoctlRequest() = default;

ULONG IoctlRequest::GetIoControlCode() const { return m_ioControlCode; }

PVOID IoctlRequest::GetInputBuffer() const { return m_inputBuffer; }

size_t IoctlRequest::GetInputBufferLength() const { return m_inputBufferLength; }

PVOID IoctlRequest::GetOutputBuffer() const { return m_outputBuffer; }

size_t IoctlRequest::GetOutputBufferLength() const { return m_outputBufferLength; }

WDFREQUEST IoctlRequest::GetRequest() const { return m_request; }

}  // namespace os_services
