// Internal resolution arithmetic (see internal_res.h).
#include "runtime/frontend/internal_res.h"

#include <algorithm>

#include "runtime/config/value_parsers.h"

namespace {

// Turns a wished picture height, given as a line count, an older whole-number scale or a text
// factor, into a whole multiple of the game's own lines. Both internal_res_resolve_ss and
// internal_res_adopt_launcher end in scale_for_lines, which rounds up, so the picture falls short
// of the wish only where the scale limit cuts in. Nothing is kept between calls.
constexpr int32_t kMaxLines = 8640;

int32_t ref_or_default(int32_t ref_lines) { return ref_lines < 1 ? 240 : ref_lines; }

// Rounds up for a not negative and b above 0; the 64-bit sum keeps large line counts from
// overflowing.
int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

// ceil(target / ref) limited to `max_scale`; 1 unless the target is above the reference
// lines and the result at least 2.
int32_t scale_for_lines(int64_t target, int32_t ref, int32_t max_scale) {
  // With 240 reference lines, 1080 gives 4.5, rounded up to 5; a limit of 4 then makes it 4.
  if (target <= ref) return 1;
  const int64_t scale = std::min<int64_t>(ceil_div(target, ref), max_scale);
  return scale >= 2 ? (int32_t)scale : 1;
}

}  // namespace

int32_t internal_res_ss_parse_milli(const char *text) {
  if (!text) return 0;
  const char *p = text;
  if (*p < '0' || *p > '9') return 0;
  int64_t whole = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    whole = whole * 10 + (*p - '0');
    // Stops inside the loop, so a long run of digits cannot overflow.
    if (whole > 100) return 0;
  }
  int64_t frac = 0;
  if (*p == '.') {
    p++;
    if (*p < '0' || *p > '9') return 0;
    // "2.25" adds 200 and 50. In "4.0009" the fourth digit has place 0, so the result is 4000 and
    // still in range, while "4.001" gives 4001 and is refused.
    for (int place = 100; *p >= '0' && *p <= '9'; p++, place /= 10) frac += place * (*p - '0');  // past 3 digits: 0
  }
  if (*p == 'x' || *p == 'X') p++;
  if (*p != '\0') return 0;
  const int64_t milli = whole * 1000 + frac;
  return milli >= 1000 && milli <= 4000 ? (int32_t)milli : 0;
}

const char *internal_res_label_for(int32_t code) {
  for (const PsxIrPreset &p : k_psx_ir_presets) {
    if (p.lines == code) return p.label;
  }
  return nullptr;
}

int32_t internal_res_resolve_ss(int32_t code, int32_t ref_lines, int32_t display_lines, int32_t max_scale,
                                      int32_t ss_milli) {
  if (code == 0) return 0;
  if (code == 1) return 1;
  const int64_t s = std::clamp(ss_milli, 1000, 4000);
  int64_t target;
  if (code == -1) {
    target = s > 1000 && display_lines > 0 ? ceil_div((int64_t)display_lines * s, 1000) : display_lines;
  } else if (s > 1000) {
    // The cap is 8640 lines times the factor 4. Below it, 1080 lines at 1500 become 1620, which is
    // scale 7 over 240.
    target = (int64_t)code * s > 34560000 ? 34560 : ceil_div((int64_t)code * s, 1000);
  } else {
    target = code;
  }
  if (target <= 1) return 1;
  return scale_for_lines(target, ref_or_default(ref_lines), max_scale);
}

int32_t internal_res_adopt_launcher(PsxIrChoice *out, int32_t configured_code, int32_t launcher_scale, int32_t launcher_code,
                              int32_t ref_lines, int32_t display_lines, int32_t max_scale) {
  const int32_t ref = ref_or_default(ref_lines);
  int32_t chosen;
  if (launcher_code == -1 || launcher_code == 1 || (launcher_code >= 2 && launcher_code <= kMaxLines)) {
    chosen = launcher_code;
  } else if (configured_code != 0) {
    chosen = configured_code;
  } else if (launcher_scale < 2) {
    chosen = 1;
  } else {
    // The named resolution the launcher's scale stands for, when there is one.
    chosen = (int32_t)std::min<int64_t>((int64_t)ref * launcher_scale, kMaxLines);
    for (int32_t lines : {720, 1080, 1440, 2160, 2880, 4320}) {
      if (lines > ref && ceil_div(lines, ref) == launcher_scale) {
        chosen = lines;
        break;
      }
    }
  }
  int32_t scale = 1;
  if (chosen != 1) scale = scale_for_lines(chosen == -1 ? display_lines : chosen, ref, max_scale);
  *out = PsxIrChoice{chosen, scale, std::min(scale, 4), chosen};
  return scale;
}
