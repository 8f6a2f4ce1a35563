// PS-X EXE reader: header checks against the 8 MiB main-RAM windows of KUSEG, KSEG0 and
// KSEG1, payload and BSS checks, the analysis guard and the analysis bound.
#include "runtime/disc/psx_exe_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace PSXVarn {

// Turns a PS-X EXE file or buffer into a header plus payload, or into a refusal message.
// parse_file bounds the size before loading and hands the bytes to parse_buffer, which runs
// validate_header, compares the exact length, decodes the guard and ends with
// PS1Executable::validate for payload and BSS. Header fields are decoded from the raw bytes at
// each use, so a changed word takes effect at once. apply_static_analysis_bound works on a parsed
// image and, when it narrows one, changes header, payload and guard together.
static constexpr uint32_t kRamWindow = 0x800000;
static constexpr size_t kMinExeBytes = kPS1ExeHeaderSize + 4;
// The largest file that can pass the header checks: the header and an 8 MiB text.
static constexpr uint64_t kMaxExeBytes = kPS1ExeHeaderSize + kRamWindow;

// Assembled byte by byte, so the result does not depend on host byte order: 00 00 01 80 gives
// 0x80010000. The offset is not checked and must be at most 2044.
uint32_t PS1ExeHeader::word(size_t offset) const {
  return (uint32_t)bytes[offset] | (uint32_t)bytes[offset + 1] << 8 | (uint32_t)bytes[offset + 2] << 16 |
         (uint32_t)bytes[offset + 3] << 24;
}

void PS1ExeHeader::set_word(size_t offset, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes[offset + i] = (uint8_t)(value >> (8 * i));
}

// Segment name of an address in main RAM, or null when it is not main RAM.
static const char *ram_segment(uint32_t addr) {
  // Bits 23 to 28 must be clear, which keeps the offset within the segment below 8 MiB; the top
  // three bits then pick the segment. 0x80010000 passes and gives 4, KSEG0, while 0x80800000 has
  // bit 23 set and is refused.
  if (addr & 0x1F800000u) return nullptr;
  switch (addr >> 29) {
    case 0:
      return "KUSEG";
    case 4:
      return "KSEG0";
    case 5:
      return "KSEG1";
    default:
      return nullptr;
  }
}

static std::string size_mismatch(uint32_t text_size, size_t length) {
  return fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}",
                     (uint64_t)text_size + kPS1ExeHeaderSize, text_size, length);
}

bool PS1ExeParser::validate_header(const PS1ExeHeader &h, std::string &error) {
  if (std::memcmp(h.bytes, "PS-X EXE", 8) != 0) {
    error = fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{:.8s}'",
                        std::string((const char *)h.bytes, strnlen((const char *)h.bytes, 8)));
    return false;
  }
  const uint32_t load = h.load_address(), size = h.text_size(), entry = h.entry_pc();
  const char *load_seg = ram_segment(load);
  if (!load_seg) {
    error = fmt::format(
        "Invalid load address 0x{:08X}. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
        "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF",
        load);
    return false;
  }
  if (size == 0) {
    error = "Invalid file size: 0 bytes";
    return false;
  }
  if (size > kRamWindow) {
    error = fmt::format("Suspicious file size: {} bytes (> 8 MiB main-RAM window)", size);
    return false;
  }
  // Both terms are at most 8 MiB by now, so the 32-bit sum cannot wrap. A load at 0x80700000 with
  // 0x200000 bytes gives 0x900000 and is refused; a sum of exactly 0x800000 still fits.
  if ((load & (kRamWindow - 1)) + size > kRamWindow) {
    error = fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x{:08X})", load, load + size,
                        (load & 0xE0000000u) | kRamWindow);
    return false;
  }
  const char *entry_seg = ram_segment(entry);
  if (!entry_seg) {
    error = fmt::format("Invalid entry point 0x{:08X}. Must be in main RAM (KUSEG, KSEG0 or KSEG1)", entry);
    return false;
  }
  if (entry_seg != load_seg) {
    error = fmt::format(
        "Entry point 0x{:08X} ({}) and load address 0x{:08X} ({}) are in different segments; an image has one "
        "link segment",
        entry, entry_seg, load, load_seg);
    return false;
  }
  // Only a warning: error is filled but the result stays true, so callers must judge by the return
  // value and not by an empty error text.
  if (entry < load || entry >= load + size)
    error = fmt::format(
        "Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, 0x{:08X}). This may indicate "
        "overlay-based loading.",
        entry, load, load + size);
  return true;
}

bool PS1Executable::validate(std::string &error) const {
  if (!PS1ExeParser::validate_header(header, error)) return false;
  const uint32_t load = header.load_address(), size = header.text_size();
  if (payload.size() != size) {
    error = fmt::format("Code data size mismatch: header specifies {} bytes, got {}", size, payload.size());
    return false;
  }
  const uint32_t bss = header.bss_start(), bss_size = header.bss_size();
  if (bss_size == 0) return true;
  // Segment bits are dropped so that a BSS address in one segment and text in another compare as
  // the same physical memory.
  const uint32_t bss_phys = bss & 0x1FFFFFFFu, text_phys = load & 0x1FFFFFFFu;
  if (bss_phys >= text_phys + size) return true;
  if (bss_phys < text_phys) {
    error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})", bss, bss + bss_size,
                        load, load + size);
    return false;
  }
  // An overlap is accepted when the payload from the BSS start onward is all zero. With text at
  // physical 0x10000, size 0x2000 and BSS at 0x11800, payload bytes 0x1800 to 0x1FFF are examined.
  // The two earlier returns keep this start offset inside the payload.
  if (std::any_of(payload.begin() + (bss_phys - text_phys), payload.end(), [](uint8_t b) { return b != 0; })) {
    error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})", bss,
                        bss + bss_size, load, load + size);
    return false;
  }
  return true;
}

uint32_t decode_analysis_guard_bytes(const PS1ExeHeader &header, uint32_t text_size) {
  if (std::memcmp(header.bytes + 0x7E0, "PSXVGRD1", 8) != 0) return 0;
  const uint32_t g = header.word(0x7E8);
  if (g < 4 || g > 4096 || g % 4 != 0) return 0;
  // The text must hold the guard and one more word: a count of 16 needs at least 20 bytes of text.
  return (uint64_t)text_size >= (uint64_t)g + 4 ? g : 0;
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<uint8_t> &bytes, std::string &error) {
  if (bytes.size() < kMinExeBytes) {
    error = fmt::format("Buffer too small: {} bytes (minimum 2052 bytes)", bytes.size());
    return std::nullopt;
  }
  PS1Executable exe;
  std::memcpy(exe.header.bytes, bytes.data(), kPS1ExeHeaderSize);
  if (!validate_header(exe.header, error)) return std::nullopt;
  const uint32_t size = exe.header.text_size();
  if (bytes.size() != (uint64_t)size + kPS1ExeHeaderSize) {
    error = size_mismatch(size, bytes.size());
    return std::nullopt;
  }
  exe.payload.assign(bytes.begin() + kPS1ExeHeaderSize, bytes.end());
  exe.analysis_guard_bytes = decode_analysis_guard_bytes(exe.header, size);
  if (!exe.validate(error)) return std::nullopt;
  return exe;
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::filesystem::path &path, std::string &error) {
  // Only a regular file opens: a folder would "open" here and then fail to read.
  std::error_code ec;
  std::ifstream f;
  if (std::filesystem::is_regular_file(path, ec)) f.open(path, std::ios::binary | std::ios::ate);
  std::streamoff end = f.is_open() ? (std::streamoff)f.tellg() : -1;
  if (end < 0) {
    error = fmt::format("Failed to open file: {}", path.string());
    return std::nullopt;
  }
  const uint64_t size = (uint64_t)end;
  if (size < kMinExeBytes) {
    error = fmt::format("File too small: {} bytes (minimum 2052 bytes)", size);
    return std::nullopt;
  }
  f.seekg(0);
  auto read_into = [&](void *dst, uint64_t n) {
    if (f.read((char *)dst, (std::streamsize)n)) return true;
    error = "Failed to read file";
    return false;
  };
  // A file longer than any valid image is refused from its header alone, so a wrong
  // path (a disc image, say) never makes the reader load gigabytes.
  if (size > kMaxExeBytes) {
    PS1ExeHeader header;
    if (!read_into(header.bytes, kPS1ExeHeaderSize)) return std::nullopt;
    // A valid header allows at most 8 MiB of text, so a file this long cannot match it and the
    // size message replaces any entry-point warning. An invalid header keeps its own message.
    if (validate_header(header, error)) error = size_mismatch(header.text_size(), (size_t)size);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes((size_t)size);
  if (!read_into(bytes.data(), size)) return std::nullopt;
  return parse_buffer(bytes, error);
}

bool apply_static_analysis_bound(PS1Executable &exe, uint32_t bound, std::string &error) {
  const uint32_t load = exe.header.load_address(), size = exe.header.text_size(), entry = exe.header.entry_pc();
  if (bound == 0) {
    error = "game.text_size must be nonzero";
    return false;
  }
  if (bound % 4 != 0) {
    error = fmt::format("game.text_size 0x{:X} is not instruction-aligned", bound);
    return false;
  }
  if ((uint64_t)(load & 0x1FFFFFFFu) + bound > kRamWindow) {
    error = fmt::format("game.text_size 0x{:X} extends past PS1 RAM", bound);
    return false;
  }
  // The entry must lie in the part both the bound and the file cover, because a bound above the
  // file size adds no bytes to the payload.
  if (entry < load || entry >= (uint64_t)load + std::min(bound, size)) {
    error = fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", bound, entry);
    return false;
  }
  if (bound > size) {
    // A larger bound is accepted only as the size rounded up to 4 KiB, and the image stays as it
    // is: size 0x1800 permits 0x2000 but not 0x3000.
    if (bound == (((uint64_t)size + 0xFFF) & ~(uint64_t)0xFFF)) return true;
    error = fmt::format(
        "game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its canonical page-rounded reservation", bound,
        size);
    return false;
  }
  if (bound == size) return true;
  if (bound % 0x1000 != 0) {
    error = fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", bound);
    return false;
  }
  if (exe.payload.size() != size) {
    error = fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}", exe.payload.size(), size);
    return false;
  }
  // The checks are done before the first change, so a refused bound leaves the image untouched.
  // Header size and payload shrink together to keep the equality that validate demands; the guard
  // count was decoded for the longer text and is dropped.
  exe.header.set_word(0x01C, bound);
  exe.payload.resize(bound);
  exe.analysis_guard_bytes = 0;
  return true;
}

}  // namespace PSXVarn
