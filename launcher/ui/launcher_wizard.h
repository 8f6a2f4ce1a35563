// The first-run setup wizard (toolchain, BIOS, disc and generate steps over the model's
// setup rules), the progress modal that takes its place while a background job runs, and
// the disc roster frame of a multi-disc game.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// Every frame: polls a running job; while the model's setup is open (or, with a setup
// host, a job runs) draws the wizard or the progress modal.
void draw_setup_wizard_modal(LauncherModel *model, const LauncherTheme *theme);
void draw_setup_progress_modal(LauncherModel *model, const LauncherTheme *theme);
void draw_setup_disc_frame(LauncherModel *model, const LauncherTheme *theme);
// The message of a job fitted into two lines at `width`: whole, or its longest prefix
// that fits followed by the ellipsis, never cutting a character.
void launcher_setup_fit_two_lines(const char *message, float width, char *out, unsigned size);
