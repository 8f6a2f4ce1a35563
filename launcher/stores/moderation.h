// The moderation list: players the user ignores (their chat is hidden) or blocks (hidden
// everywhere, and the matchmaker is asked not to pair them), keyed by the lobby's opaque
// account id, never by name, and kept in moderation.ini.
#pragma once
#include <cstddef>

// Empties the list, remembers "<folder>/moderation.ini" ("." for a null or empty folder)
// and reads it when it exists.
void varn_moderation_load(const char *folder);
// 0 when written (temporary file and rename), -1 before any load or when it cannot be.
int varn_moderation_save();
// 0 none, 1 ignored, 2 blocked.
int varn_moderation_level(const char *account_id);
int varn_moderation_is_ignored(const char *account_id);  // any level (blocked includes it)
int varn_moderation_is_blocked(const char *account_id);
// Sets (level 1 or 2) or clears (0) an entry and saves. An empty label keeps the stored
// one. An id that is not a valid account id changes nothing.
void varn_moderation_set(const char *account_id, const char *label, int level);
int varn_moderation_count();
int varn_moderation_get(int index, char *id_buffer, size_t id_size, char *label_buffer, size_t label_size,
                        int *out_level);
// The blocked ids joined by ";": the full length; the buffer gets as many whole ids as fit.
size_t varn_moderation_blocked_list(char *buffer, size_t size);
// Whether `id` can be an account id: 1 to 39 characters of letters, digits and "-_.:@".
bool varn_moderation_valid_id(const char *id);
