// Joined after the common part of the fragment passes and after the
// directives of the compute blur: both run gblur's recursion with it.

// a·b + c rounded once, as one fused multiply-add, whether or not the
// compiler fuses: the product split exactly into two floats (Dekker), c
// added to its high part exactly, the rest rounded to odd and one rounding
// to nearest at the end (Boldo and Melquiond). For finite values without
// overflow; the split keeps a value's upper 12 significant bits.
vec4 split_hi(vec4 v) {
    return uintBitsToFloat(floatBitsToUint(v) & uvec4(0xFFFFF000u));
}

// x + y to the neighbour with an odd last bit wherever the sum is not exact.
vec4 add_odd(vec4 x, vec4 y) {
    precise vec4 s = x + y;
    precise vec4 bp = s - x;
    precise vec4 e = (x - (s - bp)) + (y - bp);
    uvec4 bits = floatBitsToUint(s);
    for (int i = 0; i < 4; ++i) {
        if (e[i] != 0.0 && (bits[i] & 1u) == 0u) {
            bits[i] = (e[i] > 0.0) == (s[i] > 0.0) ? bits[i] + 1u : bits[i] - 1u;
        }
    }
    return uintBitsToFloat(bits);
}

vec4 fused(vec4 a, vec4 b, vec4 c) {
    vec4 ah = split_hi(a);
    vec4 bh = split_hi(b);
    precise vec4 al = a - ah;
    precise vec4 bl = b - bh;
    precise vec4 ph = a * b;
    precise vec4 pl = (((ah * bh - ph) + ah * bl) + al * bh) + al * bl;
    precise vec4 th = c + ph;
    precise vec4 bp = th - c;
    precise vec4 tl = (c - (th - bp)) + (ph - bp);
    precise vec4 r = th + add_odd(tl, pl);
    return r;
}
