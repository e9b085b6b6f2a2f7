// Kind 29, pixsum: step 1 of pixelize mode=avg, the mean of each block of
// n × n pixels (a partial block at the edge covers its own pixels); in
// 8-bit mode the filter's unsigned integer division. k[0].x = n.
vec4 fx2(ivec2 p) {
    int n = max(1, int(u.k[0].x));
    ivec2 s = src_size();
    ivec2 origin = p * n;
    int bw = min(n, s.x - origin.x);
    int bh = min(n, s.y - origin.y);
    precise vec4 sum = vec4(0.0);
    for (int y = 0; y < bh; ++y) {
        for (int x = 0; x < bw; ++x) {
            sum += src_at(origin + ivec2(x, y));
        }
    }
    if (stage8()) {
        return vec4(uvec4(sum + 0.5) / uint(bw * bh));
    }
    precise vec4 mean = sum / float(bw * bh);
    return mean;
}
