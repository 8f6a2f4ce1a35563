// The built-in post-effect shaders compile and link on the GL the renderer runs on, with
// the declarations a post-effect pass puts in front of its fragment body.
#include <string>

#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_passes/pfx_preset.h"
#include "tests/render_gl/gl_test_support.h"

TEST(GlPfxShaders, BuiltInShadersLink) {
  GL_TEST_NEED_DISPLAY();
  ASSERT_EQ(gl_test_start(1), 1);
  const char *vs =
      "#version 330\nout vec2 v_uv;\n"
      "void main() { vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
      "  v_uv = p; gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0); }\n";
  for (const char *preset : {"bloom", "fxaa", "fxaa_hq"}) {
    PfxChain chain;
    char err[256] = "";
    ASSERT_EQ(pfx_chain_builtin(preset, &chain, err, sizeof err), 1) << err;
    for (int i = 0; i < chain.pass_count; i++) {
      const PfxPass &p = chain.passes[i];
      std::string fs =
          "#version 330\nin vec2 v_uv;\nout vec4 o;\nuniform vec2 u_rcp;\nuniform vec2 u_size;\nuniform ivec2 u_org;\n";
      for (int j = 0; j < p.input_count; j++) fs += "uniform sampler2D " + std::string(p.inputs[j].sampler) + ";\n";
      fs += p.shader;
      const GLuint program = build_program_ex(vs, fs.c_str(), 0);
      EXPECT_NE(program, 0u) << preset << " pass " << p.name;
      if (program) gl.DeleteProgram(program);
    }
    pfx_chain_free(&chain);
  }
  gl_test_stop();
}
