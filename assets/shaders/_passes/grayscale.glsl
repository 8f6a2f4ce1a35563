// The pixel's luma (Rec. 601 weights) in all three channels.
void main() {
  vec3 c = texture(u_tex, v_uv).rgb;
  float l = dot(c, vec3(0.299, 0.587, 0.114));
  o = vec4(l, l, l, 1.0);
}
