#pragma once
// Errors outside results. A check the layer makes on behalf of the driver, a
// shader that does not compile and a failing Vulkan call all end the same
// way: the first such error is recorded on the device, this exception leaves
// the call, and every later call on that device throws it again without
// reaching the driver. Only the top of the thread that owns the engine's
// objects catches it (engine_guard), so its engine work ends there while the
// rest of the program goes on.
#include <exception>
#include <string>
#include <utility>

#include "core/result.h"

namespace qn::render {

class GpuFault : public std::exception {
public:
    explicit GpuFault(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& text() const noexcept { return text_; }

private:
    std::string text_;
};

// Runs the engine work `fn` (returning Result<T>) and turns a fault into its text.
template <class F>
auto engine_guard(F&& fn) noexcept -> decltype(fn()) {
    try {
        return std::forward<F>(fn)();
    } catch (const GpuFault& fault) {
        return fail(fault.text());
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("неизвестная ошибка движка");
    }
}

}  // namespace qn::render
