// Kind 24, lut: lutrgb and every filter that maps a channel value to a
// value. The table holds 256 nodes per channel (R, G, B, A); 8-bit mode and
// step mode take the nearest node, float mode interpolates between nodes or
// follows the linear ramp of k[2].
// k[0] = channel mask; k[1] = (step mode, linear ramp); k[2] = (offset, gain, bias).
float lut_channel(int c, float v) {
    float x = clamp(v, 0.0, 255.0);
    if (stage8() || u.k[1].x > 0.5) {
        return tabi(256 * c + int(roundEven(x)));
    }
    if (u.k[1].y > 0.5) {
        precise float r = clamp((v - u.k[2].x) * u.k[2].y + u.k[2].z, 0.0, 255.0);
        return r;
    }
    float i = min(floor(x), 254.0);
    precise float t = x - i;
    float a = tabi(256 * c + int(i));
    float b = tabi(256 * c + int(i) + 1);
    precise float r = a + (b - a) * t;
    return r;
}

vec4 fx2(ivec2 p) {
    vec4 v = src_clamp(p);
    vec4 o = v;
    for (int c = 0; c < 4; ++c) {
        if (u.k[0][c] > 0.5) {
            o[c] = lut_channel(c, v[c]);
        }
    }
    return o;
}
