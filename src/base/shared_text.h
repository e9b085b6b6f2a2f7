#pragma once
// Bytes that are either an own string or a buffer someone else filled (the
// web view's one copy of a script message), shared by every copy of the
// value and kept alive by it. Copies and moves never copy the bytes.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace qn::base {

class SharedText {
public:
    SharedText() = default;
    SharedText(std::string text)  // NOLINT: a string is the usual source
        : owner_(std::make_shared<const std::string>(std::move(text))),
          view_(*static_cast<const std::string*>(owner_.get())) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}  // NOLINT
    // `bytes` must stay valid for as long as `owner` lives.
    SharedText(std::shared_ptr<const void> owner, std::string_view bytes)
        : owner_(std::move(owner)), view_(bytes) {}

    std::string_view view() const { return view_; }
    operator std::string_view() const { return view_; }  // NOLINT
    const char* data() const { return view_.data(); }
    std::size_t size() const { return view_.size(); }
    bool empty() const { return view_.empty(); }
    std::string str() const { return std::string(view_); }

private:
    std::shared_ptr<const void> owner_;
    std::string_view view_;
};

}  // namespace qn::base
