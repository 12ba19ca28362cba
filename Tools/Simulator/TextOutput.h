#pragma once
// The simulator's text: the driver's 16-bit texts narrowed for the console
// (characters beyond ASCII as '?'), and a dump writer that prints.
#include <cstdio>
#include <string>

#include "ObjectTree/DumpWriter.h"
#include "StandardLibrary/WString.h"

namespace simulator {

std::string Narrow(const std::u16string& text);
std::string Narrow(const kstd::WString& text);

// Writes dump text to a stream.
class StreamDumpWriter final : public DumpWriter {
public:
    explicit StreamDumpWriter(std::FILE* stream) : m_stream(stream) {}
    void Write(const WCHAR* text, SIZE_T byteCount) override;

private:
    std::FILE* m_stream;
};

}  // namespace simulator
