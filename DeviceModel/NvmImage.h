#pragma once
// The controller's non-volatile memory as far as the model reads it: the
// station address in its first three words, low byte first. At power-up the
// controller loads that address into receive address register pair 0 and
// marks it valid, as the hardware's NVM auto-load does.
#include <cstdint>

#include "DeviceModel/RegisterWindow.h"

namespace device_model {

struct NvmImage {
    // A locally administered unicast address, so that no real station is named.
    uint8_t macAddress[6] = {0x02, 0x56, 0x41, 0x53, 0x4B, 0x01};

    // Writes the address into RAL0/RAH0 with the address-valid bit.
    void LoadReceiveAddress(RegisterWindow& window) const;
};

}  // namespace device_model
