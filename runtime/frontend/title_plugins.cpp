// The sample game's title plugins (see title_plugins.h). Each keeps one small state
// record for its session; the session reset of the mod runtime starts it afresh.
#include "runtime/frontend/title_plugins.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/disc/resident_pack.h"
#include "runtime/frontend/mod_plugin_api.h"
#include "runtime/mods/mod_media.h"
#include "runtime/mods/mod_package_manager.h"

namespace {

constexpr const char *kScenery = "pellacort.scenery", *kPointer = "pellacort.pointer", *kChime = "pellacort.chime",
                     *kNotice = "pellacort.notice";

// Whether the option of the feature being called for holds exactly `value`.
bool current_option_is(const char *option, const char *value) {
  char text[16];
  return psx_mod_current_option_value(option, text, sizeof text) && std::strcmp(text, value) == 0;
}

// ---- scenery: the lamp row's draw distance and colour ----

// game.toml's [[mod_immediate.sites]] group of the lamps' colour: its values are the
// colours after the game's own amber, in this order.
constexpr uint32_t kLampColourGroup = 0;
const char *const kLampColours[] = {"amber", "blue", "red"};
// The draw distance the game's data holds before anything changes it: all 16 posts.
constexpr uint32_t kGameReach = 4096;

// Only the draw distance can change while the game runs (the clamp is read at every
// post count); the colour and the reach wait for the next start.
int scenery_option_changed(const char *option, const char *value) {
  if (std::strcmp(option, "draw_distance") != 0) return 0;
  psx_mod_set_draw_distance_clamp(std::strcmp(value, "near") == 0);
  psx_mod_counter_add("scenery.draw_distance_changes", 1);
  return 1;
}

void scenery_activate() {
  psx_mod_register_option_changed_plugin(kScenery, scenery_option_changed);
  psx_mod_set_draw_distance_clamp(current_option_is("draw_distance", "near"));
  uint32_t selector = 0;
  for (uint32_t i = 1; i < std::size(kLampColours); i++)
    if (current_option_is("lamp_colour", kLampColours[i])) selector = i;
  // Instruction sites are an offline enhancement: an online session keeps the game's own.
  if (selector && !psx_mod_netplay_is_active()) psx_mod_set_immediate_selector(kLampColourGroup, selector);
}

// The package's writes: the reach option into the game's draw distance word, guarded by
// the game's own value; nothing while the feature is off or the reach is the game's.
bool title_resolve(const PSXVarnV4::ModPackage &package, const PSXVarnV4::ModSelection &selection,
                   const PSXVarnV4::ModBuiltinResolverContext &, std::vector<PSXVarnV4::ModResolution::Write> &writes,
                   std::vector<std::string> &errors) {
  const PSXVarnV4::ModFeature *feature = PSXVarnV4::find_feature(package, "scenery");
  if (!feature || !PSXVarnV4::feature_effectively_enabled(*feature, selection)) return true;
  const std::string reach = PSXVarnV4::effective_option_value(package, selection, "scenery", "reach");
  char *end = nullptr;
  const unsigned long value = std::strtoul(reach.c_str(), &end, 10);
  if (reach.empty() || *end || value > 0xFFFFFFFFul) {
    errors.push_back(package.id + "/scenery: reach is not a number: " + reach);
    return false;
  }
  if (value == kGameReach) return true;
  auto le32 = [](uint32_t v) { return std::vector<uint8_t>{(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}; };
  PSXVarnV4::ModResolution::Write w;
  w.target = PSXVarnV4::ModPatchTarget::main_exe;
  w.address = kTitleLampsDrawDistance;
  w.expected = le32(kGameReach);
  w.replace = le32((uint32_t)value);
  w.package_id = package.id;
  w.feature_id = "scenery";
  writes.push_back(std::move(w));
  return true;
}

// ---- pointer: the mouse as the right stick ----

// Where the mouse has taken the stick: one stick step per pixel of motion, kept while
// the mouse is given back, so the pointer stays where it was left.
struct Pointer {
  double x = 128, y = 128;
} s_pointer;

int pointer_allowed(uint32_t) { return 1; }

void pointer_event(const RODAdoMouseEvent *e) {
  if (e->kind == 1) psx_mod_counter_add("pointer.captures", 1);
  if (e->kind != 2) return;
  s_pointer.x = std::clamp(s_pointer.x + e->dx, 0.0, 255.0);
  s_pointer.y = std::clamp(s_pointer.y + e->dy, 0.0, 255.0);
  psx_mod_counter_add("pointer.motions", 1);
}

void pointer_sample(uint64_t, RODAdoMouseSample *sample) {
  sample->active = 1;
  sample->x = (uint32_t)std::lround(s_pointer.x);
  sample->y = (uint32_t)std::lround(s_pointer.y);
}

const RODAdoMousePolicy kPointerPolicy = {sizeof(RODAdoMousePolicy), 0, pointer_allowed, pointer_event,
                                          pointer_sample};

// One click takes the mouse until Escape gives it back.
void pointer_activate() {
  s_pointer = Pointer{};
  if (psx_mod_set_local_mouse_policy(&kPointerPolicy)) psx_mod_set_local_mouse_persistent_capture(1);
}

// ---- chime: a bell on a private voice ----

// Two ADPCM blocks (filter 0, shift 1) holding one period of a sine over 56 samples, the
// second looping back to the first: at pitch 0x1000 the voice sounds 44,100 / 56 Hz.
constexpr uint32_t kBellBank = 1, kBellVoice = 0, kBellPeriod = 56;
// A second after the game starts (its own chime has ended), for half a second.
constexpr uint32_t kBellStart = 60, kBellFrames = 30;

std::array<uint8_t, 32> bell_blocks() {
  std::array<uint8_t, 32> b{};
  for (uint32_t n = 0; n < kBellPeriod; n++) {
    const double v = 12000.0 * std::sin(2 * M_PI * n / kBellPeriod);
    const int nibble = std::clamp((int)std::lround(v / 2048.0), -8, 7);  // shift 1: a step of 2,048
    uint8_t &at = b[(n / 28) * 16 + 2 + (n % 28) / 2];
    at |= (uint8_t)((nibble & 15) << (n % 2 ? 4 : 0));
  }
  b[0] = b[16] = 0x01;  // filter 0, shift 1
  b[1] = 0x04;          // loop start
  b[17] = 0x03;         // end, repeat from the loop start
  return b;
}

struct Bell {
  bool banked = false;
  uint32_t frames = 0;  // VBlanks since the game started
} s_bell;

void chime_activate() {
  s_bell = Bell{};
  const std::array<uint8_t, 32> blocks = bell_blocks();
  s_bell.banked = psx_mod_spu_sample_bank(kBellBank, blocks.data(), (uint32_t)blocks.size()) != 0;
  if (!s_bell.banked) std::printf("psxvarn: chime refused its sample bank\n");
}

void chime_vblank() {
  if (!s_bell.banked || !psx_mod_game_started()) return;
  const uint32_t frame = s_bell.frames++;
  if (frame == kBellStart) {
    // Volume left, right, pitch, start, ADSR (fastest attack, held; quick release),
    // current level, repeat: the left speaker alone.
    const uint16_t registers[8] = {0x3000, 0x0000, 0x1000, 0x0000, 0x000F, 0x1FCA, 0x0000, 0x0000};
    if (psx_mod_spu_private_voice_play(kBellVoice, kBellBank, registers, 0)) psx_mod_counter_add("chime.bells", 1);
  } else if (frame == kBellStart + kBellFrames) {
    psx_mod_spu_private_voice_stop(1u << kBellVoice);
  }
}

// ---- notice: the board's file from a resident pack, written as the CD-ROM would ----

constexpr uint32_t kBoardRecordKind = 1, kBoardBytes = 64;

// The board record derived from the file: the magic word, then its first line.
int notice_derive(PSXResidentSink *sink, uint32_t file, const uint8_t *data, uint32_t size, int, void *) {
  uint8_t record[kBoardBytes] = {};
  std::memcpy(record, &kTitleBoardMagic, 4);
  for (uint32_t i = 0; i < size && i + 5 < kBoardBytes && data[i] >= 0x20 && data[i] < 0x7F; i++) record[4 + i] = data[i];
  return psx_resident_emit(sink, file, kBoardRecordKind, nullptr, record, kBoardBytes);
}

struct Notice {
  bool prepared = false, written = false;
  const PSXResidentPack *pack = nullptr;
} s_notice;

void notice_reset() { s_notice = Notice{}; }

// Once the disc is mounted (the first VBlank) the pack is prepared, from the cache when
// it holds it; once the game has started its record goes onto the board.
void notice_vblank() {
  if (!s_notice.prepared) {
    s_notice.prepared = true;
    static const PSXResidentFileSpec files[] = {{"DATA/SIGN.TXT", 0, nullptr}};
    PSXResidentSpec spec{};
    spec.struct_size = sizeof spec;
    spec.title = "Pellacort";
    spec.format = "pellacort-notice";
    spec.files = files;
    spec.file_count = 1;
    spec.derive = notice_derive;
    s_notice.pack = psx_resident_prepare(&spec);
    if (!s_notice.pack) std::printf("psxvarn: notice board: no resident pack\n");
  }
  if (!s_notice.pack || s_notice.written || !psx_mod_game_started()) return;
  for (uint32_t i = 0; i < psx_resident_derived_count(s_notice.pack); i++) {
    uint32_t kind = 0, size = 0;
    const uint8_t *record = psx_resident_derived(s_notice.pack, i, nullptr, &kind, nullptr, &size);
    if (kind != kBoardRecordKind) continue;
    const int32_t sector = (int32_t)psx_resident_file_lba(s_notice.pack, 0);
    s_notice.written = psx_mod_dma_write_ram(kTitleBoardAddress, record, size, sector) != 0;
    if (s_notice.written) psx_mod_counter_add("notice.board_writes", 1);
    return;
  }
}

// ---- the online-play profile ----

// Peers run the scenery plugin with the scenery options they agreed on; rollback and
// save states work as offline, every aspect is offered.
const RODAdoNetplayProfile kProfile = {kScenery, "pellacort-title-1", 1, 1, 0, 7, nullptr, nullptr, 0,
                                       "pellacort-title", "scenery", nullptr, nullptr};

}  // namespace

void title_plugins_register() {
  psx_mod_register_activation_plugin(kScenery, scenery_activate);
  PSXVarnV4::mod_register_builtin_resolver("pellacort-title", title_resolve);
  psx_mod_register_activation_plugin(kPointer, pointer_activate);
  psx_mod_register_activation_plugin(kChime, chime_activate);
  psx_mod_register_vblank_plugin(kChime, chime_vblank);
  psx_mod_register_session_reset_plugin(kNotice, notice_reset);
  psx_mod_register_vblank_plugin(kNotice, notice_vblank);
  psx_mod_register_netplay_profile(&kProfile);
}
