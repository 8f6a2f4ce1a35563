// The program's entry: the start-up steps in their fixed order, each with its boot-timing
// mark and messages, then a game session run to its end. The exit code is 0 for a
// normal end and 1 for every refusal during start-up and for a fatal halt.
#pragma once

// `version` is the program's version text, part of the build identity it reports.
int entry_main(int argc, char **argv, const char *version);
