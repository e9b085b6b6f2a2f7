// Kind 33, key: vf_chromakey at 8 bits on U and V in the second and third
// channels; the alpha matte in all four. k[0] = (key U, key V, similarity,
// blend); k[1].x = the filter's slice count.
//
// The filter walks its slice in raster order with one 3 × 3 window of
// cells, and a cell outside the frame keeps what the walk last wrote into
// it (the key at the start of a slice); the shader finds that value again.
int slice_start(int y, int h) {
    int nb = max(1, min(h, int(u.k[1].x)));
    int start = 0;
    for (int j = 1; j < nb; ++j) {
        int s = (h * j) / nb;
        if (s <= y) {
            start = s;
        }
    }
    return start;
}

vec2 key_uv(ivec2 q) {
    vec4 v = src_at(q);
    return vec2(code8(v).gb);
}

vec2 cell(ivec2 p, int xo, int yo, ivec2 size, int start) {
    ivec2 q = ivec2(p.x + xo - 1, p.y + yo - 1);
    if (inside(q, size)) {
        return key_uv(q);
    }
    if (q.y >= 0 && q.y < size.y) {
        int x = min(p.x - 1, size.x - xo);
        if (x >= max(0, 1 - xo)) {
            return key_uv(ivec2(x + xo - 1, q.y));
        }
    }
    for (int k = 1; k <= 3; ++k) {
        int row = p.y - k;
        if (row < start) {
            break;
        }
        int y = row + yo - 1;
        if (y >= 0 && y < size.y) {
            return key_uv(ivec2(min(size.x - 1, size.x - xo) + xo - 1, y));
        }
    }
    return u.k[0].xy;
}

vec4 fx2(ivec2 p) {
    ivec2 size = src_size();
    int start = slice_start(p.y, size.y);
    vec2 key = u.k[0].xy;
    precise float diff = 0.0;
    for (int yo = 0; yo < 3; ++yo) {
        for (int xo = 0; xo < 3; ++xo) {
            precise vec2 d = cell(p, xo, yo, size, start) - key;
            diff += sqrt((d.x * d.x + d.y * d.y) / (255.0 * 255.0 * 2.0));
        }
    }
    diff /= 9.0;
    float similarity = u.k[0].z;
    float blend = u.k[0].w;
    float a;
    if (blend > 0.0001) {
        precise float t = clamp((diff - similarity) / blend, 0.0, 1.0) * 255.0;
        a = stage8() ? trunc(t) : t;
    } else {
        a = diff > similarity ? 255.0 : 0.0;
    }
    return vec4(a);
}
