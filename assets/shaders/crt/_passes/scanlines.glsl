// Every second row of the window darker by u_dark; the others as they are.
uniform float u_dark;
void main() {
  vec3 c = texture(u_tex, v_uv).rgb;
  float row = floor(gl_FragCoord.y - float(u_org.y));
  float k = mod(row, 2.0) < 1.0 ? 1.0 : u_dark;
  o = vec4(c * k, 1.0);
}
