// The game configuration's field-of-view key for the GTE's projection, [video] fov_scale.
#pragma once
#include <filesystem>

// The key's value (0 < value <= 8); 1.0 when the table or key is absent, and 1.0 with a
// message on standard error when the file or the value cannot be used. Never throws.
double psx_projection_scale_load_config(const std::filesystem::path &path);
