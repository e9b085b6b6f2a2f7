// Kind 8, noise: the noise filter letter for letter on 8-bit code in every
// mode. Planes are the filter's gbrap order (0 G, 1 B, 2 R, 3 A); plane c's
// tables start at c × 21504: the noise (5120 values), the row shifts (4096)
// and the three row offsets of averaged noise (3 × 4096).
// k[1] = noise on planes 0…3; k[2] = (averaged, grey: the grain on the luma
// of the scaler's YUV).
const int plane_span = 21504;

int noise_at(int i) {
    return int(tabi(i));
}

int noise8(int v, int base, ivec2 p) {
    int iy = p.y & 4095;
    int shift = noise_at(base + 5120 + iy);
    int xx = p.x % 4096;
    if (u.k[2].x <= 0.5) {
        return clamp(v + noise_at(base + shift + xx), 0, 255);
    }
    // line_noise_avg. After each 4096-pixel piece of a row the filter moves
    // slot (shift AND 3) of the row's three offsets to shift; slot 3 lies
    // past them, in the next row's slot 0, which a frame wider than 4096
    // pixels therefore changes before that row begins.
    int s[3];
    for (int k = 0; k < 3; ++k) {
        s[k] = noise_at(base + 9216 + 3 * iy + k);
    }
    if (iy > 0 && textureSize(src, 0).x > 4096) {
        int above = noise_at(base + 5120 + iy - 1);
        if ((above & 3) == 3) {
            s[0] = above;
        }
    }
    if (p.x >= 4096 && (shift & 3) < 3) {
        s[shift & 3] = shift;
    }
    int n = noise_at(base + s[0] + xx) + noise_at(base + s[1] + xx) + noise_at(base + s[2] + xx);
    int sv = v > 127 ? v - 256 : v;
    return (sv + ((n * sv) >> 7)) & 255;
}

int plane8(int v, int c, ivec2 p) {
    if (u.k[1][c] <= 0.5) {
        return v;
    }
    return noise8(v, c * plane_span, p);
}

// Grey grain: the filter's first plane is the luma of the scaler's YUV, so
// the colour goes to YUV, the luma takes the grain, and it comes back.
vec3 grey8(ivec3 code, ivec2 p) {
    int y = noise8(scaler_yuv(SCALER_Y, code, 16), 0, p);
    int cu = scaler_yuv(SCALER_U, code, 128) - 128;
    int cv = scaler_yuv(SCALER_V, code, 128) - 128;
    return clamp(roundEven(scaler_rgb(float(y), float(cu), float(cv))), 0.0, 255.0);
}

vec4 fx(vec4 c, ivec2 p) {
    ivec4 v = ivec4(roundEven(clamp(c, 0.0, 1.0) * 255.0));
    if (u.k[2].y > 0.5) {
        return vec4(grey8(v.rgb, p), float(v.a)) / 255.0;
    }
    return vec4(plane8(v.r, 2, p), plane8(v.g, 0, p), plane8(v.b, 1, p), plane8(v.a, 3, p)) / 255.0;
}
