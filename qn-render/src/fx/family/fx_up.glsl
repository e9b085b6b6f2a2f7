// Kind 23, up: back to the output size bilinearly, pixel centres aligned
// as a linearly filtered texture would be; k[0].w rounds.
vec4 fx2(ivec2 p) {
    precise vec2 f = (vec2(p) + 0.5) * vec2(src_size()) / vec2(out_size()) - 0.5;
    vec2 base = floor(f);
    ivec2 i0 = ivec2(base);
    precise vec2 t = f - base;
    vec4 a = src_clamp(i0);
    vec4 b = src_clamp(i0 + ivec2(1, 0));
    vec4 c = src_clamp(i0 + ivec2(0, 1));
    vec4 d = src_clamp(i0 + ivec2(1, 1));
    precise vec4 v = mix(mix(a, b, t.x), mix(c, d, t.x), t.y);
    return u.k[0].w > 0.5 ? q8n(v) : v;
}
