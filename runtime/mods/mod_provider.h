// The launcher's mod provider: one table of plain callbacks through which the launcher
// lists, edits and commits the mod packages, and the caller-owned fixed-size records the
// slots fill. The launcher never touches the package manager itself; every slot is a
// thin adapter over the mod runtime's one manager. Texts are zero-terminated UTF-8,
// cut to the field at a character boundary; every record is zeroed before it is filled.
// Slots run on the launcher's thread (or its mod commit worker), never overlapping.
#pragma once
#include <cstdint>

extern "C" {

struct VarnLauncherCModAuthorLink {
  char name[64];
  char url[256];
};

struct VarnLauncherCModPackage {
  char id[96];
  char version[32];
  char name[128];
  char author[96];
  VarnLauncherCModAuthorLink links[8];
  int32_t link_count;
  char description[512];
  char license[64];
  char source_name[128];
  char source_url[256];
  char reserved_text[256];
  int32_t has_enabled_feature;
  int32_t option_count;
  int32_t removable;
  int32_t reserved;
};

struct VarnLauncherCModOption {
  char id[96];
  char label[128];
  char description[512];
  char group[96];
  char value[128];
  char default_value[128];
  uint32_t type;  // 0 boolean, 1 choice, 2 integer
  int64_t min, max, step;
  int32_t choice_count;
  uint32_t disabled;
};

struct VarnLauncherCModChoice {
  char value[128];
  char label[128];
};

struct VarnLauncherCModVersion {
  char version[32];
  uint32_t selected;
  uint32_t removable;
};

struct VarnLauncherCModFeature {
  char id[96];
  char package_id[96];
  char version[32];
  char package_name[128];
  char name[128];
  char author[96];
  VarnLauncherCModAuthorLink links[8];
  int32_t link_count;
  char description[512];
  char source_name[128];
  char source_url[256];
  char group[96];
  char diagnostic[256];
  uint32_t enabled;
  uint32_t option_count;
  int32_t has_diagnostic;
  int32_t camera_controls;  // non-zero: the feature takes the 3D camera's key bindings
  uint32_t hidden;
  uint32_t channel;  // 0 stable, 1 experimental, 2 developer
};

struct VarnLauncherCModDiagnostic {
  uint32_t severity;
  char code[192];
  char message[512];
  char related_package_id[96];
  char related_feature_id[96];
};

struct VarnLauncherCModResource {
  char id[96];
  char label[128];
  char description[512];
  char path[1024];
  char state[256];
  char file_patterns[128];
  char file_description[128];
  uint32_t required;
  uint32_t present;
  char format[64];
};

// Null slots are operations this provider does not offer. With prepare_supported 0 the
// launcher calls commit itself when play starts and reads error when it fails.
struct VarnLauncherCModProvider {
  void *user;
  int32_t (*package_count)(void *user);
  int32_t (*package_get)(void *user, int32_t index, VarnLauncherCModPackage *out);
  int32_t (*option_get)(void *user, const char *package_id, int32_t index, VarnLauncherCModOption *out);
  int32_t (*choice_get)(void *user, const char *package_id, const char *option_id, int32_t index,
                        VarnLauncherCModChoice *out);
  int32_t (*version_count)(void *user, const char *package_id);
  int32_t (*version_get)(void *user, const char *package_id, int32_t index, VarnLauncherCModVersion *out);
  int32_t (*install)(void *user, const char *archive_path);
  int32_t (*remove)(void *user, const char *package_id, const char *version);
  int32_t (*enable)(void *user, const char *package_id, int32_t enabled);
  int32_t (*select)(void *user, const char *package_id, const char *version);
  int32_t (*set_option)(void *user, const char *package_id, const char *option_id, const char *value);
  int32_t (*commit)(void *user, const char *disc_path);
  const char *(*error)(void *user);
  int32_t (*feature_count)(void *user);
  int32_t (*feature_get)(void *user, int32_t index, VarnLauncherCModFeature *out);
  int32_t (*feature_option_get)(void *user, const char *package_id, const char *feature_id, int32_t index,
                                VarnLauncherCModOption *out);
  int32_t (*feature_choice_get)(void *user, const char *package_id, const char *feature_id, const char *option_id,
                                int32_t index, VarnLauncherCModChoice *out);
  int32_t (*feature_enable)(void *user, const char *package_id, const char *feature_id, int32_t enabled);
  int32_t (*feature_set_option)(void *user, const char *package_id, const char *feature_id, const char *option_id,
                                const char *value);
  int32_t (*diagnostic_count)(void *user, const char *package_id, const char *feature_id);
  int32_t (*diagnostic_get)(void *user, const char *package_id, const char *feature_id, int32_t index,
                            VarnLauncherCModDiagnostic *out);
  const char *package_extension;           // null or empty: ".rodado"
  const char *package_filter_description;  // null or empty: "PSXVarn mod package (.rodado)"
  int32_t (*commit_netplay)(void *user, const char *disc_path);
  int32_t (*feature_resource_count)(void *user, const char *package_id, const char *feature_id);
  int32_t (*feature_resource_get)(void *user, const char *package_id, const char *feature_id, int32_t index,
                                  VarnLauncherCModResource *out);
  int32_t (*feature_resource_set_path)(void *user, const char *package_id, const char *feature_id,
                                       const char *resource_id, const char *path);
  int32_t (*load_error_count)(void *user);
  int32_t (*load_error_get)(void *user, int32_t index, VarnLauncherCModDiagnostic *out);
  uint32_t hide_hidden_features;  // nonzero: list no hidden feature; zero: only enabled ones
  uint32_t prepare_supported;     // nonzero: prepare_request and prepare_token are offered
  // 1 the plan for this disc is prepared, 0 a commit must run, other values a failure.
  int32_t (*prepare_request)(void *user, const char *disc_path);
  // A value that changes whenever the mod selection changes.
  void *(*prepare_token)(void *user);
};

}  // extern "C"

namespace PSXVarnV4 {
// The one provider table of the process (static; only its hide word changes).
const VarnLauncherCModProvider *mod_runtime_launcher_provider();
// From the user's settings, before the launcher runs.
void mod_runtime_set_hide_hidden_features(bool hide);
}  // namespace PSXVarnV4
