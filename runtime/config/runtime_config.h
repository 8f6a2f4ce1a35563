// The game's runtime record (game.toml's [localization], [runtime], [tembari_timing],
// [timing], [video], [audio] and [controller] tables).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PSXVarnV4 {

// Most read-ahead routes the CD-ROM model holds, and most guest cycle scale predicates.
constexpr size_t kMaxWarmCdRoutes = 16;
// The reader refuses a longer predicate list with an error instead of dropping the surplus, so the
// limit can be relied on by whoever walks the list.
constexpr size_t kMaxGuestCycleScaleGatePreds = 8;

// A plain value record; copies are member-wise and deep.
struct RuntimeConfig {
  // The reader adds an option only when its code is not empty. Options stay in file order, and a
  // code listed twice appears twice.
  struct LanguageOption {
    std::string code;
    std::string label;  // the code when the file gives none
    bool operator==(const LanguageOption &) const = default;
  };
  // Two routes count as duplicates when both arm_lba and the first entry of lbas match, so one arm
  // address may serve several routes that start elsewhere. That comparison needs lbas to be
  // non-empty.
  struct WarmCdRoute {
    uint32_t arm_lba = 0;
    std::vector<uint32_t> lbas;  // 1..64, file order
    // A route that gives no value gets 32, not the [runtime] key of the same name; a given one is
    // within 1..4096.
    int32_t instant_max_per_frame = 32;
    bool operator==(const WarmCdRoute &) const = default;
  };
  // Holds when the `size`-byte guest value at `addr`, masked, equals `value` masked.
  struct GuestCycleScaleGatePred {
    // The reader takes only a multiple of `size` with the bits of 0x1F800000 clear: 0x80010000
    // passes, 0x1F800000 does not.
    uint32_t addr = 0;
    uint32_t size = 4;
    // The mask applies to both sides: with mask 0x0F and value 0x13, a guest byte of 0x23 matches,
    // since both come to 0x03.
    uint32_t mask = 0xFFFFFFFF;
    uint32_t value = 0;
    bool operator==(const GuestCycleScaleGatePred &) const = default;
  };

  // The has_ flags tell a value written in the file from a default; port 0 is within the accepted
  // range, so the number alone could not show it.
  bool has_debug_port = false;
  uint16_t debug_port = 0;
  std::string language = "en";
  std::vector<LanguageOption> languages;
  bool has_window_title = false;
  std::string window_title;
  bool has_controller = false;
  std::string controller;
  bool has_memcard_dir = false;
  std::filesystem::path memcard_dir;
  bool has_disc_speed = false;
  std::string disc_speed;
  bool has_instant_max_per_frame = false;
  // 0 occurs only while the flag is false, as the reader accepts 1..4096.
  int32_t instant_max_per_frame = 0;
  std::vector<WarmCdRoute> warm_cd_routes;
  bool fast_boot = false;
  bool openbios = true;
  bool bios_hle = true;
  bool bios_hle_keep_intro = false;
  bool hide_hidden_mod_features = false;
  bool hle_scheduler = true;
  bool overlay_cache = false;
  bool overlay_capture_history = false;
  // Kept as the text of the file, checked to be project-relative but not yet joined to the project
  // root, unlike memcard_dir.
  std::string overlay_capture_persist_dir;
  bool turbo_loads = false;
  bool has_turbo_loads = false;
  bool offer_turbo_loads = false;
  bool has_offer_turbo_loads = false;
  bool turbo_audio_sink = false;
  bool idle_skip = false;
  bool idle_skip_store_counters = false;
  std::vector<uint32_t> idle_skip_store_counter_sites;
  // Command texts are stored here only; whoever runs them owns how.
  bool has_overlay_autocompile_cmd = false;
  std::string overlay_autocompile_cmd;
  bool has_overlay_autocompile_cmd_tcc = false;
  std::string overlay_autocompile_cmd_tcc;
  std::string overlay_backend;
  bool has_overlay_region_floor = false;
  // Holds the address as written, KSEG prefix included; only its physical part was range-checked,
  // so mask it before comparing with physical addresses.
  uint32_t overlay_region_floor = 0;
  std::vector<uint32_t> overlay_native_block;
  bool has_tembari_timing = false;
  std::string tembari_mode = "stock";
  int32_t tembari_extra_early = 0;
  int32_t tembari_extra_late = 0;
  int32_t supersampling = 1;
  int32_t depth24_trailing_margin = 8;
  int32_t internal_resolution = 0;
  bool dynamic_resolution = false;
  int32_t dynamic_resolution_min = 720;
  int32_t resolution_reference_lines = 240;
  int32_t window_width = 0;
  bool antialiasing = true;
  int32_t antialiasing_mode = 0;
  float bloom = 0.0f;
  std::filesystem::path post_shader;
  // Thousandths of the file's factor: 1.5 is stored as 1500, and the accepted range 1.0..4.0
  // becomes 1000..4000.
  int32_t supersample_milli = 1000;
  int32_t texture_filtering = 0;
  int32_t fmv_filter = 0;
  int32_t renderer = 1;
  bool geometry_correction = false;
  bool perspective_texturing = false;
  bool pgxp_cpu_mode = false;
  double pgxp_tolerance = 0.5;
  bool has_pgxp_tolerance = false;
  bool pgxp_position_fallback = true;
  bool has_pgxp_position_fallback = false;
  bool pgxp_preserve_projection = false;
  bool pgxp_depth_buffer = false;
  bool fmv_chroma_smoothing = false;
  int32_t texture_lod = 0;
  int32_t anisotropic_filtering = 1;
  bool accurate_blending = true;
  int32_t dithering = 1;
  bool pgxp_color_correction = false;
  int32_t pgxp_seam = 0;
  double pgxp_depth_threshold = 4096.0;
  bool pgxp_mod_only = false;
  bool offer_vulkan = false;
  bool texture_window_batching = false;
  bool hd_textures = false;  // [video] hd_textures: replacement textures from the texture pack
  bool render_thread = false;
  bool frame_generation = false;
  int32_t frame_generation_method = 0;
  int32_t guest_cycle_scale = 1;
  bool guest_cycle_scale_gated = false;
  bool guest_cycle_scale_batch = false;
  std::vector<GuestCycleScaleGatePred> guest_cycle_scale_gate;
  bool present_thread = false;
  bool low_latency_input = true;
  int32_t vsync = 1;
  bool frame_interpolation = false;
  // Either 0, which follows the display, or at least 90.
  int32_t frame_interpolation_fps = 0;
  bool offer_frame_interpolation = true;
  int32_t crt_filter = 0;
  bool scanlines = false;
  double scanline_strength = 0.5;
  bool auto_skip_fmv = false;
  bool offer_skip_fmv = true;
  // This and the next two hold raw guest words. An address such as 0x80010000 is negative here
  // (-2147418112), so cast to uint32_t before using it as an address.
  int32_t fmv_skip_total_table = 0;
  int32_t fmv_skip_movie_id = 0;
  int32_t fmv_skip_end_total = 0;
  bool fmv_skip_no_xa = false;
  int32_t fmv_skip_no_xa_hold = 4;
  int32_t aspect_num = 4;
  int32_t aspect_den = 3;
  int32_t buffer_ms = 180;
  bool spu_hq = false;
  // One flag for both ports: a file that sets only p1_mode raises it too, while p2_mode still has
  // its default.
  bool has_pad_mode = false;
  int32_t p1_mode = 1;
  int32_t p2_mode = 1;
  bool has_p1_device = false;
  bool has_p2_device = false;
  std::string p1_device;
  std::string p2_device;
  bool lock_mode = false;
  bool lock_device = false;
  bool has_deadzone = false;
  int32_t deadzone = 0;
  bool has_multitap_port = false;
  int32_t multitap_port = 1;
  std::string direct_shortcut;
  // Filled only together with direct_shortcut; a button given without a shortcut is not read.
  std::string direct_shortcut_button;
  bool experimental_jogcon_force_feedback = false;
  bool experimental_jogcon_force_feedback_invert = false;
  bool has_multitap_analog = false;
  bool multitap_analog = true;
  bool has_multitap = false;
  bool multitap = true;
  bool legacy_pad_config = false;
  bool has_anti_deadzone = false;
  int32_t anti_deadzone = 0;

  // A member added to the record joins the comparison by itself, but its type needs an operator==
  // of its own, or this one becomes deleted.
  bool operator==(const RuntimeConfig &) const = default;
};

}  // namespace PSXVarnV4
