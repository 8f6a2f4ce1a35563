// BIOS choice and validation for launch: matching files against the registry, the
// accepted-images text, the search order and its messages.
#include "runtime/frontend/bios_select.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "runtime/core/bios_registry.h"
#include "runtime/disc/bios_paths.h"
#include "runtime/disc/runtime_paths.h"
#include "runtime/native/bios_module.h"
#include "runtime/platform/plat_files.h"
#include "runtime/support/crc32.h"
#include "runtime/support/log.h"
#include "runtime/support/paths.h"
#include "runtime/support/psx_switch.h"
#include "runtime/support/launcher_message.h"

namespace fs = std::filesystem;

// Chooses the BIOS image of a session and leaves its backend active. bios_choose picks between an
// explicit path, the remembered one, the prompt and the bundled image. User files pass through
// bios_select_validate_for_launch, which tries the switched-on native module, then a linked
// backend that matches, then a module built for a known retail image. A path is returned only
// after an activation succeeded, so callers can take a non-empty result as ready to run.
const char *bios_select_expected_label() { return "SCPH1001.BIN"; }

PsxBiosBackend *bios_backend_for_file(const std::string &path, uint32_t *crc, uint64_t *length) {
  if (!plat_is_regular_file(path)) return nullptr;  // a folder "opens" here but reads nothing
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return nullptr;
  const std::streamoff end = in.tellg();
  if (end < 0) return nullptr;
  if (length) *length = (uint64_t)end;
  in.seekg(0);
  // Streamed, so choosing a huge file by mistake costs no memory.
  uint32_t sum = 0xFFFFFFFFu;
  constexpr std::streamsize kChunk = 1 << 20;
  const std::unique_ptr<char[]> chunk(new char[kChunk]);  // only what was read into it is summed
  uint64_t read = 0;
  // A last read shorter than the chunk sets the stream's fail state, yet gcount still gives the
  // bytes delivered, so they are summed before the loop ends. A 524,288-byte BIOS takes one pass,
  // a 2.5 MiB file three.
  while (read < (uint64_t)end) {
    in.read(chunk.get(), kChunk);
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    sum = crc32_update(sum, chunk.get(), (uint64_t)got);
    read += (uint64_t)got;
  }
  // A file that could not be read to its full length is no match; a sum over part of it would
  // describe another image.
  if (read != (uint64_t)end) return nullptr;
  // CRC-32 starts from all ones and is inverted at the end. Without this step no registered
  // checksum would compare equal.
  sum = ~sum;
  if (crc) *crc = sum;
  for (uint32_t i = 0; i < psx_bios_registry_seeded_count(); i++) {
    const PsxBiosImage *img = psx_bios_registry_at(i)->image;
    if (img && img->size == (uint64_t)end && img->crc32 == sum) return psx_bios_registry_at(i);
  }
  return nullptr;
}

std::string bios_accepted_images(const std::string &exe_dir) {
  std::string text;
  psx_bios_registry_seeded_count();
  for (uint32_t i = 0; i < psx_bios_registry_seeded_count(); i++) {
    const PsxBiosImage *img = psx_bios_registry_at(i)->image;
    // The bundled image is left out because the list tells the user which files to supply. If
    // nothing else is added, the text stays empty and the closing line substitutes its notice.
    if (!img || img->bundled) continue;
    if (!text.empty()) text += ", ";
    text += fmt::format("{} ({} KB)", img->image_id ? img->image_id : "?", img->size / 1024);
  }
  // Retail images a native module can be built from, unless a linked backend named them.
  if (!exe_dir.empty() && psx_bios_module_supported(exe_dir.c_str()))
    for (const PsxKnownBiosImage &k : kPsxKnownBiosImages) {
      // This is a substring test on the text built so far: a label that already appears in it,
      // even inside a longer name, is not listed again.
      if (text.find(k.label) != std::string::npos) continue;
      if (!text.empty()) text += ", ";
      text += fmt::format("{} ({} KB, built on first use)", k.label, k.size / 1024);
    }
  return text.empty() ? "(this build ships its own BIOS)" : text;
}

// With PSX_BIOS_MODULE the chosen image runs from its native module when one can be had
// (built now if need be); any refusal leaves it to the linked translation.
static bool activate_native_module(const std::string &path, const std::string &exe_dir) {
  // Without the switch or a program folder this returns quietly, and callers go on as if no module
  // existed.
  if (!psx_switch_on(PSX_SW_BIOS_MODULE) || exe_dir.empty()) return false;
  char error[256];
  PsxBiosBackend *backend = psx_bios_module_acquire(path.c_str(), exe_dir.c_str(), 1, error, sizeof error);
  if (backend && psx_bios_activate(backend)) {
    psx_log("BIOS %s runs from its native module\n", backend->image->image_id ? backend->image->image_id : "?");
    return true;
  }
  // False is not a verdict on the image: both callers continue with the linked backends.
  psx_log_err("native BIOS module for %s: %s; the built-in translation runs it\n", path.c_str(), error);
  return false;
}

bool bios_select_validate_for_launch(const std::string &path, const std::string &exe_dir, const char *then) {
  uint32_t crc = 0;
  uint64_t length = 0;
  // Tried before the file is matched, so with the switch on the module is preferred even where a
  // linked backend fits.
  if (activate_native_module(path, exe_dir)) return true;
  // When nothing matches, crc and length carry over to the known-image lookup and the mismatch
  // text. A file that does not open leaves both at 0.
  if (PsxBiosBackend *backend = bios_backend_for_file(path, &crc, &length)) return psx_bios_activate(backend) != 0;
  const char *known =
      !exe_dir.empty() && psx_bios_module_supported(exe_dir.c_str()) ? psx_bios_module_known_id(crc, length) : nullptr;
  if (known) {
    // The notice comes before the acquire call because the build happens inside it and can take a
    // minute. A cached module starts without the notice.
    if (!psx_bios_module_is_cached(path.c_str(), exe_dir.c_str()))
      launcher_info("Preparing your BIOS", std::string(known) +
                                               " is not part of this build, so it will be compiled from your own image "
                                               "now. This happens once and can take a minute; the game starts when it "
                                               "finishes.");
    char error[256];
    if (PsxBiosBackend *backend = psx_bios_module_acquire(path.c_str(), exe_dir.c_str(), 1, error, sizeof error))
      return psx_bios_activate(backend) != 0;
    launcher_warning("BIOS Not Prepared", std::string("Could not build a backend for this BIOS: ") + error +
                                              "\n\nSee the log beside the executable. Clear the BIOS field to play "
                                              "on the bundled OpenBIOS.");
    return false;
  }
  // The translated code was made from particular images, so another one is never run.
  std::string text = fmt::format("{} ({} bytes, CRC32 {:08X}) is not a BIOS this build can run.\n\nThis build accepts: {}",
                                 path, length, crc, bios_accepted_images(exe_dir));
  // The cut is made before `then` is added, so the closing advice survives in full: a 450-byte
  // text is reduced to 400, then the blank line and the advice follow.
  if (text.size() > 400) text.resize(400);
  if (then && *then) text += std::string("\n\n") + then;
  launcher_warning("BIOS Mismatch", text);
  return false;
}

// The three escaped bytes are one em dash in UTF-8. The parenthesis opened here is closed where
// ask_for_bios builds the title.
static const std::string kStep1 = " \xE2\x80\x94 Step 1 of 2: select PlayStation BIOS (";

// The BIOS-needed notice, then the dialog until a valid file or a cancel.
static std::string ask_for_bios(const BiosRequest &r, const std::string &exe_dir) {
  const std::string accepted = bios_accepted_images(exe_dir);
  launcher_info(r.game_name + " \xE2\x80\x94 PlayStation BIOS needed",
                r.game_name +
                    " requires a PlayStation BIOS.\n\nStep 1 of 2 \xE2\x80\x94 PlayStation BIOS\n\nIn the next window, "
                    "select your PlayStation BIOS dump. This build requires the exact image it was compiled from: " +
                    accepted + ". Usually named " + bios_select_expected_label() +
                    " and exactly 512 KB. Dump from your own console or otherwise legally obtain it.\n\n(This is NOT "
                    "the game disc \xE2\x80\x94 that is asked for next.)");
  const std::string title = r.game_name + kStep1 + accepted + ")";
  // A refused file brings its message and the prompt again. The loop ends with a validated file or
  // with a prompt that yields none, which returns an empty string.
  for (;;) {
    fs::path picked;
    if (!runtime_paths_pick_file(title.c_str(), runtime_paths_bios_image_filters(), picked, "--bios")) return std::string();
    if (bios_select_validate_for_launch(picked.string(), exe_dir, "Choose another file.")) {
      // Written only after validation, so a refused choice does not replace the path remembered in
      // bios.cfg.
      runtime_paths_write_cached(r.argv0, "bios.cfg", picked);
      return picked.string();
    }
  }
}

// The built-in image: found, matching the built-in backend and activated; empty after
// the "Bundled BIOS Missing" message otherwise.
static std::string builtin_bios(const BiosRequest &r) {
  // bios_choose calls this only where builtin_allowed holds, so a bundled backend exists by then.
  PsxBiosBackend *bundled = psx_bios_bundled();
  const fs::path file = bios_paths_resolve(r.bundled_rel.empty() ? nullptr : r.bundled_rel.c_str(), r.argv0);
  // The order matters: the file must exist and match the bundled backend before anything is
  // activated. Then the native module gets the first try, and the linked backend takes over if it
  // declines.
  if (!file.empty() && PSXVarnV4::host_path_exists(file) &&
      bios_backend_for_file(file.string(), nullptr, nullptr) == bundled &&
      (activate_native_module(file.string(), exe_dir_from_argv(r.argv0).string()) || psx_bios_activate(bundled)))
    return file.string();
  const char *name = bundled && bundled->image->image_id ? bundled->image->image_id : "OpenBIOS";
  launcher_warning("Bundled BIOS Missing",
                   std::string("This build ships its own BIOS (") + name +
                       "), but the bundled image is missing or does not match.\n\nExpected next to the executable:\n" +
                       (r.bundled_rel.empty() ? "(default path)" : r.bundled_rel) + "\n\nReinstall or rebuild.");
  return std::string();
}

std::string bios_choose(const BiosRequest &r) {
  const std::string exe_dir = exe_dir_from_argv(r.argv0).string();
  // With no linked backend there is nothing to run, so this is settled before any file is looked
  // up.
  if (psx_bios_registry_seeded_count() == 0) {
    launcher_warning("Setup host \xE2\x80\x94 finish Generate & rebuild",
                     "This executable is the first-run setup host (no game/BIOS code linked).\n\nUse Generate & "
                     "rebuild in the launcher. After that succeeds, open this same shortcut again \xE2\x80\x94 it "
                     "starts the game from build-release/ (where bios/, mods/, and settings live).\n\nOr run "
                     "build-release/<game>.exe directly.");
    return std::string();
  }
  // True when the user has no way to bring another image: no selectable backend is linked and no
  // module can be built here.
  const bool builtin_only = !psx_bios_has_selectable() && !psx_bios_module_supported(exe_dir.c_str());
  const bool builtin_allowed = r.openbios_allowed && psx_bios_bundled() != nullptr;
  const char *bundled_name =
      builtin_allowed && psx_bios_bundled()->image->image_id ? psx_bios_bundled()->image->image_id : "OpenBIOS";
  const std::string instead = std::string("The bundled ") + bundled_name + " runs instead.";
  // If the game forbids the built-in BIOS, this shortcut is skipped even when nothing else is
  // selectable, and the steps below look for a file.
  if (builtin_only && builtin_allowed) {
    if (r.explicit_path && !r.path.empty()) {
      // The named file is looked up just to word the log line; the bundled image runs either way.
      const fs::path named = bios_paths_resolve(r.path.c_str(), r.argv0);
      psx_log_err("%s %s; this build runs its bundled %s only\n", r.path.c_str(),
                  !named.empty() && PSXVarnV4::host_path_exists(named) ? "is not used" : "does not exist",
                  bundled_name);
    }
    return builtin_bios(r);
  }
  fs::path candidate;
  // An explicit path that does not exist is logged and not replaced by the one in bios.cfg. The
  // remembered path is consulted only when no explicit path was given.
  if (r.explicit_path && !r.path.empty()) {
    candidate = bios_paths_resolve(r.path.c_str(), r.argv0);
    if (candidate.empty() || !PSXVarnV4::host_path_exists(candidate))
      psx_log_err("the BIOS %s does not exist%s\n", r.path.c_str(),
                  builtin_allowed ? ("; the bundled " + std::string(bundled_name) + " runs instead").c_str() : "");
  } else {
    const fs::path cached = read_cached_path(r.argv0, "bios.cfg");
    if (!cached.empty() && PSXVarnV4::host_path_exists(cached)) candidate = cached;
  }
  if (!candidate.empty() && PSXVarnV4::host_path_exists(candidate)) {
    // The sentence about the bundled image is passed only when that image will really take over
    // after a refusal.
    if (bios_select_validate_for_launch(candidate.string(), exe_dir, builtin_allowed ? instead.c_str() : nullptr))
      return candidate.string();
    // With no bundled image to fall back on, a refused candidate ends the choice empty; the prompt
    // is not opened.
    return builtin_allowed ? builtin_bios(r) : std::string();
  }
  // Reached only when no candidate exists. The prompt is kept for games that cannot use a bundled
  // image; the others start on it without a question.
  if (!builtin_allowed) return ask_for_bios(r, exe_dir);
  return builtin_bios(r);
}
