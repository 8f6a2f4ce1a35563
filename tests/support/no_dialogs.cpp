// Part of every test program: PSX_NO_DIALOGS is on before any test runs, so a user
// message that would open a message box (and wait for a click no test gives) only goes
// to standard error, in the test and in every program it starts. A test may still turn
// it off for a run of its own. PSX_DIAG_RECORD likewise.
#include <cstdlib>

static const int s_no_dialogs = ::setenv("PSX_NO_DIALOGS", "1", 0);
// The tests read the diagnostic records without a debug server: they are kept as a server
// would have them kept (a test of the unarmed default sets the switch off itself).
static const int s_diag_record = ::setenv("PSX_DIAG_RECORD", "1", 0);
