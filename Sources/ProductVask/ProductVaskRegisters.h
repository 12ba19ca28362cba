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

// ---- Receive -----------------------------------------------------------------
#define VASK_CTRL 0x00000                               // device control
#define VASK_CTRL_RECEIVE_DMA_RESET (1 << 21)
#define VASK_LTR_VALUE 0x000F8                          // latency tolerance reporting value
#define VASK_RCTL_BUFFER_SIZE_EXTENSION (1 << 25)
#define VASK_RCTL_FLEXIBLE_BUFFER_SIZE 0x78000000       // receive buffer size in KB, bits 27-30
#define VASK_RCTL_DESCRIPTOR_TYPE 0x00000C00
#define VASK_PBA 0x01000                                // packet-buffer allocation; low 16 bits: receive KB
#define VASK_MPC 0x04010                                // missed packets
#define VASK_PCI_LTR_MAX_SNOOP 0xA8                     // configuration space: platform maximum snoop latency
#define VASK_RDBAL(n) (0x02800 + 0x100 * (n))            // receive ring base, low half
#define VASK_RDBAH(n) (0x02804 + 0x100 * (n))            // receive ring base, high half
#define VASK_RDLEN(n) (0x02808 + 0x100 * (n))            // receive ring length in bytes; 0 once a DMA reset is done
#define VASK_RDH(n) (0x02810 + 0x100 * (n))
#define VASK_RDT(n) (0x02818 + 0x100 * (n))

// ---- Transmit descriptor ring n ------------------------------------------------
#define VASK_TDBAL(n) (0x03800 + 0x100 * (n))  // ring base, bits 0-31
#define VASK_TDBAH(n) (0x03804 + 0x100 * (n))  // ring base, bits 32-63
#define VASK_TDLEN(n) (0x03808 + 0x100 * (n))  // ring length in bytes
#define VASK_TDH(n) (0x03810 + 0x100 * (n))    // head
#define VASK_TDT(n) (0x03818 + 0x100 * (n))    // tail

// ---- Station address -----------------------------------------------------------
#define VASK_RAL0 0x05400              // receive address 0: bytes 0-3, first byte lowest
#define VASK_RAH0 0x05404              // receive address 0: bytes 4-5
#define VASK_RAH_ADDRESS_VALID 0x80000000
