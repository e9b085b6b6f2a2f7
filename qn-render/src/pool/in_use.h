#pragma once
// A value that one operation at a time takes for its whole duration. Taking
// it while it is taken is a programming error (re-entrant use on the owning
// thread); it ends that thread's engine work like a device fault and never
// stops the program.
#include <string>
#include <string_view>
#include <utility>

#include "core/fault.h"

namespace qn::render {

template <class T>
class InUse {
public:
    class Taken {
    public:
        explicit Taken(InUse& owner) : owner_(&owner) { owner_->busy_ = true; }
        Taken(const Taken&) = delete;
        Taken& operator=(const Taken&) = delete;
        ~Taken() { owner_->busy_ = false; }
        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        InUse* owner_;
    };

    explicit InUse(std::string name) : name_(std::move(name)) {}

    Taken take() {
        if (busy_) throw GpuFault("«" + name_ + "» уже занято: повторный вход");
        return Taken(*this);
    }
    bool busy() const { return busy_; }

private:
    std::string name_;
    T value_{};
    bool busy_ = false;
};

}  // namespace qn::render
