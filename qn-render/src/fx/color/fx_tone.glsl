// Kind 6, tone (tint, tritone): BT.709 luma through the polyline between
// equally spaced anchor colours, mixed with the input by the strength.
// k[0] = (anchors n, strength, 0.5 added before truncation, 0); k[1..3] =
// anchors; k[4] = luma weights; k[5] = (s1 − s0, strength to 4 decimals); k[6] = s2 − s1.

// colorchannelmixer of luma → lutrgb of the polyline → blend normal.
vec4 tone8(vec4 c) {
    precise vec3 v = roundEven(c.rgb * 255.0);
    float lum = clamp(dot8(u.k[4].xyz, v), 0.0, 255.0);
    precise float h = u.k[0].z * 0.5;
    precise float t = lum / 255.0;
    vec3 top;
    for (int i = 0; i < 3; ++i) {
        precise float e;
        if (u.k[0].x < 2.5) {
            e = (u.k[1][i] + (u.k[5][i] * lum) / 255.0) * 255.0 + h;
        } else if (t < 0.5) {
            e = (u.k[1][i] + u.k[5][i] * (2.0 * t)) * 255.0 + h;
        } else {
            e = (u.k[2][i] + u.k[6][i] * (2.0 * t - 1.0)) * 255.0 + h;
        }
        top[i] = lut8(e);
    }
    float a = u.k[5].w;
    precise vec3 o = clamp(trunc(top * a + v * (1.0 - a) + h), 0.0, 255.0);
    precise float al = roundEven(c.a * 255.0);
    precise float oa = clamp(trunc(al * a + al * (1.0 - a) + h), 0.0, 255.0);
    return vec4(o / 255.0, oa / 255.0);
}

vec4 tone_float(vec4 c) {
    precise float lum = clamp(dot(c.rgb, u.k[4].xyz), 0.0, 1.0);
    precise vec3 tone;
    if (u.k[0].x < 2.5) {
        tone = u.k[1].rgb + (u.k[2].rgb - u.k[1].rgb) * lum;
    } else if (lum < 0.5) {
        tone = u.k[1].rgb + (u.k[2].rgb - u.k[1].rgb) * (2.0 * lum);
    } else {
        tone = u.k[2].rgb + (u.k[3].rgb - u.k[2].rgb) * (2.0 * lum - 1.0);
    }
    tone = clamp(tone, 0.0, 1.0);
    float a = u.k[0].y;
    precise vec3 o = tone * a + c.rgb * (1.0 - a);
    return vec4(clamp(o, 0.0, 1.0), c.a);
}

vec4 fx(vec4 c, ivec2 p) {
    return stage8() ? tone8(c) : tone_float(c);
}
