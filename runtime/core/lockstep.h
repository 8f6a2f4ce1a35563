// Lockstep shadow comparison: the state and hooks the memory bus consults.
#pragma once
#include <cstdint>

extern int g_ls_mode;             // 0 off, 1 recording, 2 replaying
extern int g_ls_suppress_record;  // while positive the bus records nothing

// Recording: reports an access and returns `value`; replay: answers a read from the trace.
uint32_t ls_read_hook(uint32_t address, uint32_t size, uint32_t value);
void ls_write_hook(uint32_t address, uint32_t size, uint32_t value);
// A recorded run did something replay cannot reproduce.
void ls_shadow_record_unreplayable();
// A guest exception is being delivered.
void ls_note_exception_entry();
// The record suppression the interrupt check holds while it evaluates: raised once per
// evaluation, lowered when it is done (never below zero), cleared by a reset.
void ls_suppress_raise();
void ls_suppress_lower();
void ls_suppress_reset();
