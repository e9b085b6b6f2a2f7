// Kind 28, displace: vf_displace with edge=smear. The map (aux) gives X in
// its red and Y in its green for the colour channels, its alpha for both
// of alpha's (an opaque map shifts alpha by 127, as the filter does).
vec4 fx2(ivec2 p) {
    vec4 m = aux_at(p);
    ivec2 colour = ivec2(trunc(m.r - 128.0), trunc(m.g - 128.0));
    ivec2 alpha = ivec2(trunc(m.a - 128.0));
    vec4 c = src_clamp(p + colour);
    return vec4(c.rgb, src_clamp(p + alpha).a);
}
