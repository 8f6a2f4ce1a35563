// The main frame: one full-window ImGui panel with the game's name and region, the disc
// (file, size, serial, region and the check's verdict and message), the BIOS message, and
// Play (locked until the disc is accepted) and Quit.
#include "launcher/ui/launcher_frame.h"

#include <SDL.h>
#include <imgui.h>

#include <cstdio>

#include "launcher/launcher_model.h"

void launcher_frame_event(LauncherModel *m, const SDL_Event *e) {
  if (e->type == SDL_QUIT || (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_CLOSE)) m->action = 2;
  if (e->type != SDL_KEYDOWN) return;
  const SDL_Keycode k = e->key.keysym.sym;
  if ((k == SDLK_RETURN || k == SDLK_KP_ENTER) && launcher_model_can_launch(m)) m->action = 1;
  if (k == SDLK_ESCAPE) m->action = 2;
}

const char *launcher_frame_disc_verdict(const LauncherModel *m) {
  static char text[64];
  if (!m->media_loaded) {
    std::snprintf(text, sizeof text, "No %s loaded", m->media_noun);
    return text;
  }
  switch (m->disc_identity.status) {
    case 1: std::snprintf(text, sizeof text, "%s accepted", m->media_noun); break;
    case 2: std::snprintf(text, sizeof text, "%s accepted with a warning", m->media_noun); break;
    case 3: std::snprintf(text, sizeof text, "%s not accepted", m->media_noun); break;
    default: std::snprintf(text, sizeof text, "%s not recognized", m->media_noun); break;
  }
  return text;
}

void launcher_frame_draw(LauncherModel *m) {
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::Begin("##launcher", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
  ImGui::SetWindowFontScale(1.6f);
  ImGui::TextUnformatted(m->title);
  ImGui::SetWindowFontScale(1.0f);
  if (*m->region) ImGui::TextDisabled("%s", m->region);
  ImGui::Separator();
  ImGui::Text("%s: %s", m->media_noun, m->file_name);
  ImGui::Text("Size: %s", m->size_text);
  if (m->disc_identity.serial[0])
    ImGui::Text("Serial: %s  Region: %s", m->disc_identity.serial, m->disc_identity.region);
  ImGui::TextUnformatted(launcher_frame_disc_verdict(m));
  if (m->disc_identity.message[0]) ImGui::TextWrapped("%s", m->disc_identity.message);
  if (m->uses_bios && m->bios_message[0]) {
    ImGui::Separator();
    ImGui::TextWrapped("BIOS: %s", m->bios_message);
  }
  // The footer.
  const bool can_play = launcher_model_can_launch(m);
  ImGui::SetCursorPos(ImVec2(vp->Size.x - 300.0f, vp->Size.y - 80.0f));
  if (ImGui::Button("Quit", ImVec2(120.0f, 48.0f))) m->action = 2;
  ImGui::SameLine();
  if (!can_play) ImGui::BeginDisabled();
  if (ImGui::Button("Play", ImVec2(140.0f, 48.0f)) && can_play) m->action = 1;
  if (!can_play) ImGui::EndDisabled();
  ImGui::End();
}
