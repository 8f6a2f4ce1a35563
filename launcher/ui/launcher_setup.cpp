// The first-run setup's BIOS step: a window over the main frame with the BIOS status and
// a path field (Enter chooses the file; an empty field asks for the built-in BIOS). A
// BIOS the check accepts passes the step: the setup finishes when everything else is in
// place too, and otherwise gives way to the main frame, where the disc is chosen.
#include "launcher/ui/launcher_setup.h"

#include <imgui.h>

#include <cstdio>

#include "launcher/jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_text.h"

static char s_path[512];

static void pass_step(LauncherModel *m) {
  std::fprintf(stderr, "[launcher] setup: BIOS accepted (%s)\n", m->settings.bios_path[0] ? m->settings.bios_path : "OpenBIOS");
  if (launcher_model_can_finish_setup(m))
    launcher_model_finish_setup(m);
  else
    m->setup_active = 0;
}

void launcher_setup_enter(LauncherModel *m) {
  if (!m->setup_active) return;
  launcher_model_request_bios_path(m, s_path);
  if (m->bios_ok && !m->bios_provisional) pass_step(m);
}

void launcher_setup_draw(LauncherModel *m) {
  if (m->job_running) launcher_model_poll_prepare_disc(m);
  if (!m->setup_active) return;
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(640.0f, 0.0f));
  ImGui::SetNextWindowFocus();
  ImGui::Begin("First-run setup", nullptr,
               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoResize);
  const bool appearing = ImGui::IsWindowAppearing();
  if (appearing) {
    lm_copy(s_path, m->settings.bios_path);
    std::fprintf(stderr, "[launcher] setup: BIOS step\n");
  }
  ImGui::TextWrapped("Choose the BIOS image the game runs on, then press Enter.");
  if (m->bios_message[0]) ImGui::TextWrapped("%s", m->bios_message);
  if (m->job_running) ImGui::TextWrapped("%s", m->job_message);
  if (m->notice[0]) ImGui::TextWrapped("%s", m->notice);
  ImGui::SetNextItemWidth(-1.0f);
  if (appearing) ImGui::SetKeyboardFocusHere();
  if (ImGui::InputText("##bios_path", s_path, sizeof s_path, ImGuiInputTextFlags_EnterReturnsTrue)) {
    launcher_setup_enter(m);
    ImGui::SetKeyboardFocusHere(-1);  // a refused path stays in the field, ready to be typed over
  }
  if (ImGui::Button("Quit", ImVec2(120.0f, 36.0f))) m->action = 2;
  ImGui::End();
}
