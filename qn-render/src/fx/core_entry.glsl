// The core effect pass: the body's fx(c, p) on the pixel's straight code.
#ifdef QN_FRAGMENT
layout(location = 0) out vec4 qn_color;

vec4 fs() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    return write_code(fx(read_code(p), p));
}

void main() {
    qn_color = QN_ENTRY();
}
#endif
