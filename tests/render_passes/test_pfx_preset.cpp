// "pfx 1" presets: the parser's error table, the built-in presets, files beside a preset
// (and the refusal of shader paths that leave its folder), uniforms set by name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "runtime/render_passes/pfx_preset.h"
#include "tests/support/test_support.h"

namespace {

// Feeds preset texts to the parser and compares its exact messages, then checks the fields of
// parsed chains, the built-in presets and presets loaded from a temporary folder. A parse fills a
// chain that holds the shader text, so each chain that parsed is freed after its checks, and
// shader text needed later is copied out first. This helper turns one text into "ok" or its error
// message, and also checks that a failed parse leaves no passes behind.
std::string parse_error(const std::string &text) {
  PfxChain chain;
  char err[256] = "";
  // With null for both of these arguments the text is treated like a built-in preset, so the table
  // expects a shader such as x.glsl to be refused.
  const int ok = pfx_chain_parse(text.c_str(), "t", nullptr, nullptr, &chain, err, sizeof err);
  if (!ok) {
    EXPECT_EQ(chain.pass_count, 0) << "a failed parse keeps no passes";
  }
  pfx_chain_free(&chain);
  return ok ? "ok" : err;
}

// Used to go one past a limit: five inputs where four are allowed, nine uniforms where eight are.
std::string repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

TEST(PfxPreset, ErrorTable) {
  const std::string pass = "pfx 1\npass a\nshader builtin:blur\n";
  struct Case {
    std::string text, want;
  };
  std::string passes17 = "pfx 1\n";
  for (int i = 0; i < 17; i++) passes17 += "pass p" + std::to_string(i) + "\n";
  // Errors found while reading carry a line number. A pass without a shader and a blend on an
  // earlier pass are found at the end, so those messages name the pass instead. The long accepted
  // row shows that a repeated scale replaces nothing illegal, that scale takes a trailing x while
  // a uniform value does not, and that a comment and a carriage return may end a line.
  const Case cases[] = {
      {"", "line 0: empty preset"},
      {"# only\n\n  # comments\n", "line 3: empty preset"},
      {"pfx 1\n", "line 1: no passes"},
      {"pfx 2\n", "line 1: expected 'pfx 1' first"},
      {"\npass a\n", "line 2: expected 'pfx 1' first"},
      {"pfx 1\nshader builtin:blur\n", "line 2: 'shader' outside a pass"},
      {"pfx 1\npfx 1\n", "line 2: 'pfx' outside a pass"},
      {pass + "pfx 1\n", "line 4: unknown directive 'pfx'"},
      {pass + "bogus 1\n", "line 4: unknown directive 'bogus'"},
      {passes17, "line 18: more than 16 passes"},
      {"pfx 1\npass\n", "line 2: pass needs a name"},
      {pass + "pass a\n", "line 4: duplicate pass 'a'"},
      {"pfx 1\npass a\nshader\n", "line 3: shader needs an argument"},
      {"pfx 1\npass a\nshader x.glsl\n", "line 3: built-in presets take built-in shaders only: 'x.glsl'"},
      {"pfx 1\npass a\nshader builtin:nope\n", "line 3: unknown built-in shader 'nope'"},
      {pass + "input u_tex\n", "line 4: input <sampler> <source>"},
      {pass + repeat("input t source\n", 5), "line 8: more than 4 inputs"},
      {pass + "input t previous\n", "line 4: the first pass has no previous"},
      {pass + "input t a\n", "line 4: unknown input 'a' (source, mask, previous or an earlier pass)"},
      {pass + "input t later\npass later\n",
       "line 4: unknown input 'later' (source, mask, previous or an earlier pass)"},
      {pass + "scale 4.01\n", "line 4: scale must be in (0, 4]"},
      {pass + "scale 0\n", "line 4: scale must be in (0, 4]"},
      {pass + "scale -1\n", "line 4: scale must be in (0, 4]"},
      {pass + "scale\n", "line 4: scale must be in (0, 4]"},
      {pass + "scale nan\n", "line 4: scale must be in (0, 4]"},
      {pass + "format rgb\n", "line 4: format must be rgba8 or rgba16f"},
      {pass + "filter cubic\n", "line 4: filter must be linear or nearest"},
      {pass + "blend add\n", "line 4: blend must be replace or screen"},
      {pass + "generated maybe\n", "line 4: generated must be reuse or run"},
      {pass + repeat("uniform u 1\n", 9), "line 12: more than 8 uniforms"},
      {pass + "uniform\n", "line 4: uniform needs a name"},
      {pass + "uniform u_k # no values\n", "line 4: uniform 'u_k' needs 1..4 values"},
      {pass + "uniform u_k 0.5x\n", "line 4: bad number '0.5x'"},
      {"pfx 1\npass a\n", "pass 'a' has no shader"},
      {pass + "blend screen\npass b\nshader builtin:blur\n", "pass 'a': only the last pass may blend"},
      {pass + "scale 4\nscale 0.5x\nuniform u 1 2 3 4 5\nfilter nearest # why\r\n", "ok"},
      {pass + "blend screen\n", "ok"},
  };
  for (const Case &c : cases) EXPECT_EQ(parse_error(c.text), c.want) << c.text;
}

TEST(PfxPreset, ParsedFieldsAndTheLastPass) {
  PfxChain chain;
  char err[256] = "";
  // Two passes: the first sets each option to its non-default value, the second asks for things a
  // last pass does not get and has a name of 40 characters.
  const std::string text =
      "pfx 1\npass first\nshader builtin:blur\nscale 0.5x\nformat rgba16f\nfilter nearest\ngenerated reuse\n"
      "input u_tex source_down\nuniform u_dir 1 -2.5 3 4 5\n"
      "pass " +
      std::string(40, 'n') +
      "\nshader builtin:blur\ninput u_a first\ninput u_b previous\ninput u_m mask\n"
      "scale 2\ngenerated reuse\nblend screen\n";
  ASSERT_EQ(
      pfx_chain_parse(text.c_str(), "a very long preset name that is cut", nullptr, nullptr, &chain, err, sizeof err),
      1)
      << err;
  // Cut to 31 characters, the same length as the pass name below.
  EXPECT_STREQ(chain.name, "a very long preset name that is");
  ASSERT_EQ(chain.pass_count, 2);
  // A reference into the chain, so the checks after pfx_chain_set_uniform see the new values
  // through it.
  const PfxPass &a = chain.passes[0];
  EXPECT_FLOAT_EQ(a.scale, 0.5f);
  EXPECT_EQ(a.format, 1);
  EXPECT_EQ(a.filter, 1);
  EXPECT_EQ(a.generated, 1);
  EXPECT_EQ(a.inputs[0].source, PFX_SRC_SOURCE_DOWN);
  EXPECT_EQ(a.uniforms[0].count, 4) << "values after the fourth are ignored";
  EXPECT_FLOAT_EQ(a.uniforms[0].values[1], -2.5f);
  const PfxPass &b = chain.passes[1];
  EXPECT_EQ(std::string(b.name), std::string(31, 'n')) << "long tokens are cut";
  // An input from an earlier pass is stored as that pass's index. `first` and `previous` both mean
  // pass 0 here, while source and mask have constants of their own.
  EXPECT_EQ(b.inputs[0].source, 0);
  EXPECT_EQ(b.inputs[1].source, 0);
  EXPECT_EQ(b.inputs[2].source, PFX_SRC_MASK);
  EXPECT_EQ(chain.uses_mask, 1);
  // The text asked for scale 2 and `generated reuse`, and the parser overrides both for the last
  // pass: the scale becomes 1 and the flag below becomes 0.
  EXPECT_FLOAT_EQ(b.scale, 1.0f) << "the last pass draws the window rectangle";
  EXPECT_EQ(b.generated, 0);
  EXPECT_EQ(b.blend, 1);

  const float strength[2] = {1.5f, 9.0f};
  EXPECT_EQ(pfx_chain_set_uniform(&chain, "u_dir", 2, strength), 1);
  // Setting a uniform replaces its count as well as its values: the four parsed values become two.
  EXPECT_EQ(a.uniforms[0].count, 2);
  EXPECT_FLOAT_EQ(a.uniforms[0].values[0], 1.5f);
  EXPECT_EQ(pfx_chain_set_uniform(&chain, "u_none", 1, strength), 0);
  pfx_chain_free(&chain);
  EXPECT_EQ(chain.pass_count, 0);
  EXPECT_EQ(chain.passes[0].shader, nullptr);
  // The name was found before the free, so a 0 here shows that a freed chain is empty and can
  // still be passed in.
  EXPECT_EQ(pfx_chain_set_uniform(&chain, "u_dir", 1, strength), 0);
  pfx_chain_free(nullptr);
}

TEST(PfxPreset, BuiltInPresets) {
  PfxChain chain;
  char err[256] = "";
  ASSERT_EQ(pfx_chain_builtin("bloom", &chain, err, sizeof err), 1) << err;
  ASSERT_EQ(chain.pass_count, 8);
  EXPECT_EQ(chain.uses_mask, 1);
  const char *names[] = {"bright", "h1", "v1", "h2", "v2", "h3", "v3", "composite"};
  for (int i = 0; i < 8; i++) {
    EXPECT_STREQ(chain.passes[i].name, names[i]);
    EXPECT_NE(chain.passes[i].shader, nullptr);
    // The seven passes before the composite are marked `reuse`; the composite is last, where the
    // flag is 0.
    EXPECT_EQ(chain.passes[i].generated, i < 7 ? 1 : 0) << names[i];
  }
  EXPECT_FLOAT_EQ(chain.passes[6].uniforms[0].values[1], 3.0f) << "v3 blurs three texels apart";
  EXPECT_EQ(chain.passes[7].blend, 1);
  EXPECT_STREQ(chain.passes[7].uniforms[0].name, "u_strength");
  EXPECT_STREQ(chain.passes[7].shader, pfx_builtin_shader("bloom_composite"));
  pfx_chain_free(&chain);
  for (const char *name : {"fxaa", "fxaa_hq"}) {
    ASSERT_EQ(pfx_chain_builtin(name, &chain, err, sizeof err), 1) << err;
    EXPECT_EQ(chain.pass_count, 1);
    EXPECT_EQ(chain.uses_mask, 0);
    // The two presets have the same shape and are told apart here by the first uniform value, 0
    // for fxaa and 1 for fxaa_hq.
    EXPECT_FLOAT_EQ(chain.passes[0].uniforms[0].values[0], std::string(name) == "fxaa" ? 0.0f : 1.0f);
    pfx_chain_free(&chain);
  }
  EXPECT_EQ(pfx_chain_builtin("sepia", &chain, err, sizeof err), 0);
  EXPECT_STREQ(err, "unknown preset 'sepia'");
  EXPECT_EQ(pfx_builtin_shader("sepia"), nullptr);
}

TEST(PfxPreset, FilePresetsReadShadersOnlyFromTheirFolder) {
  TempDir tmp;
  const std::string root = tmp.path();
  const std::string dir = root + "/presets";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  std::ofstream(dir + "/tint.glsl") << "void main() { o = vec4(1.0); }\n";
  std::ofstream(root + "/outside.glsl") << "void main() { o = vec4(0.0); }\n";
  // The link's name has no slash and no dots that climb, so looking at the text of the path is not
  // enough. The refusal depends on where the link leads.
  ASSERT_EQ(symlink((root + "/outside.glsl").c_str(), (dir + "/link.glsl").c_str()), 0);
  // Writes p.pfx anew for each call. The stream is a temporary, closed at the end of its
  // statement, so the file is complete before it is loaded.
  auto load = [&](const std::string &shader, std::string *err_out) {
    std::ofstream(dir + "/p.pfx") << "pfx 1\npass a\nshader " << shader << "\ninput u_tex source\n";
    PfxChain chain;
    char err[256] = "";
    const int ok = pfx_chain_load_file((dir + "/p.pfx").c_str(), &chain, err, sizeof err);
    *err_out = err;
    // Copied into a string before the free, because the chain's shader text is gone afterwards.
    const std::string text = ok ? chain.passes[0].shader : "";
    pfx_chain_free(&chain);
    return text;
  };
  std::string err;
  EXPECT_EQ(load("tint.glsl", &err), "void main() { o = vec4(1.0); }\n") << err;
  EXPECT_EQ(load("builtin:blur", &err), pfx_builtin_shader("blur")) << "built-in names stay usable";
  struct Refusal {
    std::string shader, want;
  };
  // The first four rows lead outside the folder by an absolute path, by climbing, by climbing
  // through a subfolder that does not exist, and by the link. The missing file gets a different
  // message, since its path stays inside.
  for (const Refusal &r : {Refusal{root + "/outside.glsl", "must be a file inside the preset's folder"},
                           Refusal{"../outside.glsl", "must be a file inside the preset's folder"},
                           Refusal{"sub/../../outside.glsl", "must be a file inside the preset's folder"},
                           Refusal{"link.glsl", "must be a file inside the preset's folder"},
                           Refusal{"missing.glsl", "cannot open '" + dir + "/missing.glsl'"},
                           Refusal{"builtin:nope", "unknown built-in shader 'nope'"}}) {
    EXPECT_EQ(load(r.shader, &err), "") << r.shader;
    EXPECT_NE(err.find(r.want), std::string::npos) << r.shader << ": " << err;
    // The shader directive is the third line of the written preset. Searching backwards from
    // position 0 tests that the message starts with this prefix.
    EXPECT_EQ(err.rfind("line 3: ", 0), 0u) << err;
  }

  // One byte over the limit. The content is one long comment, so if it were parsed the error would
  // be about an empty preset, not the size.
  std::ofstream(dir + "/big.pfx") << std::string(PFX_MAX_FILE + 1, '#');
  PfxChain chain;
  char buf[256];
  EXPECT_EQ(pfx_chain_load_file((dir + "/big.pfx").c_str(), &chain, buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf), "'" + dir + "/big.pfx' too large");
  // On POSIX systems a directory can often be opened for reading, so a successful open does not
  // prove that the path is a file.
  EXPECT_EQ(pfx_chain_load_file(dir.c_str(), &chain, buf, sizeof buf), 0) << "a folder is not a preset";
  EXPECT_EQ(std::string(buf), "cannot open '" + dir + "'");
}

}  // namespace
