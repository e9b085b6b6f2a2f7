// Kind 2, hue: three curves over the input hue give a hue shift and the
// multipliers of saturation and value; their weight fades in with
// saturation so that grey stays untouched. The 8-bit path looks the
// interface's Hald image of the same function up in aux.
// k[0] = (first table row, grey threshold).
vec4 fx(vec4 c, ivec2 p) {
    if (stage8()) {
        return hald_code(c);
    }
    vec3 hsv = rgb2hsv(c.rgb);
    precise float h = hsv.x / 6.0;
    if (h < 0.0) {
        h += 1.0;
    }
    int row = int(u.k[0].x);
    float w = smoothstep(0.0, u.k[0].y, hsv.y);
    precise float dh = (tab_at(row, h) - 0.5) * 2.0 * w;
    precise float fs = 1.0 + (2.0 * tab_at(row + 1, h) - 1.0) * w;
    precise float fv = 1.0 + (2.0 * tab_at(row + 2, h) - 1.0) * w;
    precise float nh = fract(h + dh * 0.5);
    precise float ns = clamp(hsv.y * fs, 0.0, 1.0);
    precise float nv = clamp(hsv.z * fv, 0.0, 1.0);
    return vec4(clamp(hsv2rgb(nh, ns, nv), 0.0, 1.0), c.a);
}
