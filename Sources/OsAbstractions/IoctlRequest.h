#pragma once
// One device-control request as a handler sees it: the code, the buffers the
// framework handed over and the request itself. Made on the stack for one
// HandleIoctl call; a handler that keeps the request keeps the WDFREQUEST,
// not this wrapper.
//
// A buffer that could not be retrieved shows as null with length 0; a handler
// tests the length before it touches a buffer.
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/ClassSignature.h"

namespace os_services {

class IoctlRequest {
public:
    // Retrieves each buffer whose length is not 0, at least that long.
    IoctlRequest(ULONG ioControlCode, WDFREQUEST request, size_t outputBufferLength, size_t inputBufferLength);
    virtual ~IoctlRequest();

    IoctlRequest(const IoctlRequest&) = delete;
    IoctlRequest& operator=(const IoctlRequest&) = delete;

    virtual ULONG GetIoControlCode() const;
    virtual PVOID GetInputBuffer() const;
    virtual size_t GetInputBufferLength() const;
    virtual PVOID GetOutputBuffer() const;
    virtual size_t GetOutputBufferLength() const;
    virtual WDFREQUEST GetRequest() const;

private:
    kstd::ClassSignature<0x47> m_classSignature;
    ULONG m_ioControlCode;
    PVOID m_inputBuffer = nullptr;
    size_t m_inputBufferLength = 0;
    PVOID m_outputBuffer = nullptr;
    size_t m_outputBufferLength = 0;
    WDFREQUEST m_request;
};

}  // namespace os_services
