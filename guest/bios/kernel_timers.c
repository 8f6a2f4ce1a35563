/* The root counters as the kernel offers them: a counter set to count to a target and
   restart (its interrupt at the target on request), read, restarted, and its interrupt
   line unmasked or masked; counter 3 is the vertical blank. The events of the counters'
   interrupts are delivered by the exception handler. */
#include "kernel.h"
#include "psx_hw.h"

#define TIMER_COUNT(t) PSX_REG32(0x1F801100 + 16 * (t))
#define TIMER_MODE(t) PSX_REG32(0x1F801104 + 16 * (t))
#define TIMER_TARGET(t) PSX_REG32(0x1F801108 + 16 * (t))
#define MODE_RESET_AT_TARGET 0x0008u
#define MODE_IRQ_AT_TARGET 0x0010u
#define MODE_IRQ_REPEAT 0x0040u
#define MODE_SYNC 0x0001u
#define MODE_CLOCK_SOURCE 0x0100u
/* init_timer's flags */
#define FLAG_SYNC 0x0010u
#define FLAG_SYSTEM_CLOCK 0x0001u
#define FLAG_IRQ 0x1000u

static uint32_t irq_line(uint32_t timer) { return timer == 3 ? IRQ_VBLANK : IRQ_TIMER0 << timer; }

int k_init_timer(uint32_t timer, uint32_t target, uint32_t flags) {
  if (timer > 2) return 0;
  uint32_t mode = MODE_RESET_AT_TARGET | MODE_IRQ_REPEAT | (flags & FLAG_SYNC ? MODE_SYNC : 0);
  if (!(flags & FLAG_SYSTEM_CLOCK)) mode |= MODE_CLOCK_SOURCE;
  if (flags & FLAG_IRQ) mode |= MODE_IRQ_AT_TARGET;
  TIMER_MODE(timer) = 0;
  TIMER_TARGET(timer) = target;
  TIMER_MODE(timer) = mode;
  return 1;
}

uint32_t k_get_timer(uint32_t timer) { return timer > 2 ? 0 : TIMER_COUNT(timer) & 0xFFFF; }

int k_enable_timer_irq(uint32_t timer) {
  if (timer > 3) return 0;
  I_MASK |= irq_line(timer);
  return 1;
}

int k_disable_timer_irq(uint32_t timer) {
  if (timer > 3) return 0;
  I_MASK &= ~irq_line(timer);
  return 1;
}

int k_restart_timer(uint32_t timer) {
  if (timer > 2) return 0;
  TIMER_COUNT(timer) = 0;
  return 1;
}

/* Whether the kernel acknowledges the counter's interrupt itself; the setting before. */
int k_change_clear_rcnt(uint32_t timer, int clear) {
  return timer > 3 ? 0 : k_set_irq_auto_ack(timer == 3 ? 0 : 4 + timer, clear);
}
