// The debug command table: every command name the server knows, in the table's order,
// with the handler that answers it. Commands of the families this build does not have
// keep their row without a handler and answer that they are unavailable, by name.
#pragma once
#include "runtime/debug/debug_command.h"

struct DebugCommand {
  const char *name;
  DebugCommandHandler handler;  // null: the family is not in this build
  const char *family;           // the family's name, for the unavailable answer
};

// The first row named `name`; null when none is.
const DebugCommand *debug_command_find(const char *name);
// Every row; the count in *count.
const DebugCommand *debug_command_rows(int *count);

// Runs one request line as the server runs a posted one (emulation thread): the command
// named by "cmd", or a bare line's first word, with the line's "id"; the reply is left for
// debug_reply_swap (empty for an empty line).
void debug_command_execute(const char *line);
