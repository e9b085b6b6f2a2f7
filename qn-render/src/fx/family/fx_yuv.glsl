// Kind 32, yuv: the colour conversions ahead of the chroma keyer.
// k[0].x = 0: the scaler's RGB to YUV chroma along its own integer path
// (BT.601 to 14 bits, a range step as its chrRangeToJpeg, which (16384, 0)
// leaves at studio range, to 8 bits); k[1] = (RU,
// GU, BU), k[2] = (RV, GV, BV), k[3] = (coefficient, offset). Output (0, U, V, A)
// in both modes, the keyer's input being code.
// k[0].x = 1: colorchannelmixer with the 3 × 3 matrix of rows k[1..3].
int chroma14(ivec3 c, ivec3 k) {
    return (k.x * 256 * c.r + k.y * 256 * c.g + k.z * 256 * c.b + (1 << 30) + (1 << 16)) >> 17;
}

int chroma8(int c14) {
    int j = min((c14 * 2 * int(u.k[3].x) + int(u.k[3].y)) >> 14, 32767);
    return clamp((j + 64) >> 7, 0, 255);
}

vec4 fx2(ivec2 p) {
    vec4 v = src_at(p);
    if (u.k[0].x < 0.5) {
        ivec3 c = ivec3(roundEven(v.rgb));
        int cu = chroma8(chroma14(c, ivec3(u.k[1].xyz)));
        int cv = chroma8(chroma14(c, ivec3(u.k[2].xyz)));
        return vec4(0.0, float(cu), float(cv), v.a);
    }
    if (stage8()) {
        vec3 c = roundEven(v.rgb);
        return vec4(clamp(vec3(dot8(u.k[1].xyz, c), dot8(u.k[2].xyz, c), dot8(u.k[3].xyz, c)), 0.0, 255.0), v.a);
    }
    precise vec3 m = vec3(dot(u.k[1].xyz, v.rgb), dot(u.k[2].xyz, v.rgb), dot(u.k[3].xyz, v.rgb));
    return vec4(clamp(m, 0.0, 255.0), v.a);
}
