// Post-effect presets in the "pfx 1" text format: the parser, the shader loaders (built-in
// only, or files beside the preset), the built-in presets and shaders. No GL: a parsed
// chain is a plain record the renderer's post-effect stages build programs from.
#pragma once

#include <cstddef>

constexpr int PFX_MAX_PASSES = 16;
constexpr int PFX_MAX_INPUTS = 4;
constexpr int PFX_MAX_UNIFORMS = 8;
constexpr size_t PFX_MAX_FILE = 1048576;

// Input sources besides an earlier pass's index.
constexpr int PFX_SRC_SOURCE = -1;       // the window image
constexpr int PFX_SRC_MASK = -2;         // the bloom-source mask
constexpr int PFX_SRC_SOURCE_DOWN = -3;  // the window image scaled to the pass's size

struct PfxInput {
  char sampler[32];
  int source;
};

struct PfxUniform {
  char name[32];
  int count;
  float values[4];
};

struct PfxPass {
  char name[32];
  char *shader;   // fragment body, owned
  float scale;    // (0, 4]
  int format;     // 0 rgba8, 1 rgba16f (-1: the renderer's internal mask textures)
  int filter;     // 0 linear, 1 nearest
  int generated;  // 1 reuse the last real frame's output on generated frames, 0 run
  int blend;      // 0 replace, 1 screen
  int input_count;
  int uniform_count;
  PfxInput inputs[PFX_MAX_INPUTS];
  PfxUniform uniforms[PFX_MAX_UNIFORMS];
};

struct PfxChain {
  char name[32];
  int pass_count;
  int uses_mask;
  PfxPass passes[PFX_MAX_PASSES];
};

// Returns a heap text owned by the caller, or null with a message in err.
using PfxShaderLoader = char *(*)(const char *arg, const char *dir, char *err, size_t errsize);

int pfx_chain_parse(const char *text, const char *name, PfxShaderLoader loader, const char *dir, PfxChain *out,
                    char *err, size_t errsize);
int pfx_chain_builtin(const char *name, PfxChain *out, char *err, size_t errsize);
int pfx_chain_load_file(const char *path, PfxChain *out, char *err, size_t errsize);
char *pfx_read_file(const char *path, char *err, size_t errsize);
char *pfx_builtin_only(const char *arg, const char *dir, char *err, size_t errsize);
char *pfx_file_loader(const char *arg, const char *dir, char *err, size_t errsize);
const char *pfx_builtin_shader(const char *name);
void pfx_chain_free(PfxChain *chain);
int pfx_chain_set_uniform(PfxChain *chain, const char *name, int n, const float *values);
void pfx_fail(char *err, size_t errsize, int line, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
