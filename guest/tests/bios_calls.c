/* Calls every family of the BIOS's call tables and checks what they answer: strings,
   conversions, searches and sorting, the heap, SaveState/RestoreState, the kernel's
   variables reset, events, threads, a root counter's interrupt event, the exit from
   exceptions, exceptions raised on purpose, FlushCache, the TTY's input and character
   rings, files on the CD and the memory card, the devices' own functions and a device
   of ours added, the drive's asynchronous calls and interrupt hooks, program loading,
   the GPU calls and the system information. Its start (no crt0) returns the
   address of its results, so a test calls it as a function, reads the results and goes
   on with the pad service it left running. */
#include <stdint.h>

#include "psx_bios.h"

struct results {
  uint32_t checks, failed;
  uint32_t first_failed_line;
  uint32_t vblank_event;     /* an enabled VBlank event the test may wait on */
  uint32_t pad_buttons;      /* the word the pad service writes at each VBlank */
  uint32_t exit_taken;       /* the custom exit from an interrupt came back */
  uint32_t rcnt_fired;       /* WaitEvent on the root counter's event returned */
  uint8_t pad1[0x22], pad2[0x22];
};

static struct results r;
static uint32_t heap[256];
static struct bios_jmp_buf jump;
static volatile int jumped;
extern char __bss_start[], _end[];

#define CHECK(cond)                                                 \
  do {                                                              \
    r.checks++;                                                     \
    if (!(cond)) {                                                  \
      if (!r.failed++) r.first_failed_line = __LINE__;              \
      bios_printf("bios_calls: check failed at line %d\n", __LINE__); \
    }                                                               \
  } while (0)

static int compare_words(const void *a, const void *b) {
  uint32_t x = *(const uint32_t *)a, y = *(const uint32_t *)b;
  return x < y ? -1 : x > y;
}

static void strings(void) {
  char buf[32];
  char *end;
  CHECK(bios_strtol("  -0x1F!", &end, 0) == -31 && *end == '!');
  CHECK(bios_strtoul("777", 0, 8) == 0777);
  CHECK(bios_strtol("zz", &end, 10) == 0 && *end == 'z');
  CHECK(bios_atoi("1234x") == 1234 && bios_atol("-5") == -5);
  int v;
  CHECK(*bios_atob("42;", &v) == ';' && v == 42);
  CHECK(bios_abs(-7) == 7 && bios_labs(7) == 7 && bios_todigit('f') == 15);
  CHECK(bios_atof("1.5") == 0);  /* needs the absent floating-point unit */
  bios_strcpy(buf, "pella");
  bios_strncat(buf, "cortxyz", 4);
  CHECK(!bios_strcmp(buf, "pellacort"));
  CHECK(bios_strrchr(buf, 'l') == buf + 3 && bios_rindex(buf, 'q') == 0 && bios_index(buf, 'c') == buf + 5);
  CHECK(bios_strpbrk(buf, "xoc") == buf + 5 && bios_strspn(buf, "lep") == 4 && bios_strcspn(buf, "rt") == 7);
  CHECK(bios_strstr(buf, "cor") == buf + 5 && bios_strstr(buf, "rot") == 0);
  bios_strcpy(buf, "a,bb,,c");
  CHECK(!bios_strcmp(bios_strtok(buf, ","), "a"));
  CHECK(!bios_strcmp(bios_strtok(0, ","), "bb"));
  CHECK(!bios_strcmp(bios_strtok(0, ","), "c"));
  CHECK(bios_strtok(0, ",") == 0);
  bios_strcpy(buf, "abcdef");
  bios_bcopy(buf, buf + 2, 3);
  CHECK(!bios_strcmp(buf, "ababcf"));
  CHECK(bios_bcmp(buf, "abab", 4) == 0 && bios_memchr(buf, 'c', 6) == buf + 4 && bios_memchr(buf, 'z', 6) == 0);
  CHECK(bios_strlen(buf) == 6 && bios_toupper('a') == 'A');
}

static void sorting(void) {
  uint32_t words[6] = {9, 3, 7, 1, 8, 2};
  bios_qsort(words, 6, 4, compare_words);
  CHECK(words[0] == 1 && words[1] == 2 && words[2] == 3 && words[5] == 9);
  uint32_t key = 7;
  CHECK(bios_bsearch(&key, words, 6, 4, compare_words) == &words[3]);
  key = 5;
  CHECK(bios_bsearch(&key, words, 6, 4, compare_words) == 0);
  uint32_t table[4] = {4, 5, 0, 0};
  CHECK(bios_lsearch(&key, table, 2, 4, compare_words) == &table[1]);
  key = 6;
  CHECK(bios_lsearch(&key, table, 2, 4, compare_words) == &table[2] && table[2] == 6);
}

static void memory(void) {
  bios_init_heap(heap, sizeof heap);
  uint8_t *a = bios_malloc(100), *b = bios_malloc(200);
  CHECK(a && b && b >= a + 100 && b < (uint8_t *)heap + sizeof heap);
  CHECK(bios_malloc(2000) == 0);  /* more than the heap holds */
  bios_free(a);
  uint8_t *c = bios_malloc(60);
  CHECK(c == a);  /* the freed block serves again */
  c[0] = 0x5A;
  uint8_t *d = bios_realloc(c, 400);
  CHECK(d && d[0] == 0x5A);
  uint32_t *z = bios_calloc(8, 4);
  CHECK(z && !z[0] && !z[7]);
  void *k = bios_alloc_kernel_memory(64);
  CHECK(k != 0 && ((uint32_t)k & 0x1FFFFFFF) < 0x10000);
  bios_free_kernel_memory(k);
  CHECK(bios_alloc_kernel_memory(64) == k);
}

static void jumps(void) {
  struct bios_jmp_buf buf;
  volatile int passes = 0;
  int value = bios_save_state(&buf);
  passes++;
  if (value == 0) bios_restore_state(&buf, 7);
  CHECK(value == 7 && passes == 2);
}

static void events_and_threads(void) {
  uint32_t ev = bios_open_event(0xF0000099u, 1, EVMODE_MARK, 0);
  bios_enable_event(ev);
  bios_deliver_event(0xF0000099u, 1);
  bios_undeliver_event(0xF0000099u, 1);
  CHECK(!bios_test_event(ev));
  bios_deliver_event(0xF0000099u, 1);
  CHECK(bios_test_event(ev));
  int slot = bios_get_free_evcb_slot();
  CHECK(slot > 0 && slot < 16);
  bios_close_event(ev);
  CHECK(bios_get_free_evcb_slot() <= (int)(ev & 0xFFFF));
  int tslot = bios_get_free_tcb_slot();
  uint32_t th = bios_open_thread(0x80010000u, 0x801F0000u, 0);
  CHECK(tslot == 1 && th == THREAD_HANDLE(1) && bios_get_free_tcb_slot() == 2);
  bios_close_thread(th);
  const uint32_t *b0 = bios_get_b0_table(), *c0 = bios_get_c0_table();
  CHECK(b0 && b0[B0_OPEN_EVENT] && b0[B0_SET_DEFAULT_EXIT] && c0[C0_SYS_ENQ_INT_RP]);
  /* Every entry filled; the ones documented as errors share the report's. */
  uint32_t empty = 0;
  for (uint32_t i = 0; i < BIOS_B0_ENTRIES; i++) empty += !b0[i];
  for (uint32_t i = 0; i < BIOS_C0_ENTRIES; i++) empty += !c0[i];
  CHECK(empty == 0 && b0[0x11] == b0[0x1A] && b0[0x11] == b0[0x5A] && b0[0x11] != b0[0x20]);
}

/* A root counter counts to its target and raises its interrupt: its event fires. */
static void root_counter(void) {
  uint32_t ev = bios_open_event(EVCLASS_RCNT(2), EVSPEC_INTERRUPT, EVMODE_MARK, 0);
  bios_enable_event(ev);
  CHECK(bios_init_timer(2, 0x2000, 0x1000) == 1);  /* the system clock, an interrupt at the target */
  CHECK(bios_init_timer(4, 1, 0) == 0);
  CHECK(bios_get_timer(2) < 0x2000);
  bios_restart_timer(2);
  bios_enable_timer_irq(2);
  r.rcnt_fired = bios_wait_event(ev);
  bios_disable_timer_irq(2);
  CHECK(r.rcnt_fired == 1);
  bios_close_event(ev);
}

/* With a custom exit set, the next interrupt leaves through it, still in the exception;
   from there ReturnFromException goes back to the interrupted loop, and with the default
   exit again interrupts return to the interrupted code as before. */
static void exception_exit(void) {
  jumped = 0;
  if (bios_save_state(&jump)) {
    jumped = 1;
    bios_set_default_exit();
    bios_return_from_exception();
  }
  bios_set_custom_exit(&jump);
  while (!jumped) {
  }
  r.exit_taken = jumped;
  CHECK(bios_wait_event(r.vblank_event) == 1);
}

/* Exceptions a program raises on purpose reach the interrupt chains: a COP1 and a COP3
   instruction (the console has neither coprocessor), a reserved COP0 operation, a
   misaligned load and a call into the scratchpad each enter the entry below, which steps
   the thread past them (the call returns to its caller). The
   exception's code and the coprocessor number come from the TCB's CAUSE. */
static uint32_t s_faults[5], s_fault_count;

static uint32_t *current_tcb(void) { return **(uint32_t ***)0x80000108u; }

static uint32_t fault_verify(void) {
  uint32_t cause = current_tcb()[0x98 / 4], code = (cause >> 2) & 31;
  return code == 4 || code == 6 || code == 10 || code == 11 ? cause : 0;
}

static void fault_handle(uint32_t cause) {
  uint32_t *tcb = current_tcb();
  if (((cause >> 2) & 31) == 6) tcb[0x88 / 4] = tcb[0x84 / 4];  /* a fetch: back to ra */
  else tcb[0x88 / 4] += 4;  /* EPC past the faulting instruction */
  if (s_fault_count < 5) s_faults[s_fault_count] = cause & 0x3000007C;
  s_fault_count++;
}

static struct int_chain_entry s_fault_entry = {0, fault_handle, fault_verify, 0};

static void faults(void) {
  static uint32_t word = 0x11223344;
  CHECK(bios_sys_enq_int_rp(0, &s_fault_entry) == 1);
  __asm__ volatile(".word 0x44000000" ::: "memory");  /* MFC1 $0, $0 */
  __asm__ volatile(".word 0x4C000000" ::: "memory");  /* MFC3 $0, $0 */
  __asm__ volatile(".word 0x42000001" ::: "memory");  /* TLBR */
  uint32_t loaded = 5;
  __asm__ volatile("lw %0, 1(%1)" : "+r"(loaded) : "r"(&word) : "memory");
  void (*volatile scratchpad_code)(void) = (void (*)(void))0x1F800000u;
  scratchpad_code();  /* the scratchpad holds no code: a bus error at its fetch */
  CHECK(bios_sys_deq_int_rp(0, &s_fault_entry) == 1);
  CHECK(s_fault_count == 5 && s_faults[4] == 6u << 2);
  CHECK(s_faults[0] == (11u << 2 | 1u << 28) && s_faults[1] == (11u << 2 | 3u << 28));
  CHECK(s_faults[2] == 10u << 2 && s_faults[3] == 4u << 2 && loaded == 5);
  /* FlushCache changes no memory: its isolated stores go to the cache's tags. */
  uint32_t vector = *(volatile uint32_t *)0x80000080u;
  bios_flush_cache();
  CHECK(*(volatile uint32_t *)0x80000080u == vector && word == 0x11223344);
}

/* Code in the device registers runs as the bus reads it: DMA channel 5's MADR, BCR and
   CHCR (no transfer starts) hold ADDU $v0, $a0, $a1; JR $ra; NOP. */
static void register_code(void) {
  volatile uint32_t *dma5 = (volatile uint32_t *)0xBF8010D0u;
  dma5[0] = 0x00851021u;
  dma5[1] = 0x03E00008u;
  dma5[2] = 0;
  uint32_t (*volatile code)(uint32_t, uint32_t) = (uint32_t (*)(uint32_t, uint32_t))0xBF8010D0u;
  CHECK(code(0x30, 0x12) == 0x42);
}

static void files(void) {
  CHECK(bios_cd_init_subsystem() == 1);
  int fd = bios_file_open("cdrom:\\SYSTEM.CNF;1", FILE_READ);
  CHECK(fd >= 2);
  char text[8] = {0};
  CHECK(bios_file_read(fd, text, 4) == 4 && !bios_strncmp(text, "BOOT", 4));
  CHECK(bios_file_seek(fd, 0, SEEK_FROM_START) == 0 && bios_file_getc(fd) == 'B');
  CHECK(bios_file_seek(fd, 2, SEEK_FROM_HERE) == 3 && bios_file_getc(fd) == 'T');
  CHECK(bios_file_close(fd) == fd && bios_file_read(fd, text, 1) < 0);
  CHECK(bios_file_open("cdrom:\\NOFILE.BIN;1", FILE_READ) < 0 && bios_get_last_error() == 2);
  CHECK(bios_file_open("bu10:SAVE", FILE_READ) < 0 && bios_get_last_error() == 19);  /* no card in port 2 */
  CHECK(bios_file_write(1, "tty file\n", 9) == 9);
  CHECK(bios_cd_get_lbn("\\DATA\\TEX.BIN;1") > 16);
  struct exec_info info;
  CHECK((bios_load_test("cdrom:\\PLCT_000.01;1", &info) & 0xFFF00000u) == 0x80000000u && info.t_size >= 0x800);
  CHECK(bios_load_test("cdrom:\\SYSTEM.CNF;1", &info) == 0);  /* not a program */
}

/* The card in port 1 formatted, a file of two blocks made, written across its first
   block's end, read back, listed, renamed, erased and brought back; the card calls'
   events. The test then finds the file in the card's image. */
#define EVCLASS_HW_CARD 0xF0000011u
#define EVCLASS_SW_CARD 0xF4000001u
#define EVSPEC_IOE 0x0004u
#define EVSPEC_TIMEOUT 0x0100u
#define EVSPEC_NEWCARD 0x2000u
static uint8_t card_data[256], card_back[256];

static void cards(void) {
  struct bios_dirent d;
  bios_init_card(1);
  bios_start_card();
  CHECK(bios_format("bu00:") == 1 && bios_format("bu10:") == 0);
  CHECK(bios_firstfile("bu00:*", &d) == 0);
  const char *name = "bu00:BEPLCT-00001SAVE";
  int fd = bios_file_open(name, FILE_CREATE | FILE_BLOCKS(2));
  CHECK(fd >= 2 && bios_file_close(fd) == fd);
  CHECK(bios_file_open(name, FILE_CREATE | FILE_BLOCKS(1)) < 0 && bios_get_last_error() == 17);
  CHECK(bios_file_open("bu00:BIG", FILE_CREATE | FILE_BLOCKS(14)) < 0 && bios_get_last_error() == 28);
  for (int i = 0; i < 256; i++) card_data[i] = (uint8_t)(i * 7 + 3);
  fd = bios_file_open(name, FILE_WRITE);
  CHECK(fd >= 2 && bios_file_write(fd, card_data, 100) < 0);  /* not whole frames */
  CHECK(bios_file_seek(fd, 8000, SEEK_FROM_START) < 0);
  CHECK(bios_file_seek(fd, 8192 - 128, SEEK_FROM_START) == 8064);
  CHECK(bios_file_write(fd, card_data, 256) == 256);  /* into the second block */
  CHECK(bios_erase(name) == 0);  /* open */
  bios_file_close(fd);
  fd = bios_file_open(name, FILE_READ);
  CHECK(bios_file_seek(fd, 8064, SEEK_FROM_START) == 8064 && bios_file_read(fd, card_back, 256) == 256);
  CHECK(!bios_memcmp(card_back, card_data, 256));
  CHECK(bios_file_write(fd, card_data, 128) < 0);  /* opened to read */
  CHECK(bios_file_seek(fd, 16384 - 128, SEEK_FROM_START) == 16256 && bios_file_read(fd, card_back, 256) == 128);
  bios_file_close(fd);
  CHECK(bios_firstfile("bu00:BEPLCT*", &d) == &d && !bios_strcmp(d.name, "BEPLCT-00001SAVE") && d.size == 16384);
  CHECK(bios_nextfile(&d) == 0);
  CHECK(bios_rename(name, "bu00:BEPLCT-00001DATA") == 1 && bios_rename("bu00:NONE", "bu00:X") == 0);
  CHECK(bios_file_open(name, FILE_READ) < 0 && bios_get_last_error() == 2);
  CHECK(bios_erase("bu00:BEPLCT-00001DATA") == 1 && bios_firstfile("bu00:*", &d) == 0);
  CHECK(bios_undelete("bu00:BEPLCT-00001DATA") == 1 && bios_undelete("bu00:BEPLCT-00001DATA") == 0);
  CHECK(bios_firstfile("bu00:????????????DATA", &d) == &d && d.head >= 1 && d.head <= 15);

  bios_enter_critical_section();
  uint32_t done = bios_open_event(EVCLASS_HW_CARD, EVSPEC_IOE, EVMODE_MARK, 0);
  uint32_t timeout = bios_open_event(EVCLASS_SW_CARD, EVSPEC_TIMEOUT, EVMODE_MARK, 0);
  uint32_t ready = bios_open_event(EVCLASS_SW_CARD, EVSPEC_IOE, EVMODE_MARK, 0);
  bios_enable_event(done);
  bios_enable_event(timeout);
  bios_enable_event(ready);
  bios_exit_critical_section();
  uint8_t header[128];
  CHECK(bios_read_card_sector(0x00, 0, header) == 1 && header[0] == 'M' && header[1] == 'C');
  CHECK(bios_test_event(done) == 1 && bios_test_event(done) == 0);
  CHECK(bios_get_bu_callback_port() == 0x00 && bios_get_card_status(0) == 1 && bios_wait_card_status(0) == 1);
  CHECK(bios_card_info(0x10) == 1 && bios_test_event(timeout) == 1);  /* port 2 is empty */
  CHECK(bios_card_write_test(0x00) == 1 && bios_card_info(0x00) == 1 && bios_test_event(ready) == 1);
  CHECK(bios_card_load(0x00) == 1 && bios_test_event(ready) == 1);
  bios_close_event(done);
  bios_close_event(timeout);
  bios_close_event(ready);
  bios_stop_card();
}

static void system_calls(void) {
  CHECK(bios_gpu_get_status() != 0 && bios_gpu_sync() == 0);
  bios_gpu_cw(0xE1000000u);
  CHECK(bios_get_system_info(2) == 2048 && bios_get_system_info(0) != 0);
  uint32_t events, threads, stack;
  bios_get_conf(&events, &threads, &stack);
  CHECK(events == 16 && threads == 4 && stack == 0x801FFF00u);
  CHECK(bios_test_device("cdrom:") && !bios_test_device("pc:"));
  CHECK(bios_krom2_raw_add(0x8140) == -1);
  CHECK(bios_get_sys_sp() != 0);
}

static void pads(void) {
  bios_init_pad(r.pad1, sizeof r.pad1, r.pad2, sizeof r.pad2);
  CHECK(r.pad1[0] == PAD_STATUS_NONE);
  bios_start_pad();
  bios_test_event(r.vblank_event);  /* a vertical blank from before the pads started */
  bios_wait_event(r.vblank_event);
  /* A digital (0x41) or analog (0x73) pad on port 1, nothing pressed; none on port 2. */
  CHECK(r.pad1[0] == PAD_STATUS_OK && (r.pad1[1] == 0x41 || r.pad1[1] == 0x73) && r.pad1[2] == 0xFF &&
        r.pad1[3] == 0xFF && r.pad2[0] == PAD_STATUS_NONE);
  bios_stop_pad();
  CHECK(bios_pad_init_and_start(0x10000000u, &r.pad_buttons) == 0);
  CHECK(bios_pad_init_and_start(0x20000001u, &r.pad_buttons) == 2);
}

/* SysInitKernelVariables closes what was open: events, threads beyond the running one. */
static void kernel_variables(void) {
  uint32_t ev = bios_open_event(0xF0000098u, 1, EVMODE_MARK, 0);
  uint32_t th = bios_open_thread(0x80010000u, 0x801F0000u, 0);
  CHECK(ev != BIOS_FAILED && th == THREAD_HANDLE(1));
  bios_sys_init_kernel_variables();
  CHECK(bios_get_free_evcb_slot() == 0 && bios_get_free_tcb_slot() == 1 && !bios_test_event(ev));
  bios_enable_event(ev);  /* a closed event stays closed */
  CHECK(bios_get_free_evcb_slot() == 0 && (ev & 0xFFFF) == 0);
  /* C0:06 is the exception handler the vector at 0x80 jumps to (lui, addiu, jr). */
  const volatile uint32_t *vector = (const volatile uint32_t *)0x80000080u;
  const uint32_t handler = (vector[0] << 16) + (uint32_t)(int32_t)(int16_t)vector[1];
  CHECK(((const uint32_t *)bios_get_c0_table())[6] == handler);
}

/* The TTY has no input line; its driver's character rings keep order and room. */
static void tty_input(void) {
  char line[8] = "xyz";
  CHECK(bios_getchar() == -1 && bios_b0_getchar() == -1);
  CHECK(bios_gets(line) == line && line[0] == 0 && bios_b0_gets(line) == line);
  CHECK(bios_tty_cdevscan() == 0);
  static struct bios_circ ring;
  CHECK(bios_tty_circgetc(&ring) == -1);
  CHECK(bios_tty_circputc('a', &ring) == 'a' && bios_tty_circputc('b', &ring) == 'b');
  CHECK(bios_tty_cdevinput(&ring, 'c') == 1 && bios_tty_cdevinput(&ring, '\b') == 1);
  CHECK(bios_tty_cdevinput(&ring, 'd') == 1 && ring.count == 3);
  CHECK(bios_tty_circgetc(&ring) == 'a' && bios_tty_circgetc(&ring) == 'b' && bios_tty_circgetc(&ring) == 'd');
  CHECK(bios_tty_circgetc(&ring) == -1);
  for (uint32_t i = 0; i < BIOS_CIRC_BYTES; i++) bios_tty_circputc('0' + (int)(i % 10), &ring);
  CHECK(bios_tty_circputc('!', &ring) == -1 && bios_tty_cdevinput(&ring, '!') == 0);
  CHECK(bios_tty_circgetc(&ring) == '0' && bios_tty_circgetc(&ring) == '1');
}

/* The devices' own functions over file control blocks: the TTY, the disc, the card in
   port 1 (the file cards() left there: read, erased and brought back, renamed there and
   back) and a port with no card. */
static void device_functions(void) {
  struct bios_fcb fcb = {0};
  char text[8] = {0};
  CHECK(bios_dev_tty_init() == 0 && bios_dev_tty_open(&fcb, "", FILE_WRITE) == 0);
  fcb.transfer_addr = "dev tty\n";
  fcb.transfer_len = 8;
  CHECK(bios_dev_tty_in_out(&fcb, BIOS_INOUT_WRITE) == 8 && bios_dev_tty_in_out(&fcb, BIOS_INOUT_READ) == 0);
  CHECK(bios_dev_tty_ioctl(&fcb, 1, 0) == -1 && fcb.error == 22);

  CHECK(bios_dev_cd_open(&fcb, "SYSTEM.CNF;1", FILE_READ) == 0 && fcb.size > 4 && fcb.lba > 16);
  CHECK(bios_dev_cd_read(&fcb, text, 4) == 4 && !bios_strncmp(text, "BOOT", 4) && fcb.pos == 4);
  fcb.pos = 2;
  CHECK(bios_dev_cd_read(&fcb, text, 2) == 2 && text[0] == 'O' && text[1] == 'T');
  CHECK(bios_dev_cd_close(&fcb) == 0 && bios_dev_cd_read(&fcb, text, 1) == -1 && fcb.error == 9);
  CHECK(bios_dev_cd_open(&fcb, "NOFILE.BIN;1", FILE_READ) == -1 && fcb.error == 2);
  struct bios_dirent d;
  CHECK(bios_dev_cd_firstfile(&fcb, "\\DATA\\TEX.BIN;1", &d) == &d && !bios_strcmp(d.name, "TEX.BIN;1"));
  CHECK(d.head == bios_cd_get_lbn("\\DATA\\TEX.BIN;1") && d.size > 0 && bios_dev_cd_nextfile(&fcb, &d) == 0);
  CHECK(bios_dev_cd_chdir(&fcb, "\\DATA") == 1 && bios_dev_cd_open(&fcb, "TEX.BIN;1", FILE_READ) == 0);
  CHECK(bios_dev_cd_close(&fcb) == 0 && bios_dev_cd_chdir(&fcb, "\\") == 1);

  struct bios_fcb card = {0};
  card.disk_id = 0x00;
  CHECK(bios_dev_card_firstfile(&card, "BEPLCT*", &d) == &d && !bios_strcmp(d.name, "BEPLCT-00001DATA"));
  CHECK(bios_dev_card_nextfile(&card, &d) == 0);
  CHECK(bios_dev_card_open(&card, "BEPLCT-00001DATA", FILE_READ) == 0 && card.size == 16384);
  uint8_t back[128];
  card.pos = 8064;
  CHECK(bios_dev_card_read(&card, back, 128) == 128 && !bios_memcmp(back, card_data, 128) && card.pos == 8192);
  CHECK(bios_dev_card_write(&card, back, 128) == -1);  /* opened to read */
  CHECK(bios_dev_card_erase(&card, "BEPLCT-00001DATA") == 0);  /* open */
  CHECK(bios_dev_card_close(&card) == 0);
  CHECK(bios_dev_card_erase(&card, "BEPLCT-00001DATA") == 1 && bios_dev_card_firstfile(&card, "*", &d) == 0);
  CHECK(bios_dev_card_undelete(&card, "BEPLCT-00001DATA") == 1);
  struct bios_fcb other = {0};
  CHECK(bios_dev_card_rename(&card, "BEPLCT-00001DATA", &other, "BEPLCT-00001TEMP") == 1);
  CHECK(bios_dev_card_rename(&card, "BEPLCT-00001TEMP", &other, "BEPLCT-00001DATA") == 1);
  other.disk_id = 0x10;
  CHECK(bios_dev_card_rename(&card, "BEPLCT-00001DATA", &other, "X") == 0);  /* another card */
  CHECK(bios_dev_card_format(&other) == 0);  /* port 2 is empty */
  other.disk_id = 0x20;
  CHECK(bios_dev_card_open(&other, "X", FILE_READ) == -1 && other.error == 19);
  bios_dev_card_clear_error(&other);
  CHECK(other.error == 0);
}

/* A character device of ours added to the device table: files of it go through its
   functions, until it is removed. */
static char s_echo[16];
static uint32_t s_echo_len, s_echo_calls;

static int echo_init(void) { return s_echo_calls |= 1, 0; }

static int echo_open(struct bios_fcb *fcb, const char *path, uint32_t mode) {
  (void)mode;
  s_echo_calls |= 2;
  fcb->size = 16;
  return bios_strcmp(path, "line") ? (fcb->error = 2, -1) : 0;
}

static int echo_in_out(struct bios_fcb *fcb, uint32_t cmd) {
  char *data = fcb->transfer_addr;
  uint32_t n = fcb->transfer_len;
  if (cmd == BIOS_INOUT_WRITE) {
    if (n > sizeof s_echo) n = sizeof s_echo;
    bios_memcpy(s_echo, data, n);
    s_echo_len = n;
  } else {
    if (n > s_echo_len) n = s_echo_len;
    bios_memcpy(data, s_echo, n);
  }
  return (int)n;
}

static int echo_close(struct bios_fcb *fcb) { return s_echo_calls |= 4, fcb->fd; }

static int echo_remove(void) { return s_echo_calls |= 8, 0; }

static void added_device(void) {
  static const struct bios_dcb echo = {"echo", BIOS_DEVICE_CHARACTER, 1, "echo of ours", echo_init, echo_open,
                                        echo_in_out, echo_close, 0, 0, 0, {0}, echo_remove, 0};
  static const struct bios_dcb clash = {"cdrom", BIOS_DEVICE_BLOCK, 2048, "", 0, 0, 0, 0, 0, 0, 0, {0}, 0, 0};
  CHECK(bios_add_device(&echo) == 1 && s_echo_calls == 1);
  CHECK(bios_add_device(&echo) == 0 && bios_add_device(&clash) == 0);  /* names taken */
  CHECK(bios_test_device("echo:") && bios_file_open("echo:word", FILE_READ) < 0 && bios_get_last_error() == 2);
  int fd = bios_file_open("ECHO:line", FILE_READ | FILE_WRITE);
  char text[8] = {0};
  CHECK(fd >= 2 && bios_file_write(fd, "ping", 4) == 4 && bios_file_read(fd, text, 8) == 4);
  CHECK(!bios_strcmp(text, "ping") && bios_file_get_device_flag(fd) == BIOS_DEVICE_CHARACTER);
  CHECK(bios_remove_device("echo") == 0);  /* a file of it is open */
  CHECK(bios_file_close(fd) == fd && s_echo_calls == 7);
  CHECK(bios_remove_device("echo") == 1 && s_echo_calls == 15 && bios_remove_device("echo") == 0);
  CHECK(!bios_test_device("echo:") && bios_file_open("echo:line", FILE_READ) < 0);
}

/* The drive's asynchronous calls (finished when they return), its last error answer and
   its interrupt hooks and chain entry. */
static uint8_t s_async_sector[2048] __attribute__((aligned(4)));

static uint8_t to_bcd(uint32_t v) { return (uint8_t)((v / 10) << 4 | v % 10); }

static void cd_async(void) {
  uint8_t status = 0, error = 0;
  CHECK(bios_cd_init_sub_func() == 1);
  CHECK(bios_cd_async_get_status(&status) == 1 && (status & 0x02));  /* the motor on */
  CHECK(bios_cd_async_set_mode(0x80) == 1);
  const uint32_t at = (uint32_t)bios_cd_get_lbn("\\SYSTEM.CNF;1") + 150;
  const uint8_t msf[3] = {to_bcd(at / 75 / 60), to_bcd(at / 75 % 60), to_bcd(at % 75)};
  CHECK(bios_cd_async_seek_l(msf) == 1);
  CHECK(bios_cd_async_read_sector(1, s_async_sector, 0x80) == 1 && !bios_strncmp((char *)s_async_sector, "BOOT", 4));
  CHECK(bios_cd_async_read_sector(1, s_async_sector, 0xA0) == 0);  /* whole raw sectors */
  const uint8_t bad[3] = {0x00, 0x60, 0x00};  /* no 60th second */
  CHECK(bios_cd_async_seek_l(bad) == 0);
  bios_cdrom_get_int5_err_code(&status, &error);
  CHECK((status & 0x01) && error == 0x10);
  bios_set_cdrom_irq_auto_abort(0, 1);
  CHECK(!bios_cdrom_io_irq_func1() && !bios_cdrom_dma_irq_func1() && !bios_cdrom_io_irq_func2() &&
        !bios_cdrom_dma_irq_func2());
  CHECK(bios_enqueue_cd_intr() == 1 && bios_enqueue_cd_intr() == 1);  /* queued once still */
  CHECK(bios_dequeue_cd_intr() == 1 && bios_dequeue_cd_intr() == 0);
}

static void phase(const char *name) { bios_printf("bios_calls: %s\n", name); }

__attribute__((section(".text.start"))) struct results *_start(void) {
  for (char *p = __bss_start; p < _end; p++) *p = 0;
  phase("kernel_variables");
  kernel_variables();
  phase("strings");
  strings();
  phase("sorting");
  sorting();
  phase("memory");
  memory();
  phase("jumps");
  jumps();
  phase("events_and_threads");
  events_and_threads();
  bios_enter_critical_section();
  r.vblank_event = bios_open_event(EVCLASS_VBLANK, EVSPEC_INTERRUPT, EVMODE_MARK, 0);
  bios_enable_event(r.vblank_event);
  bios_exit_critical_section();
  phase("root_counter");
  root_counter();
  phase("exception_exit");
  exception_exit();
  phase("faults");
  faults();
  phase("register_code");
  register_code();
  phase("files");
  files();
  phase("cards");
  cards();
  phase("tty_input");
  tty_input();
  phase("device_functions");
  device_functions();
  phase("added_device");
  added_device();
  phase("cd_async");
  cd_async();
  phase("system_calls");
  system_calls();
  phase("pads");
  pads();
  bios_printf("bios_calls: %d checks, %d failed\n", r.checks, r.failed);
  return &r;
}
