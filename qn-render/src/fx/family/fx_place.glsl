// Kind 37, place: a layer picture (aux) into the frame, the graph's
// overlay=x:y:format=rgb, over the input or over a transparent underlay.
// k[0] = (method: 0 whole-pixel shift, 1 affine with sampling, 2 copy as pad;
// underlay; shift x, shift y); k[1], k[2].xy = the inverse mapping (a, b, c, d),
// (e, f) of method 1; k[2].zw = (alpha multiplier, apply it); k[3].x = nearest.
vec4 fx2(ivec2 p) {
    int method = int(u.k[0].x);
    vec4 d = u.k[0].y > 0.5 ? vec4(0.0) : src_at(p);
    vec4 s;
    if (method == 1) {
        vec2 point = mapped(p, u.k[1], u.k[2].xy);
        if (u.k[3].x > 0.5) {
            s = layer_at(ivec2(floor(point)));
        } else {
            s = straight(layer_tap(point));
        }
    } else {
        ivec2 q = p - ivec2(trunc(u.k[0].zw));
        if (!inside(q, aux_size())) {
            return d;
        }
        s = aux_ws(q);
        if (method == 2) {
            return s;
        }
    }
    return layer_over(d, s, u.k[2].z, u.k[2].w > 0.5);
}
