#pragma once
namespace platform {
// Puts every area of the platform back to its boot state (between tests).
void ResetAll();
}  // namespace platform
