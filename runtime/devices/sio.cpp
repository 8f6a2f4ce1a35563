// Serial port (not modelled yet: answers as an idle port with nothing attached).
#include "runtime/devices/sio.h"

uint32_t sio_read(uint32_t address) {
  (void)address;
  return 0;
}
void sio_write(uint32_t address, uint32_t value) {
  (void)address;
  (void)value;
}
uint32_t sio_tick(uint32_t cycles) {
  (void)cycles;
  return 0;
}
void sio_advance(uint32_t cycles) { (void)cycles; }
uint32_t sio_cycles_to_irq(uint32_t imask) {
  (void)imask;
  return 0xFFFFFFFF;
}
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
  (void)old_mask;
  (void)new_mask;
}
int sio_card_protocol_active() { return 0; }
uint32_t sio_get_seq() { return 0; }
