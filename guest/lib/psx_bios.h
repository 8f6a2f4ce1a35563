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

/* A0 table */
char *bios_strcat(char *dst, const char *src);
int bios_strcmp(const char *a, const char *b);
int bios_strncmp(const char *a, const char *b, uint32_t n);
char *bios_strcpy(char *dst, const char *src);
char *bios_strncpy(char *dst, const char *src, uint32_t n);
uint32_t bios_strlen(const char *s);
char *bios_strchr(const char *s, int c);
int bios_toupper(int c);
int bios_tolower(int c);
void bios_bzero(void *dst, uint32_t n);
void *bios_memcpy(void *dst, const void *src, uint32_t n);
void *bios_memset(void *dst, int c, uint32_t n);
void *bios_memmove(void *dst, const void *src, uint32_t n);
int bios_memcmp(const void *a, const void *b, uint32_t n);
int bios_rand(void);
void bios_srand(uint32_t seed);
void bios_putchar(int c);
void bios_puts(const char *s);
int bios_printf(const char *format, ...);
int bios_exec(struct exec_info *info, int argc, char **argv);

/* B0 table */
void bios_deliver_event(uint32_t ev_class, uint32_t spec);
uint32_t bios_open_event(uint32_t ev_class, uint32_t spec, uint32_t mode, void (*handler)(void));
int bios_close_event(uint32_t event);
int bios_wait_event(uint32_t event);
int bios_test_event(uint32_t event);
int bios_enable_event(uint32_t event);
int bios_disable_event(uint32_t event);
uint32_t bios_open_thread(uint32_t pc, uint32_t sp, uint32_t gp);
int bios_close_thread(uint32_t thread);
int bios_change_thread(uint32_t thread);

/* C0 table */
int bios_sys_enq_int_rp(int priority, struct int_chain_entry *entry);
int bios_sys_deq_int_rp(int priority, struct int_chain_entry *entry);

/* System calls: 1 when interrupts were enabled before. */
int bios_enter_critical_section(void);
void bios_exit_critical_section(void);

#endif
