// The launcher model's view of the game's mods: the records the mod provider fills,
// fetched into the model, the listing rules for hidden features, the preparation of the
// mod plan (its worker thread is the launcher's mod commit thread), the edits the mod
// views share and the URLs they open.
#include "launcher/model/launcher_mods.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <vector>

#include "launcher/model/launcher_bios_status.h"
#include "launcher/model/launcher_model.h"
#include "launcher/stores/launcher_text.h"

namespace fs = std::filesystem;

// Stands in wherever the provider gives a null or empty error text, so a failure never shows a
// blank message.
static constexpr const char *kFailed = "The mod operation failed.";

// ---- listing

int launcher_mod_feature_concealed(const VarnLauncherCModProvider *p, const VarnLauncherCModFeature *f) {
  return p && f && f->hidden && p->hide_hidden_features ? 1 : 0;
}

// A hidden feature still shows while it is enabled, unless the provider sets hide_hidden_features.
// A null provider counts as not setting it.
int launcher_mod_feature_listed(const VarnLauncherCModProvider *p, const VarnLauncherCModFeature *f) {
  if (!f) return 0;
  if (!f->hidden) return 1;
  if (p && p->hide_hidden_features) return 0;
  return f->enabled ? 1 : 0;
}

// A package drops out only when it has features and all of them are hidden. One visible feature
// keeps it, and so does having no features at all, because found then stays false.
int launcher_mod_package_listed(const VarnLauncherCModProvider *p, const char *package_id) {
  if (!p || !p->feature_count || !p->feature_get || !package_id || !p->hide_hidden_features) return 1;
  bool found = false;
  const int32_t n = p->feature_count(p->user);
  for (int32_t i = 0; i < n; i++) {
    VarnLauncherCModFeature f{};
    if (!p->feature_get(p->user, i, &f) || std::strcmp(f.package_id, package_id)) continue;
    if (!f.hidden) return 1;
    found = true;
  }
  return found ? 0 : 1;
}

// Asks the provider directly, so unlike kept_features the result is not capped by the size of the
// model's array.
int launcher_mod_listed_feature_count(const VarnLauncherCModProvider *p) {
  if (!p || !p->feature_count || !p->feature_get) return 0;
  int listed = 0;
  const int32_t n = p->feature_count(p->user);
  for (int32_t i = 0; i < n; i++) {
    VarnLauncherCModFeature f{};
    if (p->feature_get(p->user, i, &f) && launcher_mod_feature_listed(p, &f)) listed++;
  }
  return listed;
}

// Returns the number of records kept, while package_count and feature_count hold what the provider
// reported and can be larger. Loops over the arrays must stop at the kept counts.
int launcher_model_refresh_mods(LauncherModel *m) {
  if (!m) return 0;
  auto &mods = m->mods;
  mods.package_count = mods.feature_count = mods.kept_packages = mods.kept_features = 0;
  const VarnLauncherCModProvider *p = m->mod_provider;
  if (!p) return 0;
  if (p->package_count && p->package_get) {
    mods.package_count = p->package_count(p->user);
    for (int32_t i = 0; i < mods.package_count && mods.kept_packages < (int32_t)std::size(mods.packages); i++)
      if (p->package_get(p->user, i, &mods.packages[mods.kept_packages])) mods.kept_packages++;
  }
  if (p->feature_count && p->feature_get) {
    mods.feature_count = p->feature_count(p->user);
    for (int32_t i = 0; i < mods.feature_count && mods.kept_features < (int32_t)std::size(mods.features); i++) {
      // The record is fetched straight into the next free slot. The slot is claimed only when the
      // fetch succeeds and the feature is listed; otherwise the next fetch overwrites it.
      VarnLauncherCModFeature &f = mods.features[mods.kept_features];
      if (p->feature_get(p->user, i, &f) && launcher_mod_feature_listed(p, &f)) mods.kept_features++;
    }
  }
  return mods.kept_packages + mods.kept_features;
}

// ---- preparation

static void copy_text(char (&out)[1024], const char *text) { lm_copy(out, text && *text ? text : kFailed); }

// The provider's error text, or the default.
static const char *error_of(const VarnLauncherCModProvider *p) {
  const char *e = p && p->error ? p->error(p->user) : nullptr;
  return e && *e ? e : kFailed;
}

// Runs the job that queue() recorded; until this is called a queued job just waits. Clearing
// start_pending first makes a second call do nothing.
void LauncherModCommitJob::start() {
  if (!start_pending) return;
  start_pending = false;
  try {
    // The thread captures this, so the object must stay in place until the thread is joined.
    // Exceptions are caught inside because one leaving a thread function ends the program.
    thread = std::thread([this] {
      bool ok = false;
      try {
        ok = commit(user_data, argument.c_str()) != 0;
        if (!ok) {
          const char *e = error ? error(user_data) : nullptr;
          copy_text(error_text, e);
        }
      } catch (const std::exception &e) {
        copy_text(error_text, e.what());
      } catch (...) {
        copy_text(error_text, "The mod operation raised an exception.");
      }
      succeeded = ok;
      // The release store pairs with the acquire load in collect(), so whoever sees done also sees
      // the final succeeded and error_text. It must stay the last write.
      done.store(true, std::memory_order_release);
    });
  } catch (const std::exception &e) {
    // When no thread can be created, the job is marked finished and failed, so collect() reports
    // it like any other.
    copy_text(error_text, e.what());
    succeeded = false;
    done.store(true, std::memory_order_release);
  }
}

// Answers true once per job, on the first call after it finishes, and false while it is waiting or
// still working.
bool LauncherModCommitJob::collect() {
  if (!running || !done.load(std::memory_order_acquire)) return false;
  if (thread.joinable()) thread.join();
  running = false;
  return true;
}

// Destroying a joinable std::thread terminates the program, so this blocks until the commit
// callback returns.
LauncherModCommitJob::~LauncherModCommitJob() {
  if (thread.joinable()) thread.join();
}

// Records a commit without starting it: 2 means queued, 3 means refused because there is no commit
// callback or a job is already running.
int LauncherModPreparation::queue(const VarnLauncherCModProvider *p, const char *path, bool launching) {
  for_launch = launching;
  if (!p || !p->commit || running) return 3;
  commit = p->commit;
  error = p->error;
  user_data = p->user;
  // The worker reads this copy, so the caller's path buffer need not outlive the call.
  argument = path ? path : "";
  error_text[0] = 0;
  succeeded = false;
  done.store(false, std::memory_order_relaxed);
  running = start_pending = true;
  return 2;
}

// Turns the provider's answer into a result: 0 queues a commit, 1 passes through as 1 with no job,
// and anything else is an error, 3. Only an exception sets failed. Callers check that
// prepare_request exists.
int LauncherModPreparation::request(const VarnLauncherCModProvider *p, const char *path, bool launching) {
  prepare_error[0] = 0;
  try {
    const int32_t r = p->prepare_request(p->user, path ? path : "");
    if (r == 0) return queue(p, path, launching);
    if (r == 1) return 1;
    copy_text(prepare_error, error_of(p));
  } catch (const std::exception &e) {
    copy_text(prepare_error, e.what());
    failed = true;
  } catch (...) {
    copy_text(prepare_error, "The mod preparation callback raised an exception.");
    failed = true;
  }
  return 3;
}

// Asks for preparation only when the provider, path or token differs from the last request; 0
// means nothing was done.
int LauncherModPreparation::prepare_if_changed(const VarnLauncherCModProvider *p, bool resume, const char *path) {
  if (!p || resume || running || !p->prepare_supported || !p->commit || !p->prepare_request || !p->prepare_token ||
      !path || !*path)
    return 0;
  const bool same = cached && cached_provider == p && cached_key == path;
  // After an exception the same provider and path are not tried again here, whatever the token.
  // launch(), reset() or another path lifts this.
  if (failed && same) return 0;
  void *token = nullptr;
  bool threw = true;
  try {
    token = p->prepare_token(p->user);
    threw = false;
  } catch (const std::exception &e) {
    copy_text(prepare_error, e.what());
  } catch (...) {
    copy_text(prepare_error, "The mod preparation callback raised an exception.");
  }
  if (threw) {
    cached_provider = p, cached_key = path, cached_token = nullptr, cached = true, failed = true;
    return 3;
  }
  if (same && cached_token == token) return 0;
  // The token is stored before the request, so an error answer is not asked for again until the
  // token changes.
  cached_provider = p, cached_key = path, cached_token = token, cached = true, failed = false;
  return request(p, path, false);
}

// Answers 1 when the launch can go on, 2 when a job must finish first and 3 on failure. Clearing
// failed lets a launch retry after an earlier exception.
int LauncherModPreparation::launch(const VarnLauncherCModProvider *p, bool resume, const char *path) {
  if (running) return 2;
  failed = false;
  prepare_error[0] = 0;
  if (!p || !p->commit) return 1;
  // This path commits on the calling thread and blocks until the callback returns.
  if (resume || !p->prepare_supported) {
    bool ok = false;
    try {
      ok = p->commit(p->user, path ? path : "") != 0;
      if (!ok) copy_text(prepare_error, error_of(p));
    } catch (const std::exception &e) {
      copy_text(prepare_error, e.what());
    } catch (...) {
      copy_text(prepare_error, "The mod operation raised an exception.");
    }
    return ok ? 1 : 3;
  }
  // Without the request and token callbacks there is nothing to compare, so the commit always goes
  // to the worker.
  if (!p->prepare_request || !p->prepare_token) return queue(p, path, true);
  void *token = nullptr;
  try {
    token = p->prepare_token(p->user);
  } catch (const std::exception &e) {
    copy_text(prepare_error, e.what());
    failed = true;
    return 3;
  } catch (...) {
    copy_text(prepare_error, "The mod preparation callback raised an exception.");
    failed = true;
    return 3;
  }
  cached_provider = p, cached_key = path ? path : "", cached_token = token, cached = true, failed = false;
  return request(p, path, true);
}

void LauncherModPreparation::reset() {
  // The worker writes error_text, succeeded and done, so it must be joined before they are
  // cleared.
  if (thread.joinable()) thread.join();
  done.store(false, std::memory_order_relaxed);
  running = start_pending = succeeded = false;
  argument.clear();
  error_text[0] = prepare_error[0] = 0;
  cached_provider = nullptr;
  cached_key.clear();
  cached_token = nullptr;
  cached = for_launch = failed = close_requested = false;
}

LauncherModPreparation &launcher_mod_preparation() {
  static LauncherModPreparation s_preparation;
  return s_preparation;
}

// ---- edits

void mod_note_error(LauncherModel *m) {
  if (m) lm_copy(m->status_line, error_of(m->mod_provider));
}

void launcher_mod_changed(LauncherModel *m) {
  if (m && m->uses_bios && m->bios_verify_for_media) launcher_model_refresh_bios_status(m);
  launcher_model_refresh_mods(m);
}

// All or nothing: if one feature cannot be disabled, those already turned off are enabled again in
// reverse order. With A and B off and C failing, B then A come back.
bool launcher_mod_disable_all(LauncherModel *m) {
  const VarnLauncherCModProvider *p = m ? m->mod_provider : nullptr;
  if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return false;
  const int32_t n = p->feature_count(p->user);
  // Every record is read before any change, so a failed read leaves the mods untouched. The vector
  // is not resized afterwards, which keeps the pointers in off valid.
  std::vector<VarnLauncherCModFeature> all((size_t)std::max(n, 0));
  for (int32_t i = 0; i < n; i++)
    if (!p->feature_get(p->user, i, &all[(size_t)i])) {
      mod_note_error(m);
      return false;
    }
  std::vector<const VarnLauncherCModFeature *> off;
  for (const VarnLauncherCModFeature &f : all) {
    if (!f.enabled || launcher_mod_feature_concealed(p, &f)) continue;
    if (p->feature_enable(p->user, f.package_id, f.id, 0)) {
      off.push_back(&f);
      continue;
    }
    // Copied before the rollback, whose provider calls may replace the error text.
    const std::string why = error_of(p);
    for (auto it = off.rbegin(); it != off.rend(); ++it) p->feature_enable(p->user, (*it)->package_id, (*it)->id, 1);
    lm_copy(m->status_line, why.c_str());
    launcher_model_refresh_mods(m);
    return false;
  }
  launcher_mod_changed(m);
  lm_copy(m->status_line, "All mod features disabled. Changes apply on PLAY.");
  return true;
}

// Empty text counts as 0 and is then clamped; malformed or overflowing text gives the minimum.
// With a range of -10 to 50, "" gives 0, "12x" gives -10 and "99" gives 50.
int64_t launcher_mod_integer_option_parse(const VarnLauncherCModOption *o, const char *text) {
  // A maximum below the minimum is raised to it, since std::clamp requires ordered bounds.
  const int64_t lo = o->min, hi = std::max(o->min, o->max);
  int64_t v = 0;
  if (text && *text) {
    errno = 0;
    char *end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    v = (errno == ERANGE || !end || *end || end == text) ? lo : (int64_t)parsed;
  }
  return std::clamp(v, lo, hi);
}

// Clamps, then rounds down to a whole number of steps above the minimum. With minimum 3, step 5
// and value 12, the offset 9 leaves remainder 4, so the result is 8.
int64_t launcher_mod_integer_option_commit(const VarnLauncherCModOption *o, int64_t value) {
  const int64_t lo = o->min, hi = std::max(o->min, o->max), step = o->step >= 2 ? o->step : 1;
  const int64_t v = std::clamp(value, lo, hi);
  // The offset from the minimum may not fit a signed 64-bit number: work unsigned.
  const uint64_t offset = (uint64_t)v - (uint64_t)lo;
  return (int64_t)((uint64_t)v - offset % (uint64_t)step);
}

// ---- URLs

std::string launcher_directory_path_url(const std::string &path) {
  std::string s = fs::path(path).lexically_normal().generic_string();
  for (char &c : s)
    if (c == '\\') c = '/';
  const auto sep = [](char c) { return c == '/' || c == '\\'; };
  // Puts back the double slash of a network path if normalization reduced it to one.
  if (path.size() >= 2 && sep(path[0]) && sep(path[1]) && s.rfind("//", 0) != 0) s = (s[0] == '/' ? "/" : "//") + s;
  std::string url = s.rfind("//", 0) == 0 ? "file:" : !s.empty() && s[0] == '/' ? "file://" : "file:///";
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < s.size(); i++) {
    const unsigned char c = (unsigned char)s[i];
    // A colon stays literal only as a drive letter's, at index 1 before a slash; elsewhere it
    // becomes %3A.
    const bool drive = c == ':' && i == 1 && i + 1 < s.size() && s[i + 1] == '/';
    // The range test keeps a locale from letting non-ASCII bytes through as letters; they are
    // escaped byte by byte.
    if (std::isalnum(c) && c < 0x80) url += (char)c;
    else if (c == '-' || c == '.' || c == '/' || c == '_' || c == '~' || drive) url += (char)c;
    else url += {'%', kHex[c >> 4], kHex[c & 15]};
  }
  return url;
}

// On success url is filled and error is empty; on failure it is the reverse.
bool launcher_directory_url(const char *path, std::string &url, std::string &error) {
  url.clear();
  error.clear();
  if (!path || !*path) {
    error = "No folder selected.";
    return false;
  }
  try {
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::u8path(path), ec);
    if (ec) {
      error = ec.message();
      return false;
    }
    const fs::file_status st = fs::status(absolute, ec);
    if (fs::is_directory(st)) {
      url = launcher_directory_path_url(absolute.string());
      return true;
    }
    // A not-found code falls through to the plainer message below; other errors keep the system's
    // text.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      error = ec.message();
      return false;
    }
    error = "The selected folder does not exist.";
  } catch (const std::exception &e) {
    url.clear();
    error = std::string("Invalid folder path: ") + e.what();
  }
  return false;
}

bool launcher_link_url_allowed(const char *url) {
  if (!url) return false;
  size_t skip = 0;
  for (const char *scheme : {"https://", "http://"}) {
    const size_t n = std::strlen(scheme);
    // Requiring more text than the scheme keeps the comparison and the later url[skip] within the
    // string.
    bool same = std::strlen(url) > n;
    for (size_t i = 0; same && i < n; i++) same = std::tolower((unsigned char)url[i]) == scheme[i];
    if (same) skip = n;
  }
  if (!skip || url[skip] == '/' || url[skip] == '?' || url[skip] == '#') return false;
  for (const char *c = url; *c; c++)
    if ((unsigned char)*c <= 0x20 || *c == 0x7F) return false;
  return true;
}
