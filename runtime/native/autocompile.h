// The background overlay compiler: runs the compile command as a child process while the
// game runs, takes the modules it announces, prepares them on a thread of its own and
// commits one per frame to the native overlay loader. Reached through the code provider
// (code_provider.h); the worker set-up configures it.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

constexpr size_t kAutocompileCmdMax = 8191;

// A user's command line (run through "sh -c", as its job is to run a command line).
void autocompile_configure(const char *command, const char *working_dir);
// A command the program built itself: run as this argument vector, never through a shell.
void autocompile_configure_argv(const std::vector<std::string> &argv, const char *working_dir);
// The folder the child writes modules into and the capture store it reads.
void autocompile_set_cache_paths(const char *cache_dir, const char *captures);

int autocompile_configured();
int autocompile_busy();
int autocompile_request();
void autocompile_poll_main();
void autocompile_shutdown();

void autocompile_set_degraded(const char *format, ...) __attribute__((format(printf, 1, 2)));
const char *autocompile_degraded_reason();
int autocompile_status_json(char *buffer, size_t size);
int autocompile_toolchain_available();
int autocompile_check_toolchain_hash(const char *include_dir, unsigned codegen_hash);
// The command as configured (for messages).
const char *autocompile_command_text();
// Back to not configured, counters cleared (tests; after autocompile_shutdown).
void autocompile_reset();
