// The title plugin's online-play profile: the registered record, the session's active
// flag, chosen aspect and agreed options identity, and the identity digests peers compare.
#include "runtime/mods/mod_netplay_profile.h"

#include <cstring>
#include <string>

#include "runtime/support/sha256.h"

namespace {

// Keeps the one registered profile and the session state in four statics that the C functions
// below share. Registration has to come first: without a profile the active flag stays 0, an
// aspect or a non-empty options identity is refused, and the capability checks answer
// permissively. The chosen aspect feeds both the session id and the content identity, the options
// identity only the latter. Both must therefore be settled before those values are computed, since
// a later change gives different ones.
const RODAdoNetplayProfile *s_profile = nullptr;
uint32_t s_aspect = 0;
// Nonzero only while s_profile is set, because psx_mod_netplay_set_active is the sole writer and a
// profile is not unregistered. Readers rely on this and dereference s_profile after testing
// s_active alone.
int s_active = 0;
char s_options_identity[65] = {};

bool given(const char *text) { return text != nullptr; }
bool filled(const char *text) { return text && *text; }

// Null means an optional text is absent, while a present but empty one is refused, so later code
// can test the pointer alone.
bool valid_profile(const RODAdoNetplayProfile &p) {
  if (!filled(p.simulation_plugin) || !filled(p.version) || std::strlen(p.version) >= 64) return false;
  if (p.allowed_aspects > 7) return false;
  if (given(p.renderer_plugin) && !*p.renderer_plugin) return false;
  if (given(p.settings_package) != given(p.settings_feature)) return false;
  if (given(p.settings_package) && (!*p.settings_package || !*p.settings_feature)) return false;
  if (given(p.renderer_option) != given(p.renderer_value)) return false;
  // A renderer option needs both a renderer plugin and a settings package; the content identity
  // hashes the option and its value only in its settings branch.
  if (given(p.renderer_option) &&
      (!*p.renderer_option || !p.renderer_plugin || !p.settings_package || !*p.renderer_value))
    return false;
  return true;
}

// "" or exactly 64 hexadecimal digits, folded to lower case into out.
bool fold_hex(const char *text, std::string &out, bool allow_empty) {
  // out is overwritten even when the text is refused, so callers pass a local string and use it
  // only on success.
  out = text ? text : "";
  if (out.empty()) return allow_empty;
  if (out.size() != 64) return false;
  for (char &c : out) {
    if (c >= 'A' && c <= 'F') c = (char)(c - 'A' + 'a');
    else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The terminating zero is hashed too, which keeps neighbouring texts apart: "ab","c" and "a","bc"
// feed different bytes. Null counts as "", a single zero byte.
void hash_text(PsxSha256Ctx &ctx, const char *text) {
  const char *t = text ? text : "";
  psx_sha256_update(&ctx, t, std::strlen(t) + 1);
}

}  // namespace

extern "C" {

int psx_mod_register_netplay_profile(const RODAdoNetplayProfile *profile) {
  if (!profile || !valid_profile(*profile)) return 0;
  // Compares addresses, not contents: an equal copy at another address is refused. A repeated
  // registration also leaves the chosen aspect as it is.
  if (s_profile) return s_profile == profile;
  s_profile = profile;
  const uint32_t a = profile->allowed_aspects;
  // Starts at the lowest allowed aspect: mask 6 gives 1, mask 4 gives 2, and mask 0 gives 0.
  s_aspect = a == 0 || (a & 1) ? 0 : (a & 2) ? 1 : 2;
  return 1;
}

const RODAdoNetplayProfile *psx_mod_netplay_profile() { return s_profile; }

const char *psx_mod_netplay_version(const char *fallback) { return s_profile ? s_profile->version : fallback; }

int psx_mod_netplay_rollback_supported() { return !s_profile || s_profile->rollback_supported != 0; }

// Restricts only during an active session, whereas the rollback answer follows the profile as soon
// as it is registered.
int psx_mod_netplay_savestates_supported() { return !(s_active && s_profile->savestates_supported == 0); }

void psx_mod_netplay_set_active(int active) { s_active = s_profile && active ? 1 : 0; }

int psx_mod_netplay_is_active() { return s_active; }

uint32_t psx_mod_netplay_session_id(uint32_t base) {
  if (!s_profile) return base;
  uint32_t h = 0x811C9DC5u;
  for (const char *p = s_profile->version; *p; p++) h = (h ^ (uint8_t)*p) * 0x01000193u;
  // The aspect is mixed in as one 32-bit step, and only when aspects are offered, so with mask 0
  // the id depends on the base and version alone.
  if (s_profile->allowed_aspects) h = (h ^ s_aspect) * 0x01000193u;
  return base ^ h;
}

int psx_mod_netplay_set_options_identity(const char *text) {
  if (!text) return 0;
  // Clearing works without a profile; null is refused rather than taken as a clear.
  if (!*text) {
    s_options_identity[0] = 0;
    return 1;
  }
  std::string folded;
  if (!fold_hex(text, folded, false) || !s_profile || !s_profile->settings_package) return 0;
  // fold_hex has ensured 64 digits, so 65 bytes take in the terminator and fill the buffer
  // exactly.
  std::memcpy(s_options_identity, folded.c_str(), 65);
  return 1;
}

int psx_mod_netplay_content_identity(const char *content_hex, char *out) {
  std::string folded;
  if (!out || !fold_hex(content_hex, folded, true)) return 0;
  // Without a profile the folded input is itself the identity, and "" stays "".
  if (!s_profile) {
    std::memcpy(out, folded.c_str(), folded.size() + 1);
    return 1;
  }
  const RODAdoNetplayProfile &p = *s_profile;
  // The order and the terminators of what is hashed are the format: peers agree only if they feed
  // the same bytes, so a moved or added field changes every profile's identity.
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  hash_text(ctx, "psx-trusted-netplay-profile-v1");
  hash_text(ctx, folded.c_str());
  hash_text(ctx, p.simulation_plugin);
  hash_text(ctx, p.version);
  // The mask is at most 7 and the aspect at most 2, so neither loses bits as a byte. The other
  // fields are reduced to 0 or 1, so that 1 and 2 hash alike.
  const uint8_t flags[6] = {(uint8_t)p.allowed_aspects,
                            (uint8_t)(p.allowed_aspects ? s_aspect : 0),
                            (uint8_t)(p.rollback_supported != 0),
                            (uint8_t)(p.savestates_supported != 0),
                            (uint8_t)(p.identity_flag != 0),
                            (uint8_t)(p.requires_texture_banks != 0)};
  psx_sha256_update(&ctx, flags, sizeof flags);
  // At aspect 0 the renderer plugin counts as "" here; with a settings package it is hashed below
  // whatever the aspect.
  hash_text(ctx, s_aspect && p.renderer_plugin ? p.renderer_plugin : "");
  if (p.settings_package) {
    hash_text(ctx, p.settings_package);
    hash_text(ctx, p.settings_feature);
    hash_text(ctx, s_options_identity);
    hash_text(ctx, p.renderer_plugin);
    hash_text(ctx, p.renderer_option);
    hash_text(ctx, p.renderer_value);
  }
  uint8_t digest[32];
  psx_sha256_final(&ctx, digest);
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; i++) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  out[64] = 0;
  return 1;
}

int psx_mod_netplay_set_aspect(uint32_t index) {
  // The range test comes before the shift. Mask 5 accepts 0 and 2 but refuses 1; mask 0 refuses
  // every index.
  if (index >= 3 || !s_profile || !(s_profile->allowed_aspects & (1u << index))) return 0;
  s_aspect = index;
  return 1;
}

uint32_t psx_mod_netplay_aspect() { return s_aspect; }

int psx_mod_netplay_has_state_digest() { return s_active && s_profile->state_digest ? 1 : 0; }

// A digest may itself be 0, so callers need psx_mod_netplay_has_state_digest to tell it from
// "none".
uint32_t psx_mod_netplay_state_digest() { return psx_mod_netplay_has_state_digest() ? s_profile->state_digest() : 0; }

int psx_mod_netplay_requires_texture_banks() { return s_profile && s_profile->requires_texture_banks ? 1 : 0; }

int psx_mod_netplay_renderer_allowed(int renderer) {
  return !s_profile || renderer == 1 || !s_profile->requires_texture_banks;
}

}  // extern "C"
