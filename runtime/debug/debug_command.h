// What every debug command handler uses: the request-argument readers (requests are read
// by text search for the quoted key, not by a JSON parser) and the reply functions that
// build the reply of the command now running. Handlers run on the emulation thread,
// inside debug_server_poll; they are named handle_ followed by the command's name, in the
// handle_<family>.cpp files (a module that answers its own commands, like the frame
// history, names them <module>_cmd_<command>).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

typedef void (*DebugCommandHandler)(int id, const char *line);

// ---- arguments --------------------------------------------------------------------------

// The string argument `key`: null when the line has no "key". A quoted value is copied up
// to the next double quote (no escapes); a bare one up to a blank, ',' or '}', and a bare
// value of decimal digits only is rewritten as "0x%llX" of its value. At most size - 1
// characters; the buffer is returned.
char *json_get_str(const char *line, const char *key, char *buf, size_t size);
// The integer argument `key` (base 0, one optional double quote before it): 1 with the
// value, 0 when absent or not followed by a number.
int json_get_int(const char *line, const char *key, long *out);
// The integer argument, or `fallback` when absent.
long json_int_or(const char *line, const char *key, long fallback);
// The hex address argument `key`: the string argument with an optional "0x" read as
// hexadecimal (a bare decimal number keeps its value through the rewriting above).
int json_get_hex(const char *line, const char *key, uint32_t *out);

// ---- replies -----------------------------------------------------------------------------

// Appends one formatted piece and a newline to the reply; outside a command nothing.
void debug_server_send_fmt(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The same without formatting.
void debug_server_send_line(const char *text);
// "{"id":id,"ok":true}".
void send_ok(int id);
// "{"id":id,"ok":false,"error":"text"}" (the text is escaped).
void send_error(int id, const char *text);
// The reply of a command whose family this build does not have, naming it.
void send_unavailable(int id, const char *command, const char *family);

// Replies are bounded: a reply that would grow past this is replaced by an error.
constexpr size_t kDebugReplyLimit = 64u << 20;

// ---- the server's side ---------------------------------------------------------------

// A command starts (the reply is emptied) and ends (a reply that overflowed becomes the
// failure "reply too large" with `id`).
void debug_reply_begin();
void debug_reply_end(int id);
// 1 while a command runs.
int debug_reply_in_command();
// Exchanges the finished reply with `buffer`'s storage (the I/O thread's), so it can be
// sent while the next command fills the other one.
void debug_reply_swap(std::string *buffer);
