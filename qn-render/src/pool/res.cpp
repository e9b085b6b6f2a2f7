/*
 * Lends pool textures to one frame and takes them back, singly through release or together through
 * finish_frame, which also forgets the kept results. tex records each loan in taken.targets, and
 * release searches that list to tell the frame's own textures from others.
 */
#include "pool/res.h"

#include <algorithm>

namespace qn::render {

void Taken::give_back(Pool& pool) {
    pool.put_all(targets);
    pool.put_uniforms(uniforms);
    pool.put_storage(storage);
}

Texture Res::tex(const Gpu& gpu, std::uint32_t width, std::uint32_t height, TextureFormat format, std::uint32_t usage,
                 std::string_view label) {
    Texture texture = pool->texture(gpu, width, height, format, usage, label);
    taken.targets.push_back(texture);
    return texture;
}

void Res::release(const Texture& texture) {
    auto& targets = taken.targets;
    auto found = std::find(targets.begin(), targets.end(), texture);
    if (found == targets.end()) return;
    // The order of targets does not matter: the last entry fills the gap.
    std::iter_swap(found, targets.end() - 1);
    // Taken off the list before the pool gets it; an entry left behind would be handed back a
    // second time by finish_frame.
    Texture released = std::move(targets.back());
    targets.pop_back();
    pool->put(std::move(released));
}

std::optional<Texture> Res::handle(std::uint32_t key) const {
    if (auto found = kept.find(key); found != kept.end()) return found->second;
    if (sources != nullptr) {
        if (auto found = sources->find(key); found != sources->end()) return found->second;
    }
    return std::nullopt;
}

void finish_frame(Res& res) {
    res.taken.give_back(*res.pool);
    res.kept.clear();
}

}  // namespace qn::render
