#pragma once
// The shape every object of the GPU layer shares: a shared, reference-counted
// handle. Copies denote the same object; the object lives while any handle,
// any object built on it, or any submitted work that uses it needs it.
#include <memory>
#include <utility>

namespace qn::render {

template <class Impl>
class Handle {
public:
    Handle() = default;
    explicit Handle(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    explicit operator bool() const { return impl_ != nullptr; }
    const std::shared_ptr<Impl>& impl() const { return impl_; }

protected:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qn::render
