// Precise geometry's session settings (see pgxp.h).
#include "runtime/widescreen/pgxp.h"

static PGXPSessionConfig s_config;

void psx_pgxp_session_arm(const PGXPSessionConfig &config) { s_config = config; }

const PGXPSessionConfig &psx_pgxp_session_config() { return s_config; }
