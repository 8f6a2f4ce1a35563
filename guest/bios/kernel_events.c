/* Events: control blocks opened by class and spec, enabled and disabled, delivered by
   interrupt service or by DeliverEvent (marked, or their handler called), and awaited or
   tested by programs. An event handle is 0xF1000000 | index. */
#include "kernel.h"

static volatile struct evcb *event_block(uint32_t event) {
  uint32_t i = event & 0xFFFF;
  return (event & 0xFFFF0000u) == EVENT_HANDLE(0) && i < KERNEL_EVENTS ? &kernel_evcbs[i] : 0;
}

void k_deliver_event(uint32_t ev_class, uint32_t spec) {
  for (int i = 0; i < KERNEL_EVENTS; i++) {
    volatile struct evcb *e = &kernel_evcbs[i];
    if (e->status != EVSTATUS_ENABLED || e->ev_class != ev_class || e->spec != spec) continue;
    if (e->mode == EVMODE_MARK)
      e->status = EVSTATUS_DELIVERED;
    else if (e->mode == EVMODE_CALL && e->handler)
      kernel_call_event_handler(e->handler);
  }
}

uint32_t k_open_event(uint32_t ev_class, uint32_t spec, uint32_t mode, void (*handler)(void)) {
  for (uint32_t i = 0; i < kernel_event_count; i++) {
    volatile struct evcb *e = &kernel_evcbs[i];
    if (e->status != EVSTATUS_FREE) continue;
    e->ev_class = ev_class;
    e->spec = spec;
    e->mode = mode;
    e->handler = handler;
    e->status = EVSTATUS_DISABLED;
    return EVENT_HANDLE(i);
  }
  return BIOS_FAILED;
}

int k_close_event(uint32_t event) {
  volatile struct evcb *e = event_block(event);
  if (!e) return 0;
  e->status = EVSTATUS_FREE;
  return 1;
}

/* Waits with interrupts as the caller has them: an event that can never arrive (not
   enabled) answers 0 at once instead of waiting forever. */
int k_wait_event(uint32_t event) {
  volatile struct evcb *e = event_block(event);
  if (!e || (e->status != EVSTATUS_ENABLED && e->status != EVSTATUS_DELIVERED)) return 0;
  while (e->status != EVSTATUS_DELIVERED) {
  }
  e->status = EVSTATUS_ENABLED;
  return 1;
}

int k_test_event(uint32_t event) {
  volatile struct evcb *e = event_block(event);
  if (!e || e->status != EVSTATUS_DELIVERED) return 0;
  e->status = EVSTATUS_ENABLED;
  return 1;
}

static int set_status(uint32_t event, uint32_t status) {
  volatile struct evcb *e = event_block(event);
  if (!e) return 0;
  if (e->status != EVSTATUS_FREE) e->status = status;
  return 1;
}

int k_enable_event(uint32_t event) { return set_status(event, EVSTATUS_ENABLED); }

int k_disable_event(uint32_t event) { return set_status(event, EVSTATUS_DISABLED); }

/* UnDeliverEvent: marked events of the class and spec wait again. */
void k_undeliver_event(uint32_t ev_class, uint32_t spec) {
  for (int i = 0; i < KERNEL_EVENTS; i++) {
    volatile struct evcb *e = &kernel_evcbs[i];
    if (e->status == EVSTATUS_DELIVERED && e->ev_class == ev_class && e->spec == spec && e->mode == EVMODE_MARK)
      e->status = EVSTATUS_ENABLED;
  }
}

int k_get_free_evcb_slot(void) {
  for (uint32_t i = 0; i < kernel_event_count; i++)
    if (kernel_evcbs[i].status == EVSTATUS_FREE) return (int)i;
  return -1;
}
