// Kind 2, hue: the encoder's hue filter, which works on BT.601 limited-range
// YUV: the luma is shifted by the brightness, the chroma pair is rotated by
// the hue angle and scaled by the saturation in 1/65536 units. The 8-bit
// path repeats the scaler's conversion to YUV, the filter's integer steps
// and the conversion back; the float path is the same formula unrounded.
// k[0] = (cos × saturation, sin × saturation, both in 1/65536, brightness b
// of the filter: the luma moves by 25.5 b codes).
const vec3 HUE_Y = vec3(8414.0, 16519.0, 3208.0);
const vec3 HUE_U = vec3(-4857.0, -9535.0, 14392.0);
const vec3 HUE_V = vec3(14392.0, -12052.0, -2341.0);

// The scaler's RGB to YUV of a code, in 1/32768 units with its two roundings.
int hue_yuv(vec3 w, ivec3 code, int offset) {
    int s = int(w.x) * code.r + int(w.y) * code.g + int(w.z) * code.b + (offset << 15) + 256;
    return clamp(((s >> 9) + 32) >> 6, 0, 255);
}

vec3 hue_rgb(float y, float cu, float cv) {
    precise float l = (y - 16.0) * (255.0 / 219.0);
    precise float pu = cu * (255.0 / 224.0);
    precise float pv = cv * (255.0 / 224.0);
    precise float r = l + 1.402 * pv;
    precise float b = l + 1.772 * pu;
    precise float g = (l - 0.299 * r - 0.114 * b) / 0.587;
    return vec3(r, g, b);
}

vec4 fx(vec4 c, ivec2 p) {
    if (stage8()) {
        ivec3 code = ivec3(roundEven(c.rgb * 255.0));
        int y = hue_yuv(HUE_Y, code, 16);
        int cu = hue_yuv(HUE_U, code, 128) - 128;
        int cv = hue_yuv(HUE_V, code, 128) - 128;
        if (u.k[0].z != 0.0) {
            y = clamp(int(float(y) + u.k[0].z * 25.5), 0, 255);
        }
        int hc = int(u.k[0].x);
        int hs = int(u.k[0].y);
        int nu = clamp((hc * cu - hs * cv + 32768 + (128 << 16)) >> 16, 0, 255);
        int nv = clamp((hs * cu + hc * cv + 32768 + (128 << 16)) >> 16, 0, 255);
        vec3 o = hue_rgb(float(y), float(nu - 128), float(nv - 128));
        return vec4(clamp(roundEven(o), 0.0, 255.0) / 255.0, c.a);
    }
    precise vec3 v = c.rgb * 255.0;
    precise float y = clamp(dot(HUE_Y, v) / 32768.0 + 16.0 + u.k[0].z * 25.5, 0.0, 255.0);
    precise float cu = dot(HUE_U, v) / 32768.0;
    precise float cv = dot(HUE_V, v) / 32768.0;
    precise float nu = clamp((u.k[0].x * cu - u.k[0].y * cv) / 65536.0, -128.0, 127.0);
    precise float nv = clamp((u.k[0].y * cu + u.k[0].x * cv) / 65536.0, -128.0, 127.0);
    return vec4(clamp(hue_rgb(y, nu, nv) / 255.0, 0.0, 1.0), c.a);
}
