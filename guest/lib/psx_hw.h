/* Console hardware registers and guest memory words that guest programs of our own
   (the sample BIOS, the sample game, test programs) touch directly. */
#ifndef PSX_HW_H
#define PSX_HW_H

#include <stdint.h>

#define PSX_REG32(a) (*(volatile uint32_t *)(a))
#define PSX_REG8(a) (*(volatile uint8_t *)(a))

/* Memory control and RAM size */
#define MEMCTRL_EXP1_BASE PSX_REG32(0x1F801000)
#define MEMCTRL_EXP2_BASE PSX_REG32(0x1F801004)
#define MEMCTRL_EXP1_DELAY PSX_REG32(0x1F801008)
#define MEMCTRL_EXP3_DELAY PSX_REG32(0x1F80100C)
#define MEMCTRL_BIOS_DELAY PSX_REG32(0x1F801010)
#define MEMCTRL_SPU_DELAY PSX_REG32(0x1F801014)
#define MEMCTRL_CDROM_DELAY PSX_REG32(0x1F801018)
#define MEMCTRL_EXP2_DELAY PSX_REG32(0x1F80101C)
#define MEMCTRL_COMMON_DELAY PSX_REG32(0x1F801020)
#define RAM_SIZE_REG PSX_REG32(0x1F801060)

/* Interrupt controller */
#define I_STAT PSX_REG32(0x1F801070)
#define I_MASK PSX_REG32(0x1F801074)
#define IRQ_VBLANK (1u << 0)
#define IRQ_GPU (1u << 1)
#define IRQ_CDROM (1u << 2)
#define IRQ_DMA (1u << 3)
#define IRQ_TIMER0 (1u << 4)
#define IRQ_TIMER1 (1u << 5)
#define IRQ_TIMER2 (1u << 6)
#define IRQ_SIO (1u << 7)

/* DMA: channels 0 and 1 feed and drain the MDEC, channel 2 feeds the GPU,
   channel 3 brings CD-ROM sectors, channel 6 clears ordering tables */
#define DMA_MADR(ch) PSX_REG32(0x1F801080 + 16 * (ch))
#define DMA_BCR(ch) PSX_REG32(0x1F801084 + 16 * (ch))
#define DMA_CHCR(ch) PSX_REG32(0x1F801088 + 16 * (ch))
#define DMA_DPCR_ENABLE(ch) (8u << (4 * (ch)))
#define DMA_CHCR_BLOCK_FROM_RAM 0x01000201u
#define DMA_CHCR_BLOCK_TO_RAM 0x01000200u
#define DMA_GPU_MADR PSX_REG32(0x1F8010A0)
#define DMA_GPU_BCR PSX_REG32(0x1F8010A4)
#define DMA_GPU_CHCR PSX_REG32(0x1F8010A8)
#define DMA_CDROM_MADR PSX_REG32(0x1F8010B0)
#define DMA_CDROM_BCR PSX_REG32(0x1F8010B4)
#define DMA_CDROM_CHCR PSX_REG32(0x1F8010B8)
#define DMA_OTC_MADR PSX_REG32(0x1F8010E0)
#define DMA_OTC_BCR PSX_REG32(0x1F8010E4)
#define DMA_OTC_CHCR PSX_REG32(0x1F8010E8)
#define DMA_DPCR PSX_REG32(0x1F8010F0)
#define DMA_DICR PSX_REG32(0x1F8010F4)
#define DMA_DPCR_GPU_ENABLE (1u << 11)
#define DMA_DPCR_CDROM_ENABLE (1u << 15)
#define DMA_DPCR_OTC_ENABLE (1u << 27)
#define DMA_CHCR_START (1u << 24)
#define DMA_CHCR_TRIGGER (1u << 28)
#define DMA_CHCR_LINKED_LIST_FROM_RAM 0x01000401u
#define DMA_CHCR_OTC_CLEAR 0x11000002u  /* start, trigger, addresses running down */

/* CD-ROM controller: four byte registers whose meaning depends on the index in the
   first (command/parameter/request with index 0; interrupt enable/flags with index 1) */
#define CD_INDEX PSX_REG8(0x1F801800)
#define CD_REG1 PSX_REG8(0x1F801801)
#define CD_REG2 PSX_REG8(0x1F801802)
#define CD_REG3 PSX_REG8(0x1F801803)
#define CD_STATUS_RESPONSE_READY 0x20  /* in CD_INDEX */
#define CD_REQUEST_DATA 0x80           /* CD_REG3 with index 0: load the data FIFO */

/* GPU ports */
#define GPU_GP0 PSX_REG32(0x1F801810)
#define GPU_GP1 PSX_REG32(0x1F801814)
#define GPU_STAT PSX_REG32(0x1F801814)

/* MDEC: command/data and output at 0x1F801820, control and status at 0x1F801824 */
#define MDEC_DATA PSX_REG32(0x1F801820)
#define MDEC_CONTROL PSX_REG32(0x1F801824)
#define MDEC_STATUS PSX_REG32(0x1F801824)
#define MDEC_CONTROL_RESET 0x80000000u
#define MDEC_CONTROL_DMA_IN_OUT 0x60000000u

/* Serial port 0: the pads and memory cards. A byte written to DATA is exchanged with
   the selected device; the device's acknowledgement raises IRQ_SIO. */
#define SIO_DATA PSX_REG8(0x1F801040)
#define SIO_STAT PSX_REG32(0x1F801044)
#define SIO_MODE (*(volatile uint16_t *)0x1F801048)
#define SIO_CTRL (*(volatile uint16_t *)0x1F80104A)
#define SIO_BAUD (*(volatile uint16_t *)0x1F80104E)
#define SIO_STAT_RX_READY 0x0002u
#define SIO_CTRL_SELECT_PORT1 0x1003u /* TX enable, select, the ACK interrupt enabled */
#define SIO_CTRL_PORT2 0x2000u        /* with SELECT: the second port */
#define SIO_CTRL_ACK 0x0010u
#define SIO_MODE_8N1_X1 0x000Du
#define SIO_BAUD_250K 0x0088u

/* Debug UART channel A transmit register in expansion region 2: the guest TTY. */
#define TTY_TX PSX_REG8(0x1F802023)

/* COP0 status register bits */
#define SR_IEC (1u << 0)
#define SR_IM2 (1u << 10)
#define SR_BEV (1u << 22)
#define SR_CU2 (1u << 30)  /* the GTE is usable */

#endif
