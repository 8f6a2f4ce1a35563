// Disc images built by tools/mkdisc.py for tests, with the manifest the tool prints
// (see the top of tools/mkdisc.py for its options and records).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct DiscManifestTrack {
  uint32_t number = 0;
  bool audio = false;
  uint32_t pregap_lba = 0, start_lba = 0;
};

struct DiscManifestFile {
  uint32_t lba = 0, size = 0;
  std::string sha256;  // "DIR" for directories, "XA" for XA audio files
};

struct DiscManifest {
  std::vector<DiscManifestTrack> tracks;
  uint32_t total = 0;
  std::string cue, image;                    // what was written: a sheet or a single image
  std::map<uint32_t, std::string> track_files;
  std::vector<std::string> raw_sha256;       // by LBA; "-" when the image has no raw sectors
  std::vector<std::string> user_sha256;      // by LBA
  std::vector<std::string> q_hex;            // by LBA
  std::map<std::string, DiscManifestFile> files;
};

// Runs mkdisc.py with `args` (for example {"disc", dir, "--audio", "2"}). False with the
// tool's output in *err when it fails or prints something unreadable.
bool psx_test_mkdisc(const std::vector<std::string> &args, DiscManifest *out, std::string *err);

// Runs mkdisc.py and fails the current test (fatally) when it does not succeed.
void psx_test_build_disc(const std::vector<std::string> &args, DiscManifest *out);

// Writes a file, creating its folders.
void psx_test_write_file(const std::string &path, const std::string &bytes);

// Lower-case hexadecimal SHA-256 of a buffer, and hexadecimal of bytes.
std::string psx_test_sha256_hex(const void *data, size_t size);
std::string psx_test_hex(const void *data, size_t size);
