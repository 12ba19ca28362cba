#pragma once
// Offsets and bits of the controller's registers that the model gives behaviour
// to. Everything else in the window is a plain register.
#include <cstdint>

namespace device_model::registers {

inline constexpr uint32_t kDeviceControl = 0x00000;  // CTRL
inline constexpr uint32_t kDeviceStatus = 0x00008;   // STATUS
inline constexpr uint32_t kInterruptCause = 0x000C0;     // ICR
inline constexpr uint32_t kInterruptThrottle = 0x000C4;  // ITR
inline constexpr uint32_t kInterruptCauseSet = 0x000C8;  // ICS
inline constexpr uint32_t kInterruptMaskSet = 0x000D0;   // IMS
inline constexpr uint32_t kInterruptMaskClear = 0x000D8; // IMC
inline constexpr uint32_t kInterruptAutoMask = 0x000E0;  // IAM
inline constexpr uint32_t kReceiveControl = 0x00100;     // RCTL
inline constexpr uint32_t kTransmitControl = 0x00400;    // TCTL

// Bit 31 of the cause register: the interrupt is asserted. Not a cause itself.
inline constexpr uint32_t kInterruptAsserted = 0x80000000;

// Descriptor ring register blocks: ring n of a direction at base + 0x100 * n.
inline constexpr uint32_t kReceiveRingBlock = 0x02800;
inline constexpr uint32_t kTransmitRingBlock = 0x03800;
inline constexpr uint32_t kRingBlockStride = 0x100;
inline constexpr uint32_t kRingBaseLow = 0x00;   // descriptor ring base, bits 0-31
inline constexpr uint32_t kRingBaseHigh = 0x04;  // descriptor ring base, bits 32-63
inline constexpr uint32_t kRingLength = 0x08;    // ring length in bytes
inline constexpr uint32_t kRingHead = 0x10;
inline constexpr uint32_t kRingTail = 0x18;
inline constexpr uint32_t kRingsPerDirection = 2;
inline constexpr uint32_t kDescriptorSize = 16;

// Statistics registers: 32-bit counters that clear when read.
inline constexpr uint32_t kFirstStatistic = 0x04000;
inline constexpr uint32_t kLastStatistic = 0x04100;

// Receive address register pair 0: the station address, loaded from the NVM.
inline constexpr uint32_t kReceiveAddressLow = 0x05400;   // RAL0: bytes 0-3
inline constexpr uint32_t kReceiveAddressHigh = 0x05404;  // RAH0: bytes 4-5, bit 31 valid
inline constexpr uint32_t kReceiveAddressValid = 0x80000000;

}  // namespace device_model::registers
