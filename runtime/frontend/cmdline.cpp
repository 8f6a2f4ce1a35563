// The command line's argument loop, path joining, run-mode switches and the mod plugin
// audit report.
#include "runtime/frontend/cmdline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "runtime/mods/mod_plugin_audit.h"
#include "runtime/support/log.h"
#include "runtime/support/paths.h"
#include "runtime/support/psx_switch.h"

// Turns argv into an options record and a netplay configuration, and runs the plugin audit. The
// parse loop compares each argument with the known options in one long chain; a branch that takes
// a value moves the loop index past it, so the value is not read again as an option. Path values
// may swallow several arguments. Whatever begins with a dash and matches no branch becomes a
// mistake for the caller to report, and the run-mode switches are laid over the result afterwards.
bool cmdline_has(int argc, const char *const *argv, const char *option) {
  for (int i = 1; i < argc; i++)
    if (std::strcmp(argv[i], option) == 0) return true;
  return false;
}

static bool starts_with_dashes(const char *arg) { return arg[0] == '-' && arg[1] == '-'; }

// The value of a path option at argv[i] (the option itself): the longest existing join
// of argv[i+1] with the arguments after it, else argv[i+1]; *last is its last argument.
static std::string joined_path(int argc, const char *const *argv, int i, int *last) {
  // Needs i + 1 < argc, which callers check through has_value. For --game /my games/a b.toml the
  // candidates are "/my", "/my games/a" and "/my games/a b.toml"; if the last exists it wins and
  // *last is i + 3. The loop goes on after a hit because a longer join may exist too.
  std::string candidate = argv[i + 1], best;
  *last = i + 1;
  if (PSXVarnV4::host_path_exists(candidate)) best = candidate;
  for (int j = i + 2; j < argc && !starts_with_dashes(argv[j]); j++) {
    candidate += std::string(" ") + argv[j];
    if (PSXVarnV4::host_path_exists(candidate)) {
      best = candidate;
      *last = j;
    }
  }
  // When nothing exists, *last is still i + 1, so the words after the first are parsed as
  // arguments of their own.
  return best.empty() ? argv[i + 1] : best;
}

// The options that take a value, for the message when it is missing.
static bool takes_value(const char *arg) {
  // Must list the same options that cmdline_parse tests together with has_value. One left out
  // would be reported as unknown when its value is missing.
  static const char *const kWithValue[] = {"--bios",         "--game",      "--disc",           "--debug-port",
                                           "--memcard-dir",  "--renderer",  "--window-title",   "--netplay-query",
                                           "--net-slot",     "--net-bind",  "--net-input-player", "--net-peer",
                                           "--net-delay",    "--net-session-id"};
  for (const char *name : kWithValue)
    if (!std::strcmp(arg, name)) return true;
  return false;
}

void cmdline_parse(int argc, const char *const *argv, EntryOptions *out, PsxNetplayConfig *netplay) {
  for (int i = 1; i < argc; i++) {
    const char *arg = argv[i];
    // Only says that another argument follows, whatever it looks like. An option at the end of
    // argv fails its own branch for this reason and falls down to the '-' branch, which reports
    // the missing value.
    const bool has_value = i + 1 < argc;
    auto is = [&](const char *name) { return std::strcmp(arg, name) == 0; };
    // A path value; the loop goes on after the last argument joined into it.
    auto path_value = [&]() {
      int last;
      std::string value = joined_path(argc, argv, i, &last);
      // The lambda captures i by reference, so this moves the loop itself.
      i = last;
      return value;
    };
    if (is("--bios") && has_value) {
      out->bios = path_value();
      out->bios_given = true;
    } else if (is("--game") && has_value) {
      out->game = path_value();
    } else if (is("--disc") && has_value) {
      out->disc = path_value();
    } else if (is("--debug-port") && has_value) {
      // The user's explicit ask is the only thing that starts the debug server.
      const char *v = argv[++i];
      char *end = nullptr;
      const long port = std::strtol(v, &end, 10);
      // The whole text must be a number: "80x" stops at x and is refused, as is 70000. debug_port
      // then keeps its earlier value.
      if (end != v && !*end && port >= 1 && port <= 65535)
        out->debug_port = (int)port;
      else
        psx_log_err("ignoring --debug-port %s: a port is a number from 1 to 65535\n", v);
    } else if (is("--memcard-dir") && has_value) {
      out->memcard_dir = path_value();
    } else if (is("--renderer") && has_value) {
      const char *v = argv[++i];
      if (!std::strcmp(v, "software"))
        out->renderer = 0;
      else if (!std::strcmp(v, "opengl"))
        out->renderer = 1;
      else if (!std::strcmp(v, "vulkan"))
        out->renderer = 2;
      else
        psx_log_err("ignoring --renderer %s: the renderers are software, opengl and vulkan\n", v);
    } else if (is("--window-title") && has_value) {
      out->window_title = argv[++i];
    } else if (is("--netplay-query") && has_value) {
      // The query text is stepped over, not stored; left in place it would be taken for a
      // positional argument.
      i++;
      out->launcher_request = true;
    } else if (is("--launcher")) {
      out->launcher_request = true;
      setenv("VARN_LAUNCHER_PREGAME", "1", 1);
    } else if (is("--no-launcher")) {
      out->no_launcher = true;
    } else if (is("--game-mode")) {
      out->game_mode = 1;
    } else if (is("--no-game-mode")) {
      out->game_mode = 0;
    } else if (is("--headless-opengl")) {
      out->headless = out->headless_opengl = out->no_launcher = true;
    } else if (is("--headless")) {
      out->headless = out->no_launcher = true;
    } else if (is("--hidden-window")) {
      out->hidden_window = out->no_launcher = true;
    } else if (is("--netplay")) {
      netplay->enabled = 1;
    } else if (is("--net-slot") && has_value) {
      // Giving any netplay detail turns netplay on, so --netplay is not needed beside it.
      netplay->enabled = 1;
      netplay->slot = std::atoi(argv[++i]);
    } else if (is("--net-input-player") && has_value) {
      netplay->enabled = 1;
      netplay->input_player = std::atoi(argv[++i]);
    } else if (is("--net-bind") && has_value) {
      netplay->enabled = 1;
      psx_netplay_set_address(netplay->bind, argv[++i]);
    } else if (is("--net-peer") && has_value) {
      netplay->enabled = 1;
      psx_netplay_set_address(netplay->peer, argv[++i]);
    } else if (is("--net-delay") && has_value) {
      netplay->enabled = 1;
      netplay->delay = std::atoi(argv[++i]);
    } else if (is("--net-session-id") && has_value) {
      netplay->enabled = 1;
      netplay->session_id = (uint32_t)std::strtoul(argv[++i], nullptr, 10);
    } else if (arg[0] == '-') {
      out->mistakes.push_back(takes_value(arg) ? std::string(arg) + " needs a value"
                                               : std::string("unknown option ") + arg);
    } else if (!out->bios_given) {
      // Taken only while no BIOS has been chosen. After --bios a positional argument is refused,
      // whereas a --bios that comes later replaces a positional one.
      out->bios = arg;
      out->bios_given = true;
    } else {
      psx_log_err("ignoring unexpected positional argument after BIOS selection: %s\n", arg);
    }
  }
}

void cmdline_apply_run_mode(EntryOptions *out) {
  // The switches can turn a mode on but not off, so options already parsed keep their effect.
  if (psx_switch_on(PSX_SW_HEADLESS)) out->headless = out->no_launcher = true;
  if (psx_switch_on(PSX_SW_HIDDEN_WINDOW)) out->hidden_window = true;
}

int cmdline_audit_mod_plugins(int argc, const char *const *argv) {
  std::vector<std::filesystem::path> roots;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--audit-mod-plugins") != 0) continue;
    for (int j = i + 1; j < argc && !starts_with_dashes(argv[j]); j++) roots.emplace_back(argv[j]);
    break;
  }
  const PSXVarnV4::ModPluginAudit audit = PSXVarnV4::mod_audit_registered_plugins(roots);
  std::printf("mod plugin audit: %zu manifest(s), %zu declared id(s), %zu registered id(s)\n", audit.manifests,
              audit.declared.size(), PSXVarnV4::mod_registered_plugin_ids().size());
  for (const std::string &e : audit.errors) std::printf("  manifest error: %s\n", e.c_str());
  for (const std::string &id : audit.undeclared) std::printf("  UNDECLARED (can never run): %s\n", id.c_str());
  // Naming no folder is a FAIL even without errors, so an audit given no folders cannot pass.
  const bool pass = !roots.empty() && audit.errors.empty() && audit.undeclared.empty();
  std::printf("mod plugin audit: %s\n", pass ? "PASS" : "FAIL");
  std::fflush(stdout);
  return pass ? 0 : 1;
}
