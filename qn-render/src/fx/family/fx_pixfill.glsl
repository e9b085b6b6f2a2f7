// Kind 30, pixfill: step 2 of pixelize, each pixel its block's value from
// kind 29's grid. k[0].x = n.
vec4 fx2(ivec2 p) {
    return src_at(p / max(1, int(u.k[0].x)));
}
