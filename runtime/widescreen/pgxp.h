// Precise geometry's session settings: what start-up decided about geometry correction,
// perspective texturing and the precise CPU mode, kept for the precise-geometry layer,
// which reads them when a session arms it. The layer itself is not part of this build, so
// the record is all there is: nothing draws differently yet.
#pragma once

struct PGXPSessionConfig {
  bool geometry_correction = false;
  bool perspective_texturing = false;
  bool cpu_mode = false;
  float tolerance = 0.5f;
  bool tolerance_set = false;
  bool position_fallback = true, position_fallback_set = false;
  bool preserve_projection = false;
  bool mod_only = false;  // only a mod may turn precise geometry on
};

// Keeps the session's settings (replacing the last session's).
void psx_pgxp_session_arm(const PGXPSessionConfig &config);
// The settings the running session was armed with.
const PGXPSessionConfig &psx_pgxp_session_config();
