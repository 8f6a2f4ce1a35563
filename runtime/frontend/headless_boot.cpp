// Headless boot: the program entry's start-up order replayed for the subsystems that
// exist, the guest run for a number of presented frames, and the displayed picture.
#include "runtime/frontend/headless_boot.h"

#include <cstdlib>
#include <cstring>
#include <fmt/format.h>

#include "runtime/config/game_options_values.h"
#include "runtime/core/bios_hle.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/code_tracking.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timing.h"
#include "runtime/debug/debug_install.h"
#include "runtime/debug/debug_server.h"
#include "runtime/devices/device_set.h"
#include "runtime/support/log.h"
#include "runtime/support/crc32.h"
#include "runtime/support/host_profile.h"
#include "runtime/support/png.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/mods/spu_banks.h"
#include "runtime/native/overlay_capture.h"
#include "runtime/platform/files.h"
#include "runtime/widescreen/widescreen_prepass.h"
#include "runtime/support/switches.h"

static const uint32_t kRomBytes = 0x80000;
static const uint32_t kExeHeaderBytes = 0x800;

static uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// The linked backend translated from this image (same size and CRC-32).
static PsxBiosBackend *backend_for_image(const std::vector<uint8_t> &rom) {
  uint32_t crc = crc32_compute(rom.data(), rom.size());
  for (uint32_t i = 0; i < psx_bios_registry_seeded_count(); i++) {
    const PsxBiosImage *img = psx_bios_registry[i]->image;
    if (img->size == rom.size() && img->crc32 == crc) return psx_bios_registry[i];
  }
  return nullptr;
}

// The text of the PS-X EXE in the ROM's program slot, as the reference for the program's
// translated code.
static void register_rom_program_text(const std::vector<uint8_t> &rom) {
  const uint8_t *exe = rom.data() + FRONTEND_ROM_PROGRAM_SLOT;
  uint32_t room = kRomBytes - FRONTEND_ROM_PROGRAM_SLOT - kExeHeaderBytes;
  if (std::memcmp(exe, "PS-X EXE", 8) != 0) return;
  uint32_t address = le32(exe + 0x18), size = le32(exe + 0x1C);
  if (size == 0 || size > room) return;
  uint8_t *text = new uint8_t[size];
  std::memcpy(text, exe + kExeHeaderBytes, size);
  dirty_ram_register_text_image(address, text, size);  // takes the buffer
}

// BIOS emulation as the switches ask for it, and the lines that report the choice.
static void configure_bios_emulation() {
  const char *image = psx_bios_image.image_id ? psx_bios_image.image_id : "?";
  BiosHlePlanInput input = {psx_switch_on(PSX_SW_BIOS_HLE), psx_switch_on(PSX_SW_BIOS_HLE_KEEP_INTRO), 0,
                            psx_bios_image.deliver_event_ret != 0, psx_bios_image.shell_entry_phys != 0, 1};
  BiosHlePlan plan;
  psx_bios_hle_plan(&plan, &input);
  if (plan.call_unavailable)
    psx_log("bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel calls stay LLE\n", image);
  if (plan.boot_skip_unavailable)
    psx_log("BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro\n", image);
  psx_bios_hle_configure(plan.call_on, plan.boot_skip_on);
  psx_log("bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
          plan.boot_skip_on ? "HLE (shell skipped)" : "LLE (real intro)", image);
}

int frontend_boot_setup(CPUState *cpu, const std::string &bios_path, std::string *err) {
  std::vector<uint8_t> rom;
  if (!plat_read_file(bios_path, &rom, err, kRomBytes + 1)) return 0;
  if (rom.size() != kRomBytes) {
    *err = fmt::format("BIOS image {} is {} bytes, not {}", bios_path, rom.size(), kRomBytes);
    return 0;
  }
  PsxBiosBackend *backend = backend_for_image(rom);
  if (!backend) {
    *err = fmt::format("BIOS image {} (CRC-32 {:08X}) matches no translated BIOS in this program", bios_path,
                       crc32_compute(rom.data(), rom.size()));
    return 0;
  }
  // A context from an earlier boot may be gone: nothing may reach it while the machine
  // is set up again.
  memory_set_sr_ptr(nullptr);
  psx_irq_set_cause_ptr(nullptr);
  debug_server_set_cpu(nullptr);
  debug_install();
  psx_ram_reset_size_request();
  gpu_vblank_clear_deferred_present();
  memory_init(bios_path.c_str());
  game_options_set_ram_reader(psx_read_byte);
  gr_set_backend(GR_BACKEND_SOFTWARE);
  psx_bios_activate(backend);
  psx_devices_install();
  overlay_capture_install();
  gpu_ws_prepass_install();
  spu_banks_install();
  psx_machine_reset();
  psx_event_step_conservative_env_init();
  psx_fast_forms_env_init();
  gpu_set_power_on_video_mode(0);
  register_rom_program_text(rom);
  psx_hle_scheduler_set_default(1);
  psx_cpu_power_on(cpu);
  configure_bios_emulation();
  memory_set_sr_ptr(&cpu->cop0[PSX_COP0_SR]);
  psx_irq_set_cause_ptr(&cpu->cop0[PSX_COP0_CAUSE]);
  debug_server_set_cpu(cpu);
  psx_log("thread scheduler = %s (PSX_HLE_SCHEDULER)\n", psx_hle_scheduler_label());
  return 1;
}

static uint64_t s_frame_limit = 0;

// The VBlank callback of a headless run: the frame counts as presented (and is stamped in
// the host profile with the interpreted instructions and the static overlay checks so
// far), and the run loop is left once the limit is reached.
static void present_headless_frame() {
  s_frame_count++;
  uint64_t overlay_checks = 0;
  psx_overlay_static_get_stats(&overlay_checks, nullptr, nullptr, nullptr);
  host_frame_stamp((int)s_frame_count, (int)g_dirty_ram_insns_run, (int)overlay_checks);
  psx_scheduler_top_level_resume_clear();
  if (s_frame_limit && s_frame_count >= s_frame_limit) psx_request_return_to_lobby();
}

uint64_t frontend_run_frames(CPUState *cpu, uint64_t frames) {
  s_frame_count = 0;
  s_frame_limit = frames;
  gpu_set_vblank_callback(present_headless_frame);
  if (!psx_return_to_lobby_requested()) psx_scheduler_run(cpu);
  psx_clear_return_to_lobby();
  gpu_set_vblank_callback(nullptr);
  return s_frame_count;
}

void frontend_capture_display(FrontendPicture *out) {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  out->width = info.width;
  out->height = info.height;
  out->argb.assign((size_t)info.width * info.height, 0xFF000000u);
  if (info.disabled || !info.width || !info.height) return;
  if (info.is_24bit) {
    for (uint32_t row = 0; row < info.height; row++)
      gpu_depth24_present_row(&info, info.vram_row_skip + row, out->argb.data() + (size_t)row * info.width,
                              (int)info.width);
  } else {
    gr_render_display(out->argb.data(), (int)info.width * 4, (int)info.vram_x, (int)info.vram_y, (int)info.width,
                      (int)info.height);
  }
  for (uint32_t &p : out->argb) p |= 0xFF000000u;
}

int frontend_write_png(const std::string &path, const FrontendPicture &picture, std::string *err) {
  if (!picture.width || !picture.height || picture.argb.size() != (size_t)picture.width * picture.height) {
    *err = "no picture to write";
    return 0;
  }
  std::vector<uint8_t> rgb(picture.argb.size() * 3);
  for (size_t i = 0; i < picture.argb.size(); i++) {
    const uint32_t p = picture.argb[i];
    rgb[i * 3] = (uint8_t)(p >> 16);
    rgb[i * 3 + 1] = (uint8_t)(p >> 8);
    rgb[i * 3 + 2] = (uint8_t)p;
  }
  return png_save_rgb(path, rgb.data(), picture.width, picture.height, err);
}

// The frame count "PSX_FRAME_LIMIT" asks for; 0 when it is not a positive number.
static uint64_t frame_limit() {
  const int64_t n = psx_switch_int(PSX_SW_FRAME_LIMIT);
  return psx_switch_state(PSX_SW_FRAME_LIMIT) == PSX_SWITCH_BAD || n < 0 ? 0 : (uint64_t)n;
}

int frontend_run_sample() {
  static CPUState cpu;  // the run's one guest context
  std::string dir = plat_exe_dir();
  uint64_t frames = frame_limit();
  if (!frames) {
    psx_log_err("PSX_FRAME_LIMIT must be a positive number of frames\n");
    return 1;
  }
  const char *png_env = psx_switch_given(PSX_SW_FRAME_PNG);
  std::string png = png_env ? png_env : dir + "/psxvarn-frame.png";
  std::string err;
  if (!frontend_boot_setup(&cpu, dir + "/bios/openbios.bin", &err)) {
    psx_log_err("cannot boot the built-in sample: %s\n", err.c_str());
    return 1;
  }
  uint64_t shown = frontend_run_frames(&cpu, frames);
  FrontendPicture picture;
  frontend_capture_display(&picture);
  if (!frontend_write_png(png, picture, &err)) {
    psx_log_err("cannot write the displayed picture: %s\n", err.c_str());
    return 1;
  }
  psx_log("%llu vertical blank interrupts taken, %llu guest instructions interpreted\n",
          (unsigned long long)g_vblank_deliver_count, (unsigned long long)g_dirty_ram_insns_run);
  psx_log("ran the built-in sample for %llu frames; the displayed picture (%ux%u) is in %s\n",
          (unsigned long long)shown, picture.width, picture.height, png.c_str());
  return 0;
}
