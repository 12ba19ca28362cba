/*
 * Packs the six-byte station address low byte first into the receive address register pair and
 * pokes both registers through the window.
 */
#include "DeviceModel/NvmImage.h"

#include "DeviceModel/Registers.h"

namespace device_model {

void NvmImage::LoadReceiveAddress(RegisterWindow& window) const
{
    // Bytes 0-3 fill the low register, byte 0 in bits 0-7. Bytes 4-5 fill the high register's low
    // 16 bits, beside the valid flag.
    const uint32_t low = static_cast<uint32_t>(macAddress[0]) | (static_cast<uint32_t>(macAddress[1]) << 8) |
                         (static_cast<uint32_t>(macAddress[2]) << 16) | (static_cast<uint32_t>(macAddress[3]) << 24);
    const uint32_t high = static_cast<uint32_t>(macAddress[4]) | (static_cast<uint32_t>(macAddress[5]) << 8) |
                          registers::kReceiveAddressValid;
    window.Poke(registers::kReceiveAddressLow, low);
    window.Poke(registers::kReceiveAddressHigh, high);
}

}  // namespace device_model
