// Kind 4, balance: lift/gamma/gain and ASC CDL, reduced by the interface to
// slope k[0], offset k[1] and power k[2] per channel.
vec4 fx(vec4 c, ivec2 p) {
    precise vec3 v = clamp(c.rgb * u.k[0].xyz + u.k[1].xyz, 0.0, 1.0);
    vec3 o = vec3(spow(v.r, u.k[2].x), spow(v.g, u.k[2].y), spow(v.b, u.k[2].z));
    return vec4(clamp(o, 0.0, 1.0), c.a);
}
