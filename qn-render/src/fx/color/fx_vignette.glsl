// Kind 7, vignette: the interface's vignette image (aux, at the frame's
// size) over the frame with the Porter–Duff over operator on straight code,
// as the graph's overlay does.
vec4 fx(vec4 c, ivec2 p) {
    vec4 o = texelFetch(aux, p, 0);
    precise float a = o.a + c.a * (1.0 - o.a);
    if (a <= 0.0) {
        return vec4(0.0);
    }
    precise vec3 rgb = (o.rgb * o.a + c.rgb * c.a * (1.0 - o.a)) / a;
    return vec4(clamp(rgb, 0.0, 1.0), a);
}
