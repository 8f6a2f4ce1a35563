// Serial port: registers, pacing, the pad and memory-card protocols.
#pragma once
#include <cstdint>

uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);
uint32_t sio_tick(uint32_t cycles);
void sio_advance(uint32_t cycles);
uint32_t sio_cycles_to_irq(uint32_t imask);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
int sio_card_protocol_active();
uint32_t sio_get_seq();
