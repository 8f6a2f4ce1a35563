// Precise geometry (PGXP): sub-pixel shadows of guest values, fed by the CPU and the GTE.
// Neutral until precise geometry is built: it is never active and keeps nothing. What the
// GPU model asks of it goes through the GPU's precise-geometry hooks (gpu_hooks.h).
#pragma once
#include <cstdint>

struct GteMvmvaRecord;

// A guest write to GTE data register 12-15: the register's precise shadow is emptied.
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
// SWC2 of GTE data register 12-15: the guest word's shadow takes the register's shadow.
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);
// End of a GTE command (its number); clears shadows the command overwrote.
void pgxp_gte_op_end(uint32_t command);
// MVMVA operands and results for precise tracking.
void pgxp_gte_mvmva(const GteMvmvaRecord *record);
// A guest store to the RAM word at physical `address`: its precise shadow is dropped.
void pgxp_invalidate_word(uint32_t address);
// Advances precise geometry's generation, dropping every precise value.
void pgxp_invalidate_all();
