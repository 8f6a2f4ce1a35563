/* The sample BIOS's calls as guest programs of our own see them: functions reached
   through the call vectors at 0xA0, 0xB0 and 0xC0 (function number in t1), the system
   calls, and the kernel's event, thread and interrupt-chain conventions. The numbers
   follow the console's BIOS call tables. */
#ifndef PSX_BIOS_H
#define PSX_BIOS_H

#include <stdint.h>

#include "psx_bios_calls.h"

/* Event classes and specs */
#define EVCLASS_VBLANK 0xF2000003u  /* root counter 3: the vertical blank */
#define EVCLASS_RCNT(n) (0xF2000000u + (n))  /* root counters 0-2 */
#define EVSPEC_INTERRUPT 0x0002u
/* Event control block status */
#define EVSTATUS_FREE 0x0000u
#define EVSTATUS_DISABLED 0x1000u
#define EVSTATUS_ENABLED 0x2000u
#define EVSTATUS_DELIVERED 0x4000u
/* Event modes */
#define EVMODE_CALL 0x1000u  /* call the handler */
#define EVMODE_MARK 0x2000u  /* mark the event delivered */
/* Handles */
#define EVENT_HANDLE(i) (0xF1000000u | (i))
#define THREAD_HANDLE(i) (0xFF000000u | (i))
#define BIOS_FAILED 0xFFFFFFFFu

/* Thread control block status */
#define TCB_FREE 0x1000u
#define TCB_IN_USE 0x4000u

/* An entry of an interrupt handler chain (SysEnqIntRP): `verify` runs at every
   interrupt; when it answers non-zero, `handler` (if any) runs with that answer. */
struct int_chain_entry {
  struct int_chain_entry *next;
  void (*handler)(uint32_t answer);
  uint32_t (*verify)(void);
  uint32_t reserved;
};

/* The execution part of a PS-X EXE header (from header offset 0x10), and the registers
   Exec keeps there while the program runs. */
struct exec_info {
  uint32_t pc0, gp0;
  uint32_t t_addr, t_size;
  uint32_t d_addr, d_size;
  uint32_t b_addr, b_size;
  uint32_t s_addr, s_size;
  uint32_t saved_sp, saved_fp, saved_gp, saved_ra, saved_s0;
};

/* SaveState/RestoreState (setjmp/longjmp) and the custom exit from exceptions: where
   to resume (ra) and the registers a callee keeps. */
struct bios_jmp_buf {
  uint32_t ra, sp, fp;
  uint32_t s[8];
  uint32_t gp;
};

/* A file firstfile and nextfile found: its name, attributes (for a memory-card file the
   state of its first block), size in bytes and first block. */
struct bios_dirent {
  char name[20];
  int32_t attr;
  int32_t size;
  struct bios_dirent *next;
  int32_t head;
  char system[4];
};

/* qsort, bsearch and lsearch compare elements with this. */
typedef int (*bios_compare_fn)(const void *a, const void *b);

/* File access modes and seek origins (FileOpen, FileSeek) */
#define FILE_READ 0x0001u
#define FILE_WRITE 0x0002u
#define FILE_CREATE 0x0200u                       /* memory cards: make the file */
#define FILE_BLOCKS(n) ((uint32_t)(n) << 16)      /* with FILE_CREATE: its size in blocks */
#define SEEK_FROM_START 0
#define SEEK_FROM_HERE 1

/* The pad buffers InitPad hands the kernel: status (0 = a pad answered, 0xFF = none),
   the pad's id byte, then its data (the buttons first, bit clear = pressed). */
#define PAD_STATUS_OK 0x00u
#define PAD_STATUS_NONE 0xFFu

/* A file control block as the devices' own functions take it (the file table's entry
   behind a descriptor). */
struct bios_dcb;
struct bios_fcb {
  uint32_t status;        /* the access mode it was opened with; 0 while free */
  uint32_t disk_id;       /* memory cards: the port, 0x00 or 0x10 */
  void *transfer_addr;    /* a character device's in_out: the data */
  uint32_t transfer_len;
  uint32_t pos;           /* the position in the file */
  uint32_t device_flags;  /* BIOS_DEVICE_* */
  int32_t error;          /* as GetLastFileError answers it */
  const struct bios_dcb *dcb;
  uint32_t size;
  uint32_t lba;           /* the file's first sector (disc) or block (card) */
  int32_t fd;             /* the descriptor it backs */
};
_Static_assert(sizeof(struct bios_fcb) == 0x2C, "FCB layout");

/* A device control block (AddDevice): the device's name (lower case, no colon), kind
   and functions. FileOpen, FileRead, FileWrite and FileClose of "name:..." reach them; a
   character device reads and writes through in_out (1 read, 2 write) with the FCB's
   transfer fields, a block device through read and write. Absent functions are 0. */
#define BIOS_DEVICE_CHARACTER 0x01u
#define BIOS_DEVICE_BLOCK 0x04u
#define BIOS_INOUT_READ 1u
#define BIOS_INOUT_WRITE 2u
struct bios_dcb {
  const char *name;
  uint32_t flags;
  uint32_t block_size;
  const char *description;
  int (*init)(void);
  int (*open)(struct bios_fcb *fcb, const char *path, uint32_t mode);
  int (*in_out)(struct bios_fcb *fcb, uint32_t cmd);
  int (*close)(struct bios_fcb *fcb);
  int (*ioctl)(struct bios_fcb *fcb, uint32_t cmd, uint32_t arg);
  int (*read)(struct bios_fcb *fcb, void *dst, uint32_t n);
  int (*write)(struct bios_fcb *fcb, const void *src, uint32_t n);
  void *directory[7];  /* erase ... rename: directory calls reach only the BIOS's own devices */
  int (*remove)(void);
  void *test_device;
};

/* A TTY's character ring (tty_circputc, tty_circgetc, tty_cdevinput). */
#define BIOS_CIRC_BYTES 60u
struct bios_circ {
  uint32_t count;  /* characters held */
  uint32_t first;  /* the index of the oldest */
  char data[BIOS_CIRC_BYTES];
};

#define BIOS_CALLER_DECLARATION(vector, number, result, name, kernel, params) result bios_##name params;
BIOS_CALLS(BIOS_CALLER_DECLARATION)
#undef BIOS_CALLER_DECLARATION

/* System calls: 1 when interrupts were enabled before. */
int bios_enter_critical_section(void);
void bios_exit_critical_section(void);

#endif
