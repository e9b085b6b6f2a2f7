// Kind 5, vibrance: the encoder's vibrance filter. Each channel moves away
// from (or towards) the luma by a factor that shrinks with the colour's
// saturation (max − min), in 32-bit float as the filter computes it; the
// 8-bit path keeps the filter's truncation to a code.
// k[0] = (intensity, −sign of the intensity); k[1] = luma weights of red, green, blue.
vec4 fx(vec4 c, ivec2 p) {
    float k = u.k[0].x;
    if (k == 0.0) {
        return c;
    }
    // The filter scales a code by 1/255 in 32-bit float.
    const float inv255 = uintBitsToFloat(0x3B808081u);
    precise vec3 v = stage8() ? roundEven(c.rgb * 255.0) * inv255 : c.rgb;
    precise float sat = max(v.r, max(v.g, v.b)) - min(v.r, min(v.g, v.b));
    precise float luma = v.g * u.k[1].y + v.r * u.k[1].x + v.b * u.k[1].z;
    precise float f = 1.0 + k * (1.0 - u.k[0].y * sat);
    precise vec3 o = luma + (v - luma) * f;
    if (stage8()) {
        return vec4(clamp(trunc(o * 255.0), 0.0, 255.0) / 255.0, c.a);
    }
    return vec4(clamp(o, 0.0, 1.0), c.a);
}
