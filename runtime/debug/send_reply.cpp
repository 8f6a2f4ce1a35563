// The standard replies of the debug commands (declared in debug_command.h), built on the
// reply of the running command.
#include "runtime/debug/debug_command.h"
#include "runtime/support/json_writer.h"

void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

void send_error(int id, const char *text) {
  char escaped[1024];
  psx_json_escape(escaped, sizeof escaped, text, true);
  debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, escaped);
}

void send_unavailable(int id, const char *command, const char *family) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s is not available in this build (%s)\"}", id, command,
                        family);
}
