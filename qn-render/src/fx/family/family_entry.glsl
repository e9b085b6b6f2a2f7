// The fragment entry of every family pass: the body's fx2 at the pixel,
// written in the pass's output mode.
#ifdef QN_FRAGMENT
layout(location = 0) out vec4 qn_color;

vec4 fs() {
    return emit(fx2(ivec2(gl_FragCoord.xy)));
}

void main() {
    qn_color = QN_ENTRY();
}
#endif
