#pragma once
// The noise filter's tables as the interface computes them: its lagged
// Fibonacci generator (av_lfg, seeded through MD5), seeded per plane as the
// filter seeds it, then the noise table, the averaged noise's row offsets
// and the row shifts in the order the filter draws them.
#include <openssl/evp.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qn::render::testing {

class Lfg {
public:
    explicit Lfg(std::uint32_t seed) {
        unsigned char tmp[16] = {};
        for (int i = 8; i < 64; i += 4) {
            for (int b = 0; b < 4; ++b) tmp[b] = static_cast<unsigned char>(seed >> (8 * b));
            tmp[4] = static_cast<unsigned char>(i);
            unsigned int size = 16;
            EVP_Digest(tmp, 16, tmp, &size, EVP_md5(), nullptr);
            for (int w = 0; w < 4; ++w) {
                state_[static_cast<std::size_t>(i + w)] = std::uint32_t(tmp[4 * w]) | std::uint32_t(tmp[4 * w + 1]) << 8 |
                                                          std::uint32_t(tmp[4 * w + 2]) << 16 |
                                                          std::uint32_t(tmp[4 * w + 3]) << 24;
            }
        }
    }

    std::uint32_t get() {
        const std::uint32_t a = state_[index_ & 63] = state_[(index_ - 24) & 63] + state_[(index_ - 55) & 63];
        ++index_;
        return a;
    }

    int rand_n(int range) { return static_cast<int>(static_cast<double>(range) * get() / (UINT_MAX + 1.0)); }

private:
    std::array<std::uint32_t, 64> state_{};
    std::uint32_t index_ = 0;
};

struct NoiseFlags {
    bool uniform = false;
    bool averaged = false;
    bool pattern = false;
};

constexpr int noise_plane_span = 21504;

// One plane's 21504 values (noise, row shifts, row offsets) for the first
// frame; the filter's default seed is 123457.
inline std::vector<float> noise_plane(int strength, NoiseFlags flags, int plane, std::uint32_t seed = 123457) {
    constexpr int patt[4] = {-1, 0, 1, 0};
    Lfg lfg(seed + static_cast<std::uint32_t>(plane) * 31415u);
    std::vector<float> out(noise_plane_span);
    for (int i = 0, j = 0; i < 5120; ++i, ++j) {
        int value = 0;
        if (flags.uniform) {
            if (flags.averaged) {
                value = flags.pattern ? static_cast<int>((lfg.rand_n(strength) - strength / 2) / 6 +
                                                         patt[j % 4] * strength * 0.25 / 3)
                                      : (lfg.rand_n(strength) - strength / 2) / 3;
            } else {
                value = flags.pattern
                            ? static_cast<int>((lfg.rand_n(strength) - strength / 2) / 2 + patt[j % 4] * strength * 0.25)
                            : lfg.rand_n(strength) - strength / 2;
            }
        } else {
            double x1 = 0, x2 = 0, w = 0;
            do {
                x1 = 2.0 * lfg.get() / static_cast<double>(static_cast<float>(UINT_MAX)) - 1.0;
                x2 = 2.0 * lfg.get() / static_cast<double>(static_cast<float>(UINT_MAX)) - 1.0;
                w = x1 * x1 + x2 * x2;
            } while (w >= 1.0);
            w = std::sqrt((-2.0 * std::log(w)) / w);
            double y1 = x1 * w;
            y1 *= strength / std::sqrt(3.0);
            if (flags.pattern) {
                y1 /= 2;
                y1 += patt[j % 4] * strength * 0.35;
            }
            y1 = std::clamp(y1, -128.0, 127.0);
            if (flags.averaged) y1 /= 3.0;
            value = static_cast<int>(y1);
        }
        out[static_cast<std::size_t>(i)] = static_cast<float>(static_cast<std::int8_t>(value));
        if (lfg.rand_n(6) == 0) --j;
    }
    for (int i = 0; i < 4096; ++i) {
        for (int k = 0; k < 3; ++k) out[static_cast<std::size_t>(9216 + 3 * i + k)] = static_cast<float>(lfg.get() & 1023);
    }
    for (int i = 0; i < 4096; ++i) out[static_cast<std::size_t>(5120 + i)] = static_cast<float>(lfg.get() & 1023);
    return out;
}

// The four planes (gbrap order) one after the other, as kind 8 reads them.
inline std::vector<float> noise_tables(int strength, NoiseFlags flags) {
    std::vector<float> all;
    for (int plane = 0; plane < 4; ++plane) {
        const auto one = noise_plane(strength, flags, plane);
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

}  // namespace qn::render::testing
