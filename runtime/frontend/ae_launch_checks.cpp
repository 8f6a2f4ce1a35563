// The launcher's disc and BIOS callbacks: disc identification into the launcher's record,
// the BIOS verdict and its texts, BIOS module preparation and disc-dump preparation.
// Owns the launch context the entry hands over and the launcher's last disc path.
#include "runtime/frontend/ae_launch_checks.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "runtime/core/bios_registry.h"
#include "runtime/devices/memcard.h"
#include "runtime/disc/bios_paths.h"
#include "runtime/disc/disc_identity.h"
#include "runtime/disc/disc_path.h"
#include "runtime/frontend/bios_select.h"
#include "runtime/frontend/disc_select.h"
#include "runtime/native/bios_module.h"
#include "runtime/platform/plat_files.h"
#include "runtime/platform/plat_process.h"
#include "runtime/support/crc32.h"
#include "runtime/support/log.h"
#include "runtime/support/copy_text.h"

namespace fs = std::filesystem;

// Answers the launcher's callbacks by filling caller-owned records and text buffers from the disc,
// memory card and BIOS services. The disc and BIOS callbacks read s_context, so ae_set_context has
// to run before them; until then the defaults of LaunchContext apply. ae_bios_verify judges a file
// and may set prepare_available, ae_bios_prepare then builds the module, and a later verify that
// finds it cached reports the file usable. Failures come back as a status or a text, not as an
// exception from the BIOS file check.
static LaunchContext s_context;
static std::string s_launcher_disc_path;

// 512 * 1024. It is both the one length verify_bios_file accepts and the size it passes to the
// known-image lookup.
static constexpr uint64_t kBiosBytes = 524288;

void ae_set_context(const LaunchContext &context) { s_context = context; }

const std::string &ae_disc_path() { return s_launcher_disc_path; }

int ae_disc_verify(const char *path, VarnLauncherCDiscVerify *out) {
  if (!path || !*path || !out) return 0;
  // Stored before the image is looked at, so a disc that fails the check still becomes the path
  // ae_disc_path returns. A call refused by the test above leaves the earlier path in place.
  s_launcher_disc_path = path;
  *out = VarnLauncherCDiscVerify{};
  const std::string expected =
      disc_expected_serial(path, s_context.roster, s_context.serials, s_context.expected_serial);
  const PSXVarnV4::DiscIdentity id =
      PSXVarnV4::identify_disc(path, expected, s_context.expected_crc, s_context.has_crc, s_context.has_crc, nullptr);
  // The serial read from the disc wins; when none was found the expected one is shown. A filled
  // serial field alone therefore does not prove that the disc carries it.
  psx_copy_text(out->serial, sizeof out->serial, (id.boot_serial.empty() ? expected : id.boot_serial).c_str());
  psx_copy_text(out->region, sizeof out->region, id.region.c_str());
  // Status 3 (not opened, no header, or wrong serial) outranks the CRC result. Status 2 needs a
  // CRC that was expected, computed and different; everything else is 1, including a disc whose
  // CRC was not computed. With no CRC configured, a matching disc gets 1.
  if (!id.opened || !id.has_iso_header || (id.serial_expected && !id.serial_match))
    out->status = 3;
  else
    out->status = id.crc_expected && id.crc_computed && !id.crc_match ? 2 : 1;
  // A CRC mismatch (status 2) still counts as recognized.
  out->recognized = out->status != 3;
  out->track_count = (int32_t)id.tracks;
  out->tracks_ok = id.toc_read;
  psx_copy_text(out->fingerprint, sizeof out->fingerprint, id.toc_fingerprint.c_str());
  return 1;
}

int ae_memcard_inspect(const char *path, VarnLauncherCMemcard *out) {
  if (!path || !*path || !out) return 0;
  *out = VarnLauncherCMemcard{};
  MemcardSummary summary{};
  memcard_summary_path(path, &summary);
  out->formatted = summary.valid;
  out->used_count = summary.used_entries;
  // Flags are masked with valid, so a card that is not formatted shows 15 free blocks whatever the
  // summary holds.
  for (int i = 0; i < 15; i++) out->block_used[i] = summary.valid && summary.used[i];
  return 1;
}

// The verdict on a BIOS file the user named (the steps after the empty-path answers).
static void verify_bios_file(const std::string &path, const std::string &folder, bool modules,
                             VarnLauncherCBiosVerify *out) {
  // When the search finds nothing the name is kept as typed, and the open below then decides
  // whether it exists.
  const fs::path resolved = bios_paths_resolve(path.c_str(), s_context.argv0.c_str());
  const std::string file = resolved.empty() ? path : resolved.string();
  const std::string label = bios_select_expected_label();
  auto say = [&](const std::string &text) { psx_copy_text(out->message, sizeof out->message, text.c_str()); };
  std::ifstream in;
  // The regular-file test comes first because a folder can open as a stream on some systems.
  // Opening at the end makes tellg return the length.
  if (plat_is_regular_file(file)) in.open(file, std::ios::binary | std::ios::ate);
  if (!in.is_open()) return say("BIOS file not found.");
  const std::streamoff length = in.tellg();
  // The length is settled before any byte is read, so the buffer has a fixed size and a huge file
  // picked by mistake is not loaded. A file of 524,287 bytes ends here with both numbers in the
  // message.
  if (length != (std::streamoff)kBiosBytes)
    return say(fmt::format("BIOS must be exactly {} bytes (got {}). Use {}.", kBiosBytes, (long long)length, label));
  std::vector<char> image(kBiosBytes);
  in.seekg(0);
  if (!in.read(image.data(), (std::streamsize)image.size())) return say("Failed to read BIOS file.");
  const uint32_t crc = crc32_compute(image.data(), image.size());
  // Only the first known image is compared here. The result sets the text and crc_mismatch;
  // whether the file can be used is decided by the steps below.
  const PsxKnownBiosImage &expected = kPsxKnownBiosImages[0];
  if (crc == expected.crc32) {
    say(label + " (CRC OK).");
  } else {
    out->crc_mismatch = 1;
    say(fmt::format("CRC32 {:08X} (this build expects {}, CRC32 {:08X}).", crc, expected.label, expected.crc32));
  }
  // With no linked backend, any image of the right length is accepted; otherwise a registered
  // backend has to match it. The text and crc_mismatch from the comparison above stay, so a usable
  // file can still carry the mismatch flag.
  if (psx_bios_registry_seeded_count() == 0 || bios_backend_for_file(file, nullptr, nullptr)) {
    out->usable = 1;
    return;
  }
  // A known retail image is not a bad dump, even when it is not the first in the table, so the
  // mismatch flag set above is cleared. Without module support the lookup is skipped.
  if (const char *known = modules ? psx_bios_module_known_id(crc, kBiosBytes) : nullptr) {
    out->crc_mismatch = 0;
    if (psx_bios_module_is_cached(file.c_str(), folder.c_str())) {
      out->usable = 1;
      return say(std::string(known) + " (CRC OK, ready).");
    }
    out->prepare_available = 1;
    return say(std::string(known) +
               " (CRC OK). Prepare it once for this build (about a minute); then it is ready every launch.");
  }
  // Here prepare_available stands for regenerating the build, not for building a module, and
  // usable stays 0.
  if (s_context.can_regen) {
    out->prepare_available = 1;
    return say("This BIOS is not compiled into the current build. Generate & rebuild to switch (or use OpenBIOS).");
  }
  say("This BIOS is not compiled into this build and cannot be added to it. Use one this build accepts, or clear "
      "the field for OpenBIOS.");
}

int ae_bios_verify(const char *path, VarnLauncherCBiosVerify *out) {
  if (!out) return 0;
  *out = VarnLauncherCBiosVerify{};
  auto say = [&](const std::string &text) { psx_copy_text(out->message, sizeof out->message, text.c_str()); };
  const std::string label = bios_select_expected_label();
  // An empty field asks for the built-in BIOS. A bundled image answers it at once; a program with
  // no linked backend accepts it too, because the image comes with the rebuild; otherwise usable
  // stays 0 and a console BIOS is asked for.
  if (!path || !*path) {
    if (s_context.openbios_allowed && psx_bios_bundled()) {
      out->usable = 1;
      say("Using bundled OpenBIOS.");
    } else if (s_context.openbios_allowed && psx_bios_registry_seeded_count() == 0) {
      out->usable = 1;
      say("OpenBIOS will be emitted on Generate & rebuild (optional: pick " + label +
          "). Play uses build-release/ after rebuild.");
    } else {
      say("PlayStation BIOS required (" + label + ").");
    }
    return 1;
  }
  const std::string folder = s_context.exe_dir;
  const bool modules = psx_bios_module_supported(folder.c_str()) != 0;
  // A game that refuses the built-in BIOS must be able to name the image itself.
  if (s_context.openbios_allowed && !s_context.can_regen && !modules && psx_bios_registry_seeded_count() > 0 &&
      !psx_bios_has_selectable()) {
    say("This build runs its bundled OpenBIOS only; a retail BIOS cannot be selected. Clear the BIOS field to play.");
    return 1;
  }
  // File, path and allocation calls can throw. Catching here keeps the callback returning 1 with a
  // text, and usable is reset because it may have been set before the throw.
  try {
    verify_bios_file(path, folder, modules, out);
  } catch (const std::exception &e) {
    out->usable = 0;
    say(std::string("BIOS check failed: ") + e.what());
  } catch (...) {
    out->usable = 0;
    say("BIOS check failed.");
  }
  return 1;
}

namespace {
// The builder's hook carries a single pointer, so the callback and its user value travel together
// through this struct.
struct ProgressPair {
  void (*callback)(void *user, float fraction, const char *text);
  void *user;
};
}  // namespace

// Forwards the module builder's progress to the launcher's callback.
static void ae_bios_prepare_progress(void *pair, float fraction, const char *text) {
  const ProgressPair *p = static_cast<const ProgressPair *>(pair);
  if (p && p->callback) p->callback(p->user, fraction, text);
}

bool ae_bios_prepare(const char *path, char *error, size_t error_size,
                     void (*progress)(void *user, float fraction, const char *text), void *user) {
  psx_copy_text(error, error_size, "");
  if (!path || !*path) {
    psx_copy_text(error, error_size, "No BIOS selected.");
    return false;
  }
  const fs::path resolved = bios_paths_resolve(path, s_context.argv0.c_str());
  const std::string file = resolved.empty() ? std::string(path) : resolved.string();
  const std::string folder = s_context.exe_dir;
  ProgressPair pair{progress, user};
  // The hook points at a local variable, so it must be removed before this function returns; that
  // is why it is cleared right after the acquire, ahead of the failure exit.
  psx_bios_module_set_progress(ae_bios_prepare_progress, &pair);
  char reason[256] = {};
  PsxBiosBackend *backend = psx_bios_module_acquire(file.c_str(), folder.c_str(), 1, reason, sizeof reason);
  psx_bios_module_set_progress(nullptr, nullptr);
  if (!backend) {
    psx_copy_text(error, error_size, reason);
    return false;
  }
  if (progress) progress(user, 1.0f, "BIOS ready.");
  return true;
}

bool ae_prepare_disc(const char *source, char *out, size_t out_size, char *error, size_t error_size) {
  if (!source || !*source || !out || !out_size) return false;
  psx_copy_text(out, out_size, "");
  psx_copy_text(error, error_size, "");
  auto fail = [&](const std::string &text) {
    psx_copy_text(error, error_size, text.c_str());
    return false;
  };
  if (!plat_is_regular_file(source)) return fail("Source dump not found.");
  // Only the script installed beside the program runs: a folder above it is not part of
  // the installation and may be anyone's.
  const fs::path home = s_context.exe_dir;
  const fs::path script = home / "tools" / "prepare_disc.py";
  // An empty home would make the script path relative to the current directory, so it is refused
  // even if such a file exists there.
  if (home.empty() || !plat_is_regular_file(script.string()))
    return fail("tools/prepare_disc.py not found near the executable.");
  const fs::path out_dir = home / "zelb";
  std::error_code ec;
  // The error code keeps a failure from throwing and is not examined; what counts is the script's
  // exit status and the files found at the end.
  fs::create_directories(out_dir, ec);
  std::string python = plat_find_on_path("python3");
  if (python.empty()) python = plat_find_on_path("python");
  if (python.empty()) return fail("prepare_disc.py failed (no Python interpreter on the search path).");
  int status = -1;
  std::string why;
  const std::vector<std::string> argv = {python, script.string(), source, "--out-dir", out_dir.string()};
  // False means the child could not be run and `why` says so. A script that ran and failed is told
  // apart by its exit status below.
  if (!plat_spawn_lines(
          argv, PlatSpawnOptions{}, [](const std::string &line) { psx_log("prepare_disc: %s\n", line.c_str()); },
          &status, &why))
    return fail("prepare_disc.py failed (" + why + ").");
  if (status != 0)
    return fail(fmt::format("prepare_disc.py failed (exit {}). Check the dump is 2448 bytes/sector.", status));
  // The sheet is preferred because it describes the tracks; the bare track file is taken only when
  // no sheet is there. If neither exists, `out` keeps the empty text set at the start.
  for (const char *name : {"Quorvath (USA).cue", "Quorvath (USA).bin"}) {
    const fs::path made = out_dir / name;
    if (!plat_is_regular_file(made.string())) continue;
    psx_copy_text(out, out_size, disc_path_normalize_for_launch(made).string().c_str());
    return true;
  }
  return fail("prepare_disc finished but no .cue/.bin was written.");
}
