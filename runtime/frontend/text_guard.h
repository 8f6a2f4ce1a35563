// The text image guard: a pristine copy of the game executable's text (the PS-X EXE
// after its 2048-byte header), from the local executable game.toml names or else from
// the disc's boot file, handed to the code-modification tracking, which lets the
// translated game code run only while RAM still holds those bytes.
#pragma once
#include <cstdint>
#include <string>

// Either path may be empty; without a copy a warning says the guard is not armed.
void text_guard_arm_image(const std::string &exe_path, uint32_t load_address, const std::string &disc_path);
