// Internal resolution arithmetic as tables: supersampling texts, scales from codes with
// and without supersampling, the launcher's choice merged with the configured one, and
// the preset labels.
#include <gtest/gtest.h>

#include <string>

#include "runtime/config/value_parsers.h"
#include "runtime/frontend/internal_res.h"

// The parser answers in thousandths, so 1500 stands for 1.5. Accepted factors run from 1 to 4,
// which leaves 0 free to mean refusal.
TEST(InternalRes, SupersamplingTexts) {
  struct Case {
    const char *text;
    int32_t want;
  };
  // Digits past the third decimal are dropped before the upper limit is tested: 4.0009 becomes
  // 4000 and passes, while 4.5 is refused. A dot needs digits on both sides.
  for (const Case c :
       {Case{"1.5", 1500}, Case{"2x", 2000}, Case{"2.25X", 2250}, Case{"4.0009", 4000}, Case{"1", 1000},
        Case{"4", 4000}, Case{"0.5", 0}, Case{"4.5", 0}, Case{"3y", 0}, Case{"2xx", 0}, Case{"", 0}, Case{"x", 0},
        Case{".5", 0}, Case{"2.", 0}, Case{"101", 0}, Case{"00000000000000000000002", 2000}, Case{"-2", 0}}) {
    EXPECT_EQ(internal_res_ss_parse_milli(c.text), c.want) << c.text;
  }
  EXPECT_EQ(internal_res_ss_parse_milli(nullptr), 0);
}

TEST(InternalRes, ScaleFromCodeAndLauncherChoice) {
  struct Scale {
    int32_t code, ref, display, max_scale, ss, want;
  };
  // The factor is applied before rounding up: 1080 at 1.5 gives 1620 / 240 = 6.75, hence 7,
  // whereas rounding first would turn 4.5 into 5 and then 7.5 into 8. Code -1 takes the display
  // height, or gives 1 when that is 0. A ref of 0 counts as 240. The maximum comes last: 2160 at 4
  // gives 36, cut to 32.
  for (const Scale c : {
           Scale{1080, 240, 0, 32, 1000, 5},  Scale{2160, 240, 0, 32, 1000, 9},  Scale{720, 240, 0, 32, 1000, 3},
           Scale{1440, 240, 0, 32, 1000, 6},  Scale{4320, 240, 0, 32, 1000, 18}, Scale{4320, 240, 0, 4, 1000, 4},
           Scale{1080, 240, 0, 32, 1500, 7},  Scale{-1, 240, 1440, 32, 1000, 6}, Scale{-1, 240, 0, 32, 1000, 1},
           Scale{-1, 240, 0, 32, 2000, 1},    Scale{2, 240, 0, 32, 1000, 1},     Scale{2160, 240, 0, 32, 4000, 32},
           Scale{8640, 240, 0, 32, 4000, 32}, Scale{0, 240, 0, 32, 1000, 0},     Scale{1, 240, 2160, 32, 4000, 1},
           Scale{1080, 0, 0, 32, 1000, 5},    Scale{1080, 480, 0, 32, 1000, 3},  Scale{-1, 240, 1000, 32, 1500, 7},
           Scale{1080, 240, 0, 32, 9000, 18},  // supersampling limited to 4
       }) {
    EXPECT_EQ(internal_res_resolve_ss(c.code, c.ref, c.display, c.max_scale, c.ss), c.want)
        << c.code << " ref " << c.ref << " display " << c.display << " max " << c.max_scale << " ss " << c.ss;
  }

  struct Adopt {
    int32_t configured, launcher_scale, launcher_code, display, max_scale, code, scale;
  };
  // A launcher code in range wins, then the configured code, then the launcher's scale; 9000 is
  // passed over, so scale 5 decides. The code outlives a clamp: 2160 with maximum 4 stays 2160 at
  // scale 4.
  for (const Adopt c : {
           Adopt{0, 1, 1080, 0, 32, 1080, 5},
           Adopt{720, 1, 1440, 0, 32, 1440, 6},
           Adopt{1440, 9, 0, 0, 32, 1440, 6},
           Adopt{0, 3, 0, 0, 32, 720, 3},
           Adopt{0, 5, 0, 0, 32, 1080, 5},
           Adopt{0, 6, 0, 0, 32, 1440, 6},
           Adopt{0, 9, 0, 0, 32, 2160, 9},
           Adopt{0, 12, 0, 0, 32, 2880, 12},
           Adopt{0, 18, 0, 0, 32, 4320, 18},
           Adopt{0, 4, 0, 0, 32, 960, 4},
           Adopt{0, 1, 0, 0, 32, 1, 1},
           Adopt{0, 40, 0, 0, 32, 8640, 32},
           Adopt{0, 1, -1, 1440, 32, -1, 6},
           Adopt{0, 1, -1, 0, 32, -1, 1},
           Adopt{0, 5, 9000, 0, 32, 1080, 5},
           Adopt{0, 1, 2160, 0, 4, 2160, 4},
       }) {
    PsxIrChoice got{};
    EXPECT_EQ(internal_res_adopt_launcher(&got, c.configured, c.launcher_scale, c.launcher_code, 240, c.display, c.max_scale),
              c.scale)
        << c.configured << " " << c.launcher_scale << " " << c.launcher_code;
    EXPECT_EQ(got.code, c.code) << c.configured << " " << c.launcher_scale << " " << c.launcher_code;
    EXPECT_EQ(got.gl_scale, c.scale);
    // The software scale has a ceiling of its own: a choice of 9 leaves gl_scale at 9 but this at
    // 4.
    EXPECT_EQ(got.software_scale, std::min(c.scale, 4));
    EXPECT_EQ(got.line_value, c.code);
  }

  for (const PsxIrPreset &p : k_psx_ir_presets) EXPECT_STREQ(internal_res_label_for(p.lines), p.label);
  // Adoption can yield 960, as a row above shows, so a valid code may have no label and callers
  // must expect null.
  EXPECT_EQ(internal_res_label_for(960), nullptr);
  EXPECT_EQ(internal_res_label_for(0), nullptr);
}
