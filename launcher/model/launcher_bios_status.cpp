// The BIOS status over the game's check, the ways a BIOS is chosen and the prompts that
// guard a BIOS needing preparation (it is provisional until the job preparing it
// succeeds), the first-run setup's gates, and the remembered-setup files.
#include "launcher/model/launcher_bios_status.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/stores/launcher_text.h"
#include "launcher/model/launcher_discs.h"
#include "launcher/stores/launcher_sidecars.h"
#include "runtime/platform/plat_files.h"

namespace fs = std::filesystem;


// Keeps the BIOS choice in settings.bios_path together with the flags and message that describe
// it. The game's check is run on a path, launcher_model_refresh_bios_status turns its verdict into
// the flags, and the play, launch and setup gates read those flags without running the check
// again, so the status must be refreshed after the path changes. A choice that still needs
// preparing during setup is held as provisional, with the earlier path remembered, until
// launcher_bios_commit keeps it or lm_bios_revert_uncommitted puts the old one back. Settled
// choices are also written to the setup files.
static bool is_disc_profile(const LauncherModel *m) { return m->profile && m->profile->media_kind == 1; }
// The size text doubles as a state: "--" marks media that could not be read.
static bool media_unreadable(const LauncherModel *m) { return !std::strcmp(m->size_text, "--"); }
// Statuses 0 and 3 refuse a disc; others, such as 1 and 2, let it pass here.
// launcher_model_netplay_disc_ok is stricter and wants exactly 1.
static bool verdict_refused(const LauncherModel *m) {
  return m->disc_identity.status == 0 || m->disc_identity.status == 3;
}

// The full form of a chosen path (the given text when it has none), at most 511 characters.
static void full_path(const char *path, char (&out)[512]) {
  // The error_code form reports failure without throwing, and absolute does not need the file to
  // exist. A full form of 260 characters or more is dropped in favour of the text as given.
  std::error_code ec;
  const std::string full = fs::absolute(path, ec).string();
  lm_copy(out, !ec && !full.empty() && full.size() < 260 ? full.c_str() : path);
}

// The game's check on `path`: 0 without a check function, else its result.
static int32_t run_check(LauncherModel *m, const char *path, VarnLauncherCBiosVerify *v, bool *have) {
  *v = VarnLauncherCBiosVerify{};
  *have = true;
  // The check that also sees the media is preferred when both are set; it gets an empty media path
  // while nothing is loaded. A result of 0 with have true means the check failed, whereas have
  // false means there is none, and callers treat the two differently.
  if (m->bios_verify_for_media)
    return m->bios_verify_for_media(m->bios_verify_user, path, m->media_loaded ? m->media_path : "", v);
  if (m->bios_verify) return m->bios_verify(path, v);
  *have = false;
  return 0;
}

// Recomputes the flags from settings.bios_path alone, starting from zero, so each early return
// leaves the untouched ones at 0. It does not change the path, the provisional state or the setup
// files. A game without a BIOS is reported as ok so that the gates do not stop it.
void launcher_model_refresh_bios_status(LauncherModel *m) {
  if (!m) return;
  m->bios_built_in = m->bios_rejected = m->bios_ok = m->bios_recognized = m->bios_needs_prepare = 0;
  m->bios_message[0] = 0;
  if (!m->uses_bios) {
    m->bios_ok = 1;
    return;
  }
  const char *path = m->settings.bios_path;
  VarnLauncherCBiosVerify v;
  bool have = false;
  const int32_t filled = run_check(m, path, &v, &have);
  if (!have) {
    // With no check to ask, the empty path is accepted, and a named file is accepted as soon as it
    // opens, whatever it contains.
    if (!path[0]) {
      m->bios_ok = 1;
      lm_copy(m->bios_message, "Using OpenBIOS.");
    } else if (lm_opens(path)) {
      m->bios_ok = 1;
    } else {
      lm_copy(m->bios_message, "BIOS file not found.");
    }
    return;
  }
  if (!filled) {
    lm_copy(m->bios_message, "BIOS verification failed.");
    return;
  }
  // The record names no built-in flag of its own: the built-in BIOS is the one in use when
  // the empty path (the open BIOS) is usable.
  m->bios_built_in = !path[0] && v.usable;
  m->bios_ok = v.usable || m->bios_built_in;
  m->bios_recognized = !v.crc_mismatch;
  char message[160];
  lm_copy(message, v.message);
  if (path[0]) {
    // Only a named path can need preparing. With usable 0 and prepare_available 1, bios_ok is 0
    // and bios_needs_prepare is 1, the pair that leads to the regen and play prompts.
    m->bios_needs_prepare = !v.usable && v.prepare_available;
    lm_copy(m->bios_message, message);
  } else if (message[0]) {
    lm_copy(m->bios_message, message);
  } else if (m->bios_ok && !m->bios_name) {
    lm_copy(m->bios_message, "Using OpenBIOS.");
  }
}

// The BIOS is settled: no provisional or pending choice is left, the status is fresh and
// the remembered-setup files say so.
static void settle(LauncherModel *m) {
  m->bios_provisional = 0;
  m->previous_bios_path[0] = m->pending_bios_path[0] = 0;
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

// Ends in one of four ways: nothing changes when the path is the current one, a usable or empty
// path is stored and settled, a hopeless file is refused with the old path kept, and a file that
// can be prepared waits for a confirmation or becomes provisional.
void launcher_model_request_bios_path(LauncherModel *m, const char *path) {
  if (!m) return;
  char candidate[512] = {};
  if (path && *path) full_path(path, candidate);
  const char *current = m->settings.bios_path;
  if (!candidate[0] && !current[0]) return;
  if (candidate[0] && current[0] && !strcasecmp(candidate, current)) return;
  VarnLauncherCBiosVerify v;
  bool have = false;
  const int32_t filled = run_check(m, candidate, &v, &have);
  if (!have) {
    lm_copy(m->settings.bios_path, candidate);
    return settle(m);
  }
  if (!filled) {
    // A failed check on a named file counts as preparable, so the choice goes on to the prompt
    // below and is not refused outright.
    lm_copy(v.message, "BIOS verification failed.");
    v.usable = 0;
    v.prepare_available = candidate[0] != 0;
  }
  // This has to come before the refusal test: a failed check on the empty path leaves both usable
  // and prepare_available at 0, which would be refused there.
  if (!candidate[0]) {  // the open BIOS is always taken
    m->settings.bios_path[0] = 0;
    return settle(m);
  }
  if (!v.usable && !v.prepare_available) {
    lm_copy(m->bios_message, v.message[0] ? v.message : "That file is not a usable BIOS.");
    // The path in use stays as it was. The flag and message describe the refused file only until
    // the next status refresh clears them.
    m->bios_rejected = 1;
    return;
  }
  if (v.usable) {
    lm_copy(m->settings.bios_path, candidate);
    return settle(m);
  }
  lm_copy(m->pending_bios_path, candidate);
  lm_copy(m->bios_message, v.message[0] ? v.message
                                        : "This retail BIOS is not compiled into the current build. Generate & "
                                          "rebuild to add it (or Use OpenBIOS).");
  // Outside setup the path is only pending: settings.bios_path keeps its value, and
  // launcher_model_bios_confirm_cancel can simply drop the candidate.
  if (!m->setup_active) {
    m->bios_confirm_prompt = 1;
    return;
  }
  // The earlier path is saved only on the first provisional choice. With A in use, choosing B and
  // then C keeps A as the previous path, so a revert returns to A and not to the equally
  // unprepared B.
  if (!m->bios_provisional) lm_copy(m->previous_bios_path, m->settings.bios_path);
  lm_copy(m->settings.bios_path, candidate);
  m->bios_provisional = 1;
  char kept[256];
  // The refresh empties bios_message, so the text is carried across it and put back only when the
  // refresh has nothing to say itself.
  lm_copy(kept, m->bios_message);
  launcher_model_refresh_bios_status(m);
  if (!m->bios_message[0]) lm_copy(m->bios_message, kept);
}

// Stores the path whatever the check thinks of it; the verdict shows only in the refreshed status.
// A provisional choice ends here without its previous path being restored.
void launcher_model_set_bios_path(LauncherModel *m, const char *path) {
  if (!m) return;
  if (path && *path)
    full_path(path, m->settings.bios_path);
  else
    m->settings.bios_path[0] = 0;
  settle(m);
}

void launcher_model_bios_confirm_cancel(LauncherModel *m) {
  if (!m) return;
  m->bios_confirm_prompt = 0;
  m->pending_bios_path[0] = 0;
  // When the prompt was reached from setup, cancelling returns there. The refresh then replaces
  // the pending file's message with the status of the BIOS still set.
  if (m->regen_from_setup) {
    m->regen_from_setup = 0;
    m->setup_active = 1;
  }
  launcher_model_refresh_bios_status(m);
}

bool launcher_model_bios_applies(const LauncherModel *m) { return m && m->uses_bios && !m->bios_built_in; }
bool launcher_model_bios_missing(const LauncherModel *m) {
  return launcher_model_bios_applies(m) && !m->bios_ok;
}

// True only when the BIOS itself is the obstacle. Missing or refused media and a running job give
// false, so false does not mean that the game can start; launcher_model_can_launch decides that. A
// failed BIOS that needs no preparing counts only when bios_name is unset.
bool launcher_model_bios_blocks_play(const LauncherModel *m) {
  if (!m || !m->uses_bios || m->job_running || !m->media_loaded || media_unreadable(m)) return false;
  if (is_disc_profile(m) && verdict_refused(m)) return false;
  if (!m->settings.bios_path[0]) return false;
  return m->bios_needs_prepare || (!m->bios_name && !m->bios_ok);
}

void launcher_model_bios_play_prompt(LauncherModel *m) {
  if (m) m->bios_play_prompt = 1;
}
void launcher_model_bios_play_use_openbios(LauncherModel *m) {
  if (!m) return;
  m->bios_play_prompt = 0;
  // The empty path still runs through the check but is taken whatever it says. If it is already in
  // use, the request returns at once.
  launcher_model_request_bios_path(m, "");
}
void launcher_model_bios_play_cancel(LauncherModel *m) {
  if (m) m->bios_play_prompt = 0;
}

bool launcher_model_bios_prepare_available(const LauncherModel *m) {
  return m && m->setup_host_present && m->bios_prepare;
}
static const char *or_default(const char *text, const char *fallback) { return text && *text ? text : fallback; }
const char *launcher_model_bios_prepare_title(const LauncherModel *m) {
  return or_default(m ? m->bios_prepare_title : nullptr, "Prepare this BIOS");
}
const char *launcher_model_bios_prepare_note(const LauncherModel *m) {
  return or_default(m ? m->bios_prepare_note : nullptr,
                    "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on "
                    "this machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.");
}
const char *launcher_model_bios_prepare_button(const LauncherModel *m) {
  return or_default(m ? m->bios_prepare_button : nullptr, "Prepare BIOS");
}

bool launcher_model_setup_media_confirm_only(const LauncherModel *m) {
  return m && m->setup_host_present && !m->build_required && (m->prepare_generate || m->prepare_disc);
}
bool launcher_model_setup_needs_bios_regen(const LauncherModel *m) {
  return m && m->setup_host_present && m->uses_bios && m->settings.bios_path[0] && m->bios_needs_prepare;
}

// Returns the first reason that applies, so the order of the tests decides what the user is told.
// Null means either that nothing blocks or that no regen is needed, which is why
// launcher_model_can_start_bios_regen tests the need as well.
const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *m) {
  if (!launcher_model_setup_needs_bios_regen(m)) return nullptr;
  if (m->job_running) return "Wait for the current job to finish";
  // A game with its own prepare step needs no disc, so the generate and media tests below are
  // skipped.
  if (m->bios_prepare) return nullptr;
  if (!m->prepare_generate && !m->prepare_disc) return "Generate is unavailable (project/SDK not found)";
  if (!m->media_loaded || !m->media_path[0] || media_unreadable(m)) return "Select a disc image first";
  if (m->disc_count > 1 && launcher_model_discs_ready_count(m) < m->disc_count)
    return "Locate every disc of the set first";
  if (is_disc_profile(m) && verdict_refused(m)) return "Disc image not accepted";
  return nullptr;
}

bool launcher_model_can_start_bios_regen(const LauncherModel *m) {
  return launcher_model_setup_needs_bios_regen(m) && !launcher_model_setup_bios_regen_blocker(m);
}

bool launcher_model_can_finish_setup(const LauncherModel *m) {
  if (!m || m->job_running || !m->media_loaded || !m->media_path[0]) return false;
  if (m->uses_bios && !m->bios_ok) return false;
  // Every disc of a set must open, not just the loaded one; one missing file keeps setup from
  // finishing.
  if (m->disc_count > 1)
    for (int i = 0; i < m->disc_count; i++)
      if (!lm_opens(launcher_model_disc_path(m, i))) return false;
  if (m->build_required && !m->setup_job_done) return false;
  // With netplay enabled, the tracks must be verified too, even for a disc that is otherwise
  // accepted.
  if (is_disc_profile(m) && (verdict_refused(m) || (m->netplay_enabled && !m->disc_identity.tracks_ok))) return false;
  return true;
}

// Does nothing while a condition is unmet, so setup stays open. The files are written before setup
// is closed.
void launcher_model_finish_setup(LauncherModel *m) {
  if (!launcher_model_can_finish_setup(m)) return;
  lm_persist_setup_sidecars(m);
  m->setup_active = 0;
  m->job_message[0] = m->notice[0] = 0;
}

bool launcher_model_can_launch(const LauncherModel *m) {
  if (!m || !m->media_loaded || media_unreadable(m)) return false;
  // A patch that is switched on without a file chosen blocks the launch; switching it off lifts
  // the block.
  if (m->rom_patch_offered && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0]) return false;
  if (is_disc_profile(m)) {
    if (verdict_refused(m)) return false;
  } else if (m->identity_status != 1 && m->identity_status != 2) {
    return false;
  }
  if (m->uses_bios && !m->bios_ok) return false;
  return !m->job_running;
}

// Stricter than launching: a disc with status 2 can launch but cannot be used for netplay, which
// also needs good tracks and a fingerprint. Profiles without discs pass with netplay enabled
// alone.
bool launcher_model_netplay_disc_ok(const LauncherModel *m) {
  if (!m || !m->netplay_enabled) return false;
  if (!is_disc_profile(m)) return true;
  return m->media_loaded && m->disc_identity.status == 1 && m->disc_identity.tracks_ok &&
         m->disc_identity.fingerprint[0];
}

bool launcher_model_can_advance_toolchain(const LauncherModel *m) {
  if (!m) return false;
  if (!m->toolchain_offered) return true;
  if (m->job_running) return false;
  // A ready toolchain with a pending update passes only once that update is skipped. An automatic
  // download or a chosen zip passes even with no toolchain ready.
  return (m->toolchain_ready && (!m->toolchain_update_pending || m->toolchain_update_skipped)) ||
         m->toolchain_auto_download || m->toolchain_zip_path[0];
}

void launcher_model_skip_toolchain_update(LauncherModel *m) {
  if (!m || !m->toolchain_offered || !m->toolchain_ready || !m->toolchain_update_pending) return;
  m->toolchain_update_skipped = 1;
  m->setup_step = 1;
  m->notice[0] = 0;
  lm_copy(m->job_message, "Keeping current toolchain — continue with BIOS and disc.");
}

void lm_bios_revert_uncommitted(LauncherModel *m) {
  if (!m || !m->bios_provisional) return;
  // The previous path must be copied back before settle, which empties it.
  lm_copy(m->settings.bios_path, m->previous_bios_path);
  settle(m);
}

// Keeps the provisional path as the real one. The status is not recomputed here, so the flags stay
// as the last refresh left them.
void launcher_bios_commit(LauncherModel *m) {
  if (!m || !m->bios_provisional) return;
  m->bios_provisional = 0;
  m->previous_bios_path[0] = m->pending_bios_path[0] = 0;
  lm_persist_setup_sidecars(m);
}

// The disc path of roster entry i (chosen, else the roster's default, else empty).
static const char *roster_path(const LauncherModel *m, int i) { return launcher_model_disc_path(m, i); }

// One folder's three files; an empty value removes its file.
static void write_three(const std::string &folder, const char *media, const std::string &discs, const char *bios) {
  lm_write_sidecar_in_dir(folder.c_str(), "rom.cfg", media);
  lm_write_sidecar_in_dir(folder.c_str(), "disc.cfg", discs.c_str());
  lm_write_sidecar_in_dir(folder.c_str(), "bios.cfg", bios);
}

// Writes the same three values to up to three places: the empty folder name, the program's folder
// and the folder of relaunch_exe. The game's own callback is told as well, even when
// no_setup_files suppresses the files.
void lm_persist_setup_sidecars(LauncherModel *m) {
  if (!m) return;
  const char *media = m->media_loaded ? m->media_path : "";
  const char *bios = m->uses_bios ? m->settings.bios_path : "";
  std::string discs = media;
  if (m->disc_count > 1) {
    std::string list;
    bool any = false;
    for (int i = 0; i < m->disc_count; i++) {
      if (i) list += '\n';
      list += roster_path(m, i);
      any = any || lm_opens(roster_path(m, i));
    }
    // One line per disc, in roster order: if the second of three has no path, its line stays blank
    // so the third keeps its place. A list over 4158 characters, or one in which no disc opens,
    // falls back to the loaded media's path.
    if (list.size() <= 4158 && any) discs = list;
  }
  if (!m->no_setup_files) {
    write_three("", media, discs, bios);
    const std::string exe = plat_exe_dir();
    if (!exe.empty() && exe.size() <= 1023) write_three(exe, media, discs, bios);
    // The later of the last slash and the last backslash ends the folder, so "/opt/game/run" gives
    // "/opt/game". A separator at the very start, as in "/run", is skipped.
    const char *slash = std::max(std::strrchr(m->relaunch_exe, '/'), std::strrchr(m->relaunch_exe, '\\'));
    if (slash && slash != m->relaunch_exe && slash - m->relaunch_exe < 1024)
      write_three(std::string(m->relaunch_exe, (size_t)(slash - m->relaunch_exe)), media, discs, bios);
  }
  if (m->disc_count > 1 && m->persist_setup_discs) {
    // At most 8 paths are passed on, and the array lives only until the callback returns.
    const char *paths[8];
    const int count = std::min(m->disc_count, 8);
    for (int i = 0; i < count; i++) paths[i] = roster_path(m, i);
    m->persist_setup_discs(m->setup_user, paths, count, bios);
  } else if (m->persist_setup) {
    m->persist_setup(m->setup_user, media, bios);
  }
}
