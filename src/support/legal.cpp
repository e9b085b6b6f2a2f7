#include "support/legal.h"

namespace qn::support {

std::mutex& consent_lock() {
    static std::mutex lock;
    return lock;
}

LegalState& live_legal_state() {
    static LegalState state;
    return state;
}

LegalState legal_snapshot() {
    std::lock_guard lock(consent_lock());
    return live_legal_state();
}

}  // namespace qn::support
