// Kind 2, hue: the encoder's hue filter, which works on BT.601 limited-range
// YUV: the luma is shifted by the brightness, the chroma pair is rotated by
// the hue angle and scaled by the saturation in 1/65536 units. The 8-bit
// path repeats the scaler's conversion to YUV, the filter's integer steps
// and the conversion back; the float path is the same formula unrounded.
// k[0] = (cos × saturation, sin × saturation, both in 1/65536, brightness b
// of the filter: the luma moves by 25.5 b codes).
vec4 fx(vec4 c, ivec2 p) {
    if (stage8()) {
        ivec3 code = ivec3(roundEven(c.rgb * 255.0));
        int y = scaler_yuv(SCALER_Y, code, 16);
        int cu = scaler_yuv(SCALER_U, code, 128) - 128;
        int cv = scaler_yuv(SCALER_V, code, 128) - 128;
        if (u.k[0].z != 0.0) {
            y = clamp(int(float(y) + u.k[0].z * 25.5), 0, 255);
        }
        int hc = int(u.k[0].x);
        int hs = int(u.k[0].y);
        int nu = clamp((hc * cu - hs * cv + 32768 + (128 << 16)) >> 16, 0, 255);
        int nv = clamp((hs * cu + hc * cv + 32768 + (128 << 16)) >> 16, 0, 255);
        vec3 o = scaler_rgb(float(y), float(nu - 128), float(nv - 128));
        return vec4(clamp(roundEven(o), 0.0, 255.0) / 255.0, c.a);
    }
    precise vec3 v = c.rgb * 255.0;
    precise float y = clamp(dot(SCALER_Y, v) / 32768.0 + 16.0 + u.k[0].z * 25.5, 0.0, 255.0);
    precise float cu = dot(SCALER_U, v) / 32768.0;
    precise float cv = dot(SCALER_V, v) / 32768.0;
    precise float nu = clamp((u.k[0].x * cu - u.k[0].y * cv) / 65536.0, -128.0, 127.0);
    precise float nv = clamp((u.k[0].y * cu + u.k[0].x * cv) / 65536.0, -128.0, 127.0);
    return vec4(clamp(scaler_rgb(y, nu, nv) / 255.0, 0.0, 1.0), c.a);
}
