#pragma once
// Test controls of the file system behind the kernel file calls: an in-memory
// set of folders and files, named by their full object names
// ("\DosDevices\c:\temp\dump.txt"), compared without regard to the case of
// ASCII letters. Nothing exists after reset. Share modes are not modelled.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/ZwFile.h"

namespace platform::files {

// Adds the folder and every folder above it.
void AddFolder(const std::u16string& path);

// Adds or replaces a file, and the folders on its path.
void SetFile(const std::u16string& path, const std::vector<uint8_t>& contents);

// The file's bytes; empty when there is no such file.
std::optional<std::vector<uint8_t>> Contents(const std::u16string& path);

// The next call of that kind fails with the status and changes nothing.
enum class Call { Create, Read, Write, QueryInformation };
void FailNext(Call call, NTSTATUS status);

// Handles the driver opened and has not closed. A test that ends with one
// open has leaked a kernel handle.
size_t OpenHandleCount();

// No folder, no file, no handle, no failure (between tests).
void Reset();

}  // namespace platform::files
