#version 450
// One triangle that covers the whole target, drawn without any vertex buffer: vertex i gives
// the clip-space corners (-1,-1), (3,-1) and (-1,3), so every target pixel runs the fragment
// stage exactly once with its centre in gl_FragCoord.
void main() {
  int i = gl_VertexIndex;
  float x = float(4 * (i & 1) - 1);
  float y = float(2 * (i & 2) - 1);
  gl_Position = vec4(x, y, 0.0, 1.0);
}
