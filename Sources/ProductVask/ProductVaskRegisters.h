#pragma once
// Offsets of the controller's registers that the product layer programs, as
// macros of plain numbers so that a reported call reads as the offset it used
// ("m_mmioAccessor->WriteRegisterSafe(0x000C4, itrValue)").

// ---- Interrupt registers -----------------------------------------------------
#define VASK_ICR 0x000C0  // interrupt cause read; bit 31: the interrupt is asserted
#define VASK_ITR 0x000C4  // interrupt throttling, in units of 256 ns
#define VASK_ICS 0x000C8  // interrupt cause set
#define VASK_IMS 0x000D0  // interrupt mask set (reads the mask)
#define VASK_IMC 0x000D8  // interrupt mask clear
#define VASK_IAM 0x000E0  // interrupt auto-mask
