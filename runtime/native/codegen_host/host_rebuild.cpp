// The deferred rebuild: a POSIX shell script in the build folder that waits until this
// process has gone, has the SDK make sure of the toolchain, rebuilds the program with
// cmake through the SDK and starts the rebuilt program with its launcher. Every value
// is a single-quoted assignment and every use is "$NAME", so no path (spaces, quotes,
// "$(...)") can change what the script runs.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "runtime/native/codegen_host/host_state.h"
#include "runtime/platform/plat_files.h"

namespace fs = std::filesystem;

// 'value' with every ' written as '\''.
static std::string sh_quote(const std::string &value) {
  // Inside single quotes the shell expands nothing, and only a quote can end them. So it's becomes
  // 'it'\''s': close, an escaped quote, reopen.
  std::string out = "'";
  for (char c : value) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Builds the script from g_host as it stands now, so Python, the toolchain folder and the build
// settings must be resolved before the call. A non-empty disc selects the profile-guided variant.
static std::string script_text(const std::string &pgo_disc) {
  const bool pgo = !pgo_disc.empty();
  std::string s = "#!/bin/sh\n";
  s += "# " + g_host.display + (pgo ? " - PGO optimize" : " - rebuilding") + ": written by the program, run after it exits\n";
  // Only the value is quoted; `name` goes in as it is and must be a plain shell identifier.
  auto set = [&](const char *name, const std::string &value) { s += std::string(name) + "=" + sh_quote(value) + "\n"; };
  set("PARENT_PID", std::to_string((long)::getpid()));
  set("PYTHON", g_host.python);
  set("CLI", g_host.cli_path);
  set("ROOT", g_host.project_root);
  set("CONFIG", g_host.game_toml);
  set("BUILD_DIR", g_host.build_dir);
  set("TARGET", g_host.cmake_target);
  set("EXE_BASE", g_host.exe_basename);
  set("EXE", g_host.exe_path);
  set("GAME_NAME", g_host.display);
  std::string marker;
  set("GEN_MARKER", host_join(&marker, 1200, g_host.project_root, host_game_dispatch_rel()) ? marker : "");
  set("TC_BIN", g_host.toolchain_bin);
  // DISC is used by the profile-guided command alone, so the other variant does not define it.
  if (pgo) set("DISC", pgo_disc);
  // The raw strings reach the script unchanged; the shell expands each $NAME when it runs. Signal
  // 0 delivers nothing and only tests whether the process exists, so the loop polls once a second
  // until it is gone.
  s += R"(echo "Waiting for $GAME_NAME to exit..."
while kill -0 "$PARENT_PID" 2>/dev/null; do sleep 1; done
echo "Ensuring toolchain..."
cd "$ROOT" || exit 1
if [ -n "$TC_BIN" ]; then PATH="$TC_BIN:$PATH"; export PATH; fi
if ! "$PYTHON" "$CLI" ensure-toolchain --project-root "$ROOT"; then
  echo
  echo "Toolchain missing. Install cmake and a C/C++ compiler, or set"
  echo "KESTROM_TOOLCHAIN_DIR / pass --toolchain-zip on rebuild."
  exit 1
fi
)";
  if (pgo)
    s += R"(echo "PGO optimize (instrument + train + rebuild)..."
"$PYTHON" "$CLI" rebuild --project-root "$ROOT" --config "$CONFIG" --build-dir "$BUILD_DIR" --target "$TARGET" --exe-basename "$EXE_BASE" --disc "$DISC" --force-pgo --pgo-video
)";
  else
    s += R"(echo "Building..."
"$PYTHON" "$CLI" rebuild --project-root "$ROOT" --config "$CONFIG" --build-dir "$BUILD_DIR" --target "$TARGET" --exe-basename "$EXE_BASE" --no-pgo --prune-after build-intermediates
)";
  // This text must directly follow the rebuild command, because $? holds the status of the last
  // command run; an echo in between would hide a failed build. The name the build published
  // replaces EXE only if it is a plain file name, so "../x" is dropped and EXE_FINAL stays EXE.
  // The final exec replaces the shell with the program.
  s += R"(if [ $? -ne 0 ]; then
  echo
  echo "Build failed. Fix the errors above, then rebuild manually."
  exit 1
fi
EXE_FINAL="$EXE"
PUBLISHED=
if [ -f "$BUILD_DIR/psxvarn_exe_name-$TARGET.txt" ]; then IFS= read -r PUBLISHED < "$BUILD_DIR/psxvarn_exe_name-$TARGET.txt"; fi
case "$PUBLISHED" in */* | . | ..) PUBLISHED= ;; esac
if [ -n "$PUBLISHED" ] && [ -f "$BUILD_DIR/$PUBLISHED" ]; then EXE_FINAL="$BUILD_DIR/$PUBLISHED"; fi
if [ -n "$GEN_MARKER" ] && [ ! -e "$GEN_MARKER" ]; then
  echo
  echo "Build finished but the generated game code is missing:"
  echo "  $GEN_MARKER"
  echo "Launching now would reopen setup in a loop. Please report"
  echo "this to the port maintainer: the boot-EXE name in"
  echo "game.toml disagrees with the generated dispatch name."
  exit 1
fi
if [ ! -x "$EXE_FINAL" ]; then
  echo
  echo "Build finished but the game executable is missing:"
  echo "  $EXE_FINAL"
  exit 1
fi
echo "Starting $GAME_NAME..."
cd "$ROOT" || exit 1
exec "$EXE_FINAL" --launcher
)";
  return s;
}

// The rebuild job, or with `pgo` the profile-guided one trained on the disc.
static int32_t rebuild_ex(const char *disc_path, bool pgo, char *out, size_t out_size, char *error, size_t error_size,
                          PsxCodegenProgress progress, void *user) {
  // Cleared first and set again only once the script is written, so a failed attempt cannot leave
  // the flag from an earlier success.
  g_host.relaunch_is_helper = false;
  if (!g_host.ready || g_host.build_dir.empty())
    return host_fail(error, error_size, "CMake build environment is not available.");
  // A plain rebuild drops the disc here, since script_text picks its variant by whether this
  // string is empty.
  const std::string disc = pgo && disc_path ? disc_path : "";
  if (pgo && g_host.cfg && host_discovery_sources_missing(g_host.cfg))
    return host_fail(error, error_size,
                     "Generated game C is missing — finish Generate & rebuild in the setup wizard first.");
  // An empty path fails this test too, so a profile-guided job cannot reach script_text with ""
  // and turn into a plain rebuild.
  if (pgo && !host_is_file(disc)) return host_fail(error, error_size, "Select a playable disc image before optimizing FMV.");
  // May install the toolchain, and has to run before script_text, which copies g_host.python and
  // g_host.toolchain_bin into the script.
  if (!host_ensure_python(true, error, error_size, progress, user)) return 0;
  host_report(progress, user, 0.4f, pgo ? "Scheduling PGO optimize after exit…" : "Scheduling rebuild after exit…");
  std::string helper;
  if (!host_join(&helper, kPathCap, g_host.build_dir, "varn_deferred_rebuild.sh"))
    return host_fail(error, error_size, "Failed to form helper path.");
  g_host.helper_path = helper;
  if (!host_mkdir_p(g_host.build_dir)) return host_fail(error, error_size, "Failed to create build dir: " + g_host.build_dir);
  std::string err;
  if (!plat_write_file_atomic(helper, script_text(disc), &err))
    return host_fail(error, error_size, "Failed to write rebuild helper: " + helper);
  ::chmod(helper.c_str(), 0700);
  // From here the job counts as scheduled: `out` receives the script's path, and nothing has been
  // built yet.
  g_host.relaunch_is_helper = true;
  host_copy_out(out, out_size, helper);
  host_report(progress, user, 1.0f,
              pgo ? "Exiting so the program can run PGO train + rebuild…" : "Exiting so the program can be rebuilt safely…");
  return 1;
}

int32_t host_rebuild_game(const char *disc_path, char *out, size_t out_size, char *error, size_t error_size,
                          PsxCodegenProgress progress, void *user) {
  // The disc is passed along but has no effect on a plain rebuild.
  return rebuild_ex(disc_path, false, out, out_size, error, error_size, progress, user);
}

int32_t host_pgo_optimize(const char *disc_path, char *out, size_t out_size, char *error, size_t error_size,
                          PsxCodegenProgress progress, void *user) {
  return rebuild_ex(disc_path, true, out, out_size, error, error_size, progress, user);
}
