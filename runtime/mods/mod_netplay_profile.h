// The online-play profile a title plugin may register: the record, its registration and
// the accessors the entry, save states, the online-play digests, the renderer and the
// online-play commits consult. No plugin of this program registers one, so every
// accessor normally takes its no-profile branch. Process-wide statics without a lock:
// registered at start-up, set by the thread that commits mods before the game runs.
#pragma once
#include <cstdint>

extern "C" {

// Owned by the registering plugin (only its address is kept: it must live as long as
// the process). Texts are zero-terminated; null where optional.
struct RODAdoNetplayProfile {
  const char *simulation_plugin;  // required, non-empty
  const char *version;            // required, 1 to 63 bytes
  int32_t rollback_supported;
  int32_t savestates_supported;
  int32_t identity_flag;     // enters the content identity only
  uint32_t allowed_aspects;  // bit 0 4:3, bit 1 16:9, bit 2 21:9
  const char *renderer_plugin;
  uint32_t (*state_digest)();
  int32_t requires_texture_banks;
  const char *settings_package;  // together with settings_feature
  const char *settings_feature;
  const char *renderer_option;  // together with renderer_value
  const char *renderer_value;
};

// 1 when registered (or the same profile again); 0 for a rule broken or another profile
// already registered (the first wins for the process).
int psx_mod_register_netplay_profile(const RODAdoNetplayProfile *profile);
const RODAdoNetplayProfile *psx_mod_netplay_profile();
const char *psx_mod_netplay_version(const char *fallback);
int psx_mod_netplay_rollback_supported();
int psx_mod_netplay_savestates_supported();
void psx_mod_netplay_set_active(int active);
int psx_mod_netplay_is_active();
// The base XOR the FNV-1a of the version (mixed with the aspect when aspects are offered).
uint32_t psx_mod_netplay_session_id(uint32_t base);
// "" clears; 64 hexadecimal digits (stored lower case) need a profile with a settings package.
int psx_mod_netplay_set_options_identity(const char *text);
// The content identity of `content_hex` ("" or 64 hex digits) into out (65 bytes).
int psx_mod_netplay_content_identity(const char *content_hex, char *out);
int psx_mod_netplay_set_aspect(uint32_t index);
uint32_t psx_mod_netplay_aspect();
int psx_mod_netplay_has_state_digest();
uint32_t psx_mod_netplay_state_digest();
int psx_mod_netplay_requires_texture_banks();
// 0 only for a renderer other than OpenGL (1) under a profile that needs texture banks.
int psx_mod_netplay_renderer_allowed(int renderer);

}  // extern "C"
