#version 450
#extension GL_EXT_samplerless_texture_functions : require

// The compute gaussian blur, kinds 40 (pad and filter the rows), 41 (filter
// the columns) and 42 (scale, clip, write): gblur's recursive filter letter
// for letter in 32-bit float, one invocation per row or column, so the cost
// per pixel does not grow with sigma. Inputs and output are raw
// intermediates (code values, straight alpha).
// k[0] = (W', H' of the padded frame, margin m, ν); k[1] = (boundary scale,
// postscale × vertical postscale, edge: 0 zero / 1 the edge pixel, 8-bit
// mode); k[2] = channels to blur.

layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, std140) uniform U {
    vec4 k[12];
} u;
layout(set = 0, binding = 2, std430) buffer B {
    vec4 buf[];
};
layout(set = 0, binding = 3, rgba32f) uniform writeonly image2D dst;

// The workgroup of the entry being compiled: 8 × 8 for cs_out, 64 for the
// others. The entry names stand for numbers only while QN_ENTRY is compared.
#define cs_rows 1
#define cs_cols 2
#define cs_out 3
#if QN_ENTRY == 3
layout(local_size_x = 8, local_size_y = 8) in;
#else
layout(local_size_x = 64) in;
#endif
#undef cs_rows
#undef cs_cols
#undef cs_out

int padded_w() {
    return int(u.k[0].x);
}

int padded_h() {
    return int(u.k[0].y);
}

// One line of the buffer, `count` elements `stride` apart from `first`:
// the filter's boundary scale, causal pass, boundary scale, anticausal
// pass. Each step ν·y + x is rounded once, as the encoder's vector code
// computes it on a processor with fused multiply-add.
void recurse(int first, int stride, int count) {
    float nu = u.k[0].w;
    float scale = u.k[1].x;
    precise vec4 head = buf[first] * scale;
    buf[first] = head;
    for (int i = 1; i < count; ++i) {
        buf[first + i * stride] = fused(vec4(nu), buf[first + (i - 1) * stride], buf[first + i * stride]);
    }
    int last = first + (count - 1) * stride;
    precise vec4 tail = buf[last] * scale;
    buf[last] = tail;
    for (int i = count - 1; i > 0; --i) {
        buf[first + (i - 1) * stride] = fused(vec4(nu), buf[first + i * stride], buf[first + (i - 1) * stride]);
    }
}

void cs_rows() {
    int y = int(gl_GlobalInvocationID.x);
    int w = padded_w();
    if (y >= padded_h() || w < 1) {
        return;
    }
    int m = int(u.k[0].z);
    ivec2 size = textureSize(src, 0);
    for (int x = 0; x < w; ++x) {
        ivec2 q = ivec2(x - m, y - m);
        vec4 v;
        if (u.k[1].z > 0.5) {
            v = texelFetch(src, clamp(q, ivec2(0), size - 1), 0);
        } else {
            bool inside = q.x >= 0 && q.y >= 0 && q.x < size.x && q.y < size.y;
            v = inside ? texelFetch(src, q, 0) : vec4(0.0);
        }
        buf[y * w + x] = v;
    }
    recurse(y * w, 1, w);
}

void cs_cols() {
    int x = int(gl_GlobalInvocationID.x);
    int w = padded_w();
    if (x >= w || padded_h() < 1) {
        return;
    }
    recurse(x, w, padded_h());
}

void cs_out() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst)))) {
        return;
    }
    int m = int(u.k[0].z);
    precise vec4 scaled = buf[(p.y + m) * padded_w() + p.x + m] * u.k[1].y;
    vec4 v = clamp(scaled, 0.0, 255.0);
    if (u.k[1].w > 0.5) {
        v = roundEven(v);
    }
    vec4 input_v = texelFetch(src, p, 0);
    imageStore(dst, p, mix(input_v, v, greaterThan(u.k[2], vec4(0.5))));
}

#ifdef QN_COMPUTE
void main() {
    QN_ENTRY();
}
#endif
