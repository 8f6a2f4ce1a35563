// The launcher's one INI key editor: every INI file the launcher writes (the SNES
// settings file, the consoles' bind files, the pad profiles) changes one key of one
// section through it, so comments and unknown keys stay where they were. Also the small
// line readers those files share.
#pragma once
#include <string>
#include <vector>

// How a store's reader matches names: sections and keys without regard to case (the
// default), or exactly, as the file's own reader does; and the length from which it skips
// a line as if it were not there (0: it reads lines of any length).
struct IniMatch {
  bool exact_sections = false;
  bool exact_keys = false;
  size_t skipped_from = 0;
};

// Where `key` of `section` stands in a file's lines, as the launcher's readers (and the
// games' own) read a file, top to bottom with a later line overriding an earlier one: the
// line that counts is the last live line of the key in any section of that name. A
// header is a line whose first character after spaces, tabs and carriage returns is "[";
// its name runs to the first "]", and a header without "]" names no section (its lines
// count for none). A live line holds, after those blanks, the key, optional blanks and
// "="; lines starting with "#" or ";" are comments. An empty `section` stands for the whole
// file, headers included (a reader that knows no sections).
struct IniKeySpot {
  long line = -1;       // the line that counts; -1 when the key has none
  long commented = -1;  // the first "# key =" line in those sections; -1 when none
  long insert = -1;     // where a new line goes: after the last line holding anything of
                        // the last section of that name; -1 when the file has none
};
IniKeySpot ini_find_key(const std::vector<std::string> &lines, const std::string &section, const std::string &key,
                        IniMatch match = {});

// Sets `key` of `section` to `value` in the INI file at `path` (created when missing):
// the line that counts (ini_find_key) is replaced, else the key's commented-out line
// ("# key =") is brought back into force, else the line goes after the last section's
// last non-blank line; a missing section is appended. The file is rewritten with plain
// newlines, through a temporary file and a rename. CR and LF in the value are dropped; a
// section or key that is empty, holds a line end, "]" (section) or "=" (key), or whose
// key could read as a section header or comment is refused. 1 when written, 0 otherwise.
int launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value,
                          IniMatch match = {});

// The whole file as bytes, or false when it cannot be read or is not a regular file (a
// FIFO or a device in the file's place is never opened for reading).
bool ini_read_whole(const char *path, std::string *out);
// A text split at each newline, a CR before it dropped; a final newline adds no empty line.
std::vector<std::string> ini_split_lines(const std::string &text);
// The lines joined, each followed by one newline, written atomically. 1 on success.
int ini_write_lines(const char *path, const std::vector<std::string> &lines);
// Case-insensitive equality and prefix tests of plain ASCII text.
bool ini_eq_ci(const std::string &a, const std::string &b);
bool ini_starts_ci(const std::string &text, size_t at, const std::string &prefix);
// The text with spaces and tabs (and CR/LF when `line_ends`) removed at both ends.
std::string ini_trim(const std::string &text, bool line_ends = true);
// Whether a trimmed line holds nothing to read: empty, or a comment (# or ;).
bool ini_blank_or_comment(const std::string &line);
// The name in a trimmed section line "[name]"; empty (no section) when ']' is missing.
std::string ini_section_name(const std::string &line);
