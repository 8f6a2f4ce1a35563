// Open-file dialogs through zenity or kdialog (argument vectors, never a shell), then
// the launcher's registered browser. Owns the registered browser pointer.
#include "runtime/platform/plat_dialog.h"

#include <cctype>
#include <filesystem>

#include "runtime/platform/plat_files.h"
#include "runtime/platform/plat_process.h"

static PlatFileBrowser s_browser = nullptr;

void plat_dialog_set_browser(PlatFileBrowser browser) { s_browser = browser; }

// Dialog programs match globs case-sensitively, while the filters are meant without
// regard to case: "*.cue" also shows GAME.CUE.
static std::string glob_any_case(const std::string &pattern) {
  if (pattern == "*.*") return "*";
  std::string out;
  for (char c : pattern) {
    unsigned char u = (unsigned char)c;
    if (std::isalpha(u)) {
      out += '[';
      out += (char)std::tolower(u);
      out += (char)std::toupper(u);
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

// The patterns of one filter, blank-separated, as both dialog programs take them.
static std::string filter_globs(const PlatFileFilter &f) {
  std::string out;
  size_t start = 0;
  while (start <= f.patterns.size()) {
    size_t end = f.patterns.find(';', start);
    if (end == std::string::npos) end = f.patterns.size();
    std::string p = f.patterns.substr(start, end - start);
    if (!p.empty()) {
      if (!out.empty()) out += ' ';
      out += glob_any_case(p);
    }
    start = end + 1;
  }
  return out;
}

static std::vector<std::string> zenity_argv(const std::string &title, const std::vector<PlatFileFilter> &filters) {
  std::vector<std::string> argv = {"zenity", "--file-selection", "--title=" + title};
  for (const auto &f : filters) argv.push_back("--file-filter=" + f.label + " | " + filter_globs(f));
  return argv;
}

static std::vector<std::string> kdialog_argv(const std::string &title, const std::vector<PlatFileFilter> &filters) {
  std::string filter;
  for (const auto &f : filters) {
    if (!filter.empty()) filter += '\n';
    filter += filter_globs(f) + "|" + f.label;
  }
  return {"kdialog", "--title", title, "--getopenfilename", ".", filter};
}

// Runs one dialog program. Exit status 0 with a line is a choice, 1 a cancel; anything
// else (no display, a crash) means this program cannot show the dialog.
enum DialogKind { DIALOG_OPEN, DIALOG_SAVE, DIALOG_FOLDER };

static int run_dialog(const std::vector<std::string> &argv, std::string *out, std::string *why,
                      DialogKind kind = DIALOG_OPEN) {
  PlatSpawnOptions opt;
  opt.merge_stderr = false;
  std::string first;
  bool have_line = false;
  int status = 0;
  std::string err;
  if (!plat_spawn_lines(argv, opt,
                        [&](const std::string &line) {
                          if (!have_line && !line.empty()) {
                            first = line;
                            have_line = true;
                          }
                        },
                        &status, &err)) {
    *why = err;
    return PLAT_DIALOG_UNAVAILABLE;
  }
  if (status == 1) return PLAT_DIALOG_CANCELLED;
  if (status != 0) {
    *why = argv[0] + " failed with status " + std::to_string(status);
    return PLAT_DIALOG_UNAVAILABLE;
  }
  if (!have_line) return PLAT_DIALOG_CANCELLED;
  if (kind == DIALOG_OPEN && !plat_is_regular_file(first)) return PLAT_DIALOG_CANCELLED;
  std::error_code ec;
  if (kind == DIALOG_FOLDER && !std::filesystem::is_directory(first, ec)) return PLAT_DIALOG_CANCELLED;
  *out = first;
  return PLAT_DIALOG_CHOSEN;
}

int plat_dialog_open_file(const std::string &title, const std::vector<PlatFileFilter> &filters, std::string *out,
                          std::string *err) {
  std::string reasons;
  const std::vector<std::string> programs[] = {zenity_argv(title, filters), kdialog_argv(title, filters)};
  for (const auto &argv : programs) {
    if (plat_find_on_path(argv[0]).empty()) continue;
    std::string why;
    std::string chosen;
    int r = run_dialog(argv, &chosen, &why);
    if (r == PLAT_DIALOG_CHOSEN) *out = chosen;
    if (r != PLAT_DIALOG_UNAVAILABLE) return r;
    reasons += (reasons.empty() ? "" : "; ") + why;
  }
  if (s_browser) {
    std::string chosen;
    int r = s_browser(title, filters, &chosen);
    if (r == PLAT_DIALOG_CHOSEN && !plat_is_regular_file(chosen)) r = PLAT_DIALOG_CANCELLED;
    if (r == PLAT_DIALOG_CHOSEN) *out = chosen;
    if (r != PLAT_DIALOG_UNAVAILABLE) return r;
  }
  if (err) *err = reasons.empty() ? "no dialog available" : "no dialog available (" + reasons + ")";
  return PLAT_DIALOG_UNAVAILABLE;
}

// The first dialog program on PATH that can show the dialog.
static int run_first(const std::vector<std::string> (&programs)[2], DialogKind kind, std::string *out,
                     std::string *err) {
  std::string reasons;
  for (const auto &argv : programs) {
    if (plat_find_on_path(argv[0]).empty()) continue;
    std::string why, chosen;
    const int r = run_dialog(argv, &chosen, &why, kind);
    if (r == PLAT_DIALOG_CHOSEN) *out = chosen;
    if (r != PLAT_DIALOG_UNAVAILABLE) return r;
    reasons += (reasons.empty() ? "" : "; ") + why;
  }
  if (err) *err = reasons.empty() ? "no dialog available" : "no dialog available (" + reasons + ")";
  return PLAT_DIALOG_UNAVAILABLE;
}

int plat_dialog_save_file(const std::string &title, const std::vector<PlatFileFilter> &filters, std::string *out,
                          std::string *err) {
  std::vector<std::string> zenity = zenity_argv(title, filters);
  zenity.insert(zenity.begin() + 2, {"--save", "--confirm-overwrite"});
  std::vector<std::string> kdialog = kdialog_argv(title, filters);
  kdialog[3] = "--getsavefilename";
  const std::vector<std::string> programs[2] = {zenity, kdialog};
  return run_first(programs, DIALOG_SAVE, out, err);
}

int plat_dialog_pick_folder(const std::string &title, std::string *out, std::string *err) {
  const std::vector<std::string> programs[2] = {{"zenity", "--file-selection", "--directory", "--title=" + title},
                                                {"kdialog", "--title", title, "--getexistingdirectory", "."}};
  return run_first(programs, DIALOG_FOLDER, out, err);
}

bool plat_dialog_available() { return !plat_find_on_path("zenity").empty() || !plat_find_on_path("kdialog").empty(); }

void plat_dialog_warning(const std::string &title, const std::string &text) {
  const std::vector<std::string> programs[2] = {{"zenity", "--warning", "--title=" + title, "--text=" + text},
                                                {"kdialog", "--title", title, "--sorry", text}};
  std::string ignored;
  std::string chosen;
  for (const auto &argv : programs)
    if (!plat_find_on_path(argv[0]).empty() && run_dialog(argv, &chosen, &ignored) != PLAT_DIALOG_UNAVAILABLE) return;
}
