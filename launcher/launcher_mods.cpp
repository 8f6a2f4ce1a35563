// The launcher model's view of the game's mods: the records the mod provider fills,
// fetched into the model so the screens draw from the model and never call the provider
// while they draw.
#include <iterator>

#include "launcher/launcher_model.h"

int launcher_model_refresh_mods(LauncherModel *m) {
  if (!m) return 0;
  auto &mods = m->mods;
  mods.package_count = mods.feature_count = mods.kept_packages = mods.kept_features = 0;
  const VarnLauncherCModProvider *p = m->mod_provider;
  if (!p) return 0;
  if (p->package_count && p->package_get) {
    mods.package_count = p->package_count(p->user);
    for (int32_t i = 0; i < mods.package_count && mods.kept_packages < (int32_t)std::size(mods.packages); i++)
      if (p->package_get(p->user, i, &mods.packages[mods.kept_packages])) mods.kept_packages++;
  }
  if (p->feature_count && p->feature_get) {
    mods.feature_count = p->feature_count(p->user);
    for (int32_t i = 0; i < mods.feature_count && mods.kept_features < (int32_t)std::size(mods.features); i++) {
      VarnLauncherCModFeature &f = mods.features[mods.kept_features];
      if (!p->feature_get(p->user, i, &f)) continue;
      if (f.hidden && (p->hide_hidden_features || !f.enabled)) continue;
      mods.kept_features++;
    }
  }
  return mods.kept_packages + mods.kept_features;
}
