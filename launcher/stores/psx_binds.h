// The PlayStation's bind stores as the launcher edits them: the gamepad mapping store on
// input.ini (one base mapping for every gamepad plus per-gamepad overrides keyed by SDL's
// joystick GUID, with each pad's name and deadzone) and the keyboard store on keybinds.ini
// (five players, a primary and an alternate key per pad input). Both files are the ones
// the game reads at start; every write goes through a temporary file and a rename.
#pragma once

// One console's constant description of its pad inputs for the mapping store.
struct RuiPadSpec {
  const char *const *keys;          // input names as written left of "=", lower case
  const char *const *defaults;      // default source per input (null: unbound)
  int count;                        // inputs, at most 24
  int cardinal_count;               // direction inputs the healing step watches
  int default_deadzone;             // percent, for a newly seen pad
  int key_width;                    // key column when writing; 0: the longest key, at least 11
  const char *seed;                 // the top of a file with nothing else to carry over
  const char *const *legacy_probe;  // line prefixes whose absence means an old file
  int first_cardinal;
};
extern const RuiPadSpec kPsxPadSpec;

// Generic operations; a null path means "input.ini". GUIDs are SDL's hexadecimal text
// (stored lower case); any other text is refused, so a GUID never changes the file's shape.
void rui_pad_binds_init(const RuiPadSpec *spec, const char *path);
void rui_pad_binds_label(const RuiPadSpec *spec, const char *path, const char *guid, int input, char *out, int size);
// kind 1: SDL gamepad button `control`; kind 2: axis `control`, "+" for direction >= 0
// else "-"; any other kind unbinds.
void rui_pad_binds_set(const RuiPadSpec *spec, const char *path, const char *guid, int input, int kind, int control,
                       int direction);
void rui_pad_binds_reset(const RuiPadSpec *spec, const char *path, const char *guid);
void rui_pad_binds_remember(const RuiPadSpec *spec, const char *path, const char *guid, const char *name, int deadzone);
void rui_pad_binds_save_profile(const RuiPadSpec *spec, const char *path, const char *guid, const char *name,
                                int name_custom, int deadzone);
void rui_pad_binds_rename(const RuiPadSpec *spec, const char *path, const char *guid, const char *name);
void rui_pad_binds_delete(const RuiPadSpec *spec, const char *path, const char *guid);
int rui_pad_binds_known_count(const RuiPadSpec *spec, const char *path);
int rui_pad_binds_known_at(const RuiPadSpec *spec, const char *path, int n, char *guid, int guid_size, char *name,
                           int name_size);
void rui_pad_binds_name(const RuiPadSpec *spec, const char *path, const char *guid, char *out, int size);
int rui_pad_binds_name_is_custom(const RuiPadSpec *spec, const char *path, const char *guid);
int rui_pad_binds_deadzone(const RuiPadSpec *spec, const char *path, const char *guid);
// The folder of `base` (up to its last '/' or '\\') followed by `file`.
void rui_pad_binds_sibling_path(const char *base, const char *file, char *out, int size);

// The console families over their specs: the generic operations without the spec.
#define RUI_PAD_FAMILY_DECLARE(prefix, label_fn)                                                          \
  void prefix##_init(const char *path);                                                                   \
  void label_fn(const char *path, const char *guid, int input, char *out, int size);                     \
  void prefix##_set(const char *path, const char *guid, int input, int kind, int control, int direction); \
  void prefix##_reset(const char *path, const char *guid);                                                \
  void prefix##_remember(const char *path, const char *guid, const char *name, int deadzone);             \
  void prefix##_save_profile(const char *path, const char *guid, const char *name, int name_custom,       \
                             int deadzone);                                                               \
  void prefix##_rename(const char *path, const char *guid, const char *name);                             \
  void prefix##_delete(const char *path, const char *guid);                                               \
  int prefix##_known_count(const char *path);                                                             \
  int prefix##_known_at(const char *path, int n, char *guid, int guid_size, char *name, int name_size);   \
  void prefix##_name(const char *path, const char *guid, char *out, int size);                            \
  int prefix##_name_is_custom(const char *path, const char *guid);                                        \
  int prefix##_deadzone(const char *path, const char *guid);

extern const RuiPadSpec kSnesPadSpec, kN64PadSpec;
RUI_PAD_FAMILY_DECLARE(rui_psx_pad_binds, rui_psx_pad_binds_label)
RUI_PAD_FAMILY_DECLARE(rui_snes_pad_binds, rui_snes_pad_binds_label)
RUI_PAD_FAMILY_DECLARE(rui_n64_pad_binds, rui_n64_pad_binds_source)
// The N64 store's file: input.ini beside the N64 keyboard binds ("input.cfg" by default).
void rui_n64_pad_binds_path(const char *keybinds_path, char *out, int size);
// An older SNES mapping token ("DpadUp", "LB", ...; any case) as a source text; null for an
// unknown one or one of 24 characters or more.
const char *rui_snes_pad_binds_legacy_token(const char *token);
// The SNES controller view's button order (Up Down Left Right A B X Y L R Start Select) to
// the spec's input index; -1 above 11.
int rui_snes_pad_binds_index_from_ui(int ui_index);

// The keyboard store: players 0..4, inputs 0..23 in the profile's order (up, down, left,
// right, triangle, circle, cross, square, l1, l2, r1, r2, l3, r3, start, select, then the
// left and right stick directions); slot 1 the alternate key. Codes: 0 unbound, SDL
// scancodes, 513..517 mouse buttons. One store for the process; each write goes to the
// path given to that call.
void rui_psx_binds_init(const char *path);
int rui_psx_binds_get(const char *path, int player, int input);
int rui_psx_binds_get_slot(const char *path, int player, int input, int slot);
void rui_psx_binds_set(const char *path, int player, int input, int code);
void rui_psx_binds_set_slot(const char *path, int player, int input, int slot, int code);
void rui_psx_binds_save(const char *path);
void rui_psx_binds_reset(const char *path, int player);
