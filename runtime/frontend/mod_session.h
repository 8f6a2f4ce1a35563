// The program's mod steps around a game session: the user's saved selection committed as
// the plan for the chosen disc (before the BIOS and the machine), the mod-owned session
// state reset, and the save-state content scope of the committed plan (after the plan's
// plugins were activated in the session set-up).
#pragma once
#include <string>

// False (the run ends) with "cannot launch with selected mods: ..." when the plan is refused.
bool mod_session_commit_for_session(const std::string &disc);
// The online form for a requested session: the title commit under a registered profile
// (after the session aspect is chosen from the video aspect, which then follows it);
// with mod-content negotiation the negotiated commit of the lobby's offer (the direct
// commit without one); else the own-view commit. False (the run ends) with "cannot apply
// netplay mods: ..." or "cannot clear mods for netplay: ..."; also false for a renderer the
// profile does not allow. The widescreen layer's local-view-only mode is on exactly when
// the commit kept own-view plugins (off after an ordinary commit).
bool mod_session_commit_for_netplay(const std::string &disc);
// The image the drive mounts for `disc`: the derived image the committed plan built from
// it, else `disc` itself.
std::string mod_session_mounted_image(const std::string &disc);
// After the disc's region is known, before the guest starts: the plan's disc additions
// become visible to the drive.
void mod_session_enable_disc_additions();
// False (save states off, the run ends) with "cannot establish save-state scope: ...".
bool mod_session_scope_save_states();
