// Precise geometry in its neutral form: inactive, so every hand-off is ignored.
#include "runtime/widescreen/pgxp.h"

void pgxp_gte_reg_written(uint32_t, uint32_t) {}

void pgxp_store_gte_reg(uint32_t, uint32_t) {}

void pgxp_gte_op_end(uint32_t) {}

void pgxp_gte_mvmva(const GteMvmvaRecord *) {}

void pgxp_invalidate_word(uint32_t) {}
void pgxp_invalidate_all() {}
