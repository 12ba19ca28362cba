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

// ---- Receive-side scaling -------------------------------------------------------
#define VASK_RXCSUM 0x05000                             // receive checksum control
#define VASK_RXCSUM_HASH_VALUE (1 << 13)                // the hash goes into the receive descriptors
#define VASK_MRQC 0x05818                               // multiple receive queues control
#define VASK_MRQC_ENABLE_RSS 0x00000001                 // mode bits 0-2: multiple receive queues
#define VASK_MRQC_KEPT_BITS 0x0000FFF8                  // what a new mode and hash types leave
#define VASK_MRQC_CLEARED_BITS (0xFFFF0000 | 0x00000007)  // mode and hash types
#define VASK_MRQC_HASH_TCP_IPV4 (1 << 16)
#define VASK_MRQC_HASH_IPV4 (1 << 17)
#define VASK_MRQC_HASH_TCP_IPV6 (1 << 18)
#define VASK_MRQC_HASH_IPV6 (1 << 20)
#define VASK_RETA(i) (0x05C00 + ((i) * 4))              // indirection table, four entries per register
#define VASK_RSSRK(i) (0x05C80 + ((i) * 4))             // hash secret key, four bytes per register

// ---- Receive filter --------------------------------------------------------------
#define VASK_MTA(i) (0x05200 + (i) * 4)                 // multicast table array, 32 registers
#define VASK_RAH(n) (UINT32)(0x05404 + (n) * 8)         // receive address n, high word
#define VASK_RAH_AV (UINT32)(1 << 31)                   // receive address valid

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
