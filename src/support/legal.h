#pragma once
// The consent state: which legal documents and consents the user accepted,
// and whether anonymous crash reports are wanted. One instance per process
// behind the consent lock, empty until legal.json is loaded into it.
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace qn::support {

struct Acceptance {
    std::string version;
    std::string ui_text_sha256;
    std::string lang;
    std::string at;
};

struct LegalState {
    std::map<std::string, Acceptance> accepted;
    std::map<std::string, std::optional<std::string>> versions;
    std::optional<bool> crash_anon;  // none: never set
};

// The live state and its lock; hold the lock only briefly.
std::mutex& consent_lock();
LegalState& live_legal_state();

// A full copy, taken under the consent lock.
LegalState legal_snapshot();

}  // namespace qn::support
