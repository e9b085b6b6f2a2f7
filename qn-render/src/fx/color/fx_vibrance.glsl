// Kind 5, vibrance: pale colours gain more than saturated ones, a band of
// skin hues is protected, grey is BT.709 luma. The 8-bit path looks the
// interface's Hald image of the same function up in aux.
// k[0] = (amount, skin hue in degrees, skin width in degrees, skin keep); k[1] = luma weights.
vec4 fx(vec4 c, ivec2 p) {
    if (stage8()) {
        return hald_code(c);
    }
    float k = u.k[0].x;
    if (abs(k) < 1e-6) {
        return c;
    }
    vec3 hsv = rgb2hsv(c.rgb);
    precise float h = hsv.x * 60.0;
    if (h < 0.0) {
        h += 360.0;
    }
    precise float dh = abs(h - u.k[0].y);
    if (dh > 180.0) {
        dh = 360.0 - dh;
    }
    float skin;
    if (u.k[0].z == 0.0) {
        // Only the skin hue itself; the division would leave NaN.
        skin = dh == 0.0 ? 1.0 : 0.0;
    } else {
        precise float z = dh / u.k[0].z;
        skin = exp(-z * z);
    }
    precise float w = (1.0 - hsv.y) * (1.0 - u.k[0].w * skin);
    precise float lum = dot(c.rgb, u.k[1].xyz);
    precise float m = max(0.0, 1.0 + k * w);
    precise vec3 o = lum + (c.rgb - lum) * m;
    return vec4(clamp(o, 0.0, 1.0), c.a);
}
