// HD textures in a game session (see hd_textures_host.h). The texture session itself is
// the content library's; this file only wires it to the renderer and the save states and
// reads what the user chose.
#include "runtime/frontend/hd_textures_host.h"

#include <filesystem>
#include <string>

#include "runtime/content/gpu_hd_textures.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/startup_config.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/state/savestate.h"
#include "runtime/support/log.h"

namespace {

void set_mode(int on) { gl_renderer_set_hd_texture_mode(on); }

int s_backend = GR_BACKEND_SOFTWARE;

// Written to the log in full and shown on screen in short (a notice holds 63
// characters): the game goes on with its own textures.
void notice(const std::string &log, const char *screen) {
  psx_log_err("HD textures: %s\n", log.c_str());
  host_osd_push(screen, 5000);
}

// What the configured pack gives this session, when it gives less than was asked: the
// renderer draws no replacements, the pack holds none (named by its folder), or the
// pack's own note.
void report_session() {
  GpuHdTextureDiag diag;
  gpu_hd_textures_get_diag(&diag);
  const std::string root = diag.root ? diag.root : "";
  if (diag.replacements && s_backend != GR_BACKEND_OPENGL)
    notice("replacement textures are drawn by the OpenGL renderer only; this one draws the game's own",
           "HD textures need the OpenGL renderer");
  else if (diag.replacements && diag.replacement_count == 0)
    notice("the texture pack at " + root + " holds no replacements; the game draws its own textures",
           "HD textures: the texture pack holds no replacements");
  else if (diag.diagnostic && diag.diagnostic[0])
    notice("the texture pack at " + root + ": " + diag.diagnostic, "HD textures: see the log on the texture pack");
}

}  // namespace

void hd_textures_host_install(int backend) {
  s_backend = backend;
  gpu_hd_textures_install();
  static const HdTextureRendererHooks kGl = {set_mode, gl_renderer_clear_hd_texture_cache,
                                             gl_renderer_render_thread_sync, gl_renderer_hd_texture_cached};
  gpu_hd_textures_set_renderer_hooks(backend == GR_BACKEND_OPENGL ? &kGl : nullptr);
  static const SavestateResidencyHooks kResidency = {gpu_hd_textures_residency_save, gpu_hd_textures_residency_load};
  savestate_set_residency_hooks(&kResidency);
}

void hd_textures_host_start(const PSXVarnV4::VideoSettings &video) {
  if (!video.hd_textures && !video.hd_texture_dump) return;
  const std::string &root = video.hd_texture_pack;
  std::error_code ec;
  // Dumping makes its folders; replacements alone need a pack to be there.
  if (!video.hd_texture_dump && !std::filesystem::is_directory(root, ec)) {
    notice("no texture pack at " + root + "; the game draws its own textures", "HD textures: no texture pack found");
    return;
  }
  char err[512] = "";
  if (!gpu_hd_textures_configure(root.c_str(), video.hd_textures, video.hd_texture_dump, err, sizeof err)) {
    notice("the texture pack at " + root + " cannot be used (" + err + "); the game draws its own textures",
           "HD textures: the texture pack cannot be used");
    return;
  }
  report_session();
}

void hd_textures_host_report() {
  GpuHdTextureDiag diag;
  gpu_hd_textures_get_diag(&diag);
  if (diag.root && diag.root[0]) report_session();
}
