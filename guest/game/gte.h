/* The geometry coprocessor (GTE) from C: its registers moved with MTC2/CTC2/MFC2 and its
   commands issued with COP2. Every form is a volatile statement, so the compiler keeps
   them in program order around the moves they depend on. */
#ifndef GTE_H
#define GTE_H

#include <stdint.h>

/* Commands (with the fixed-point shift flag where the result is a screen value). */
#define GTE_RTPS 0x0180001 /* perspective transform of vertex 0 */
#define GTE_RTPT 0x0280030 /* perspective transform of vertices 0, 1 and 2 */
#define GTE_NCLIP 0x1400006 /* winding of the three screen points: MAC0 */
#define GTE_AVSZ4 0x168002E /* average of four depths: OTZ */

#define gte_data_write(reg, value) __asm__ volatile("mtc2 %0, $" #reg : : "r"(value))
#define gte_ctrl_write(reg, value) __asm__ volatile("ctc2 %0, $" #reg : : "r"(value))
#define gte_data_read(reg, out) __asm__ volatile("mfc2 %0, $" #reg : "=r"(out))
/* Two instructions between the last move and a command, as the hardware wants. */
#define gte_command(code) __asm__ volatile("nop\n\tnop\n\tcop2 %0" : : "i"(code))

static inline uint32_t gte_pack(int32_t lo, int32_t hi) { return (uint32_t)(lo & 0xFFFF) | (uint32_t)hi << 16; }

/* The three vertex slots (VXYn and VZn) a transform reads. */
static inline void gte_vertex0(int32_t x, int32_t y, int32_t z) {
  gte_data_write(0, gte_pack(x, y));
  gte_data_write(1, z);
}
static inline void gte_vertex1(int32_t x, int32_t y, int32_t z) {
  gte_data_write(2, gte_pack(x, y));
  gte_data_write(3, z);
}
static inline void gte_vertex2(int32_t x, int32_t y, int32_t z) {
  gte_data_write(4, gte_pack(x, y));
  gte_data_write(5, z);
}

#endif
