#include <dlfcn.h>
#include <enchant-2/enchant.h>

#include <mutex>

#include "platform/spellcheck.h"

namespace qn::platform {

namespace {

// Enchant is loaded at run time: the program runs without it, and the
// question then fails open like every other failure to ask.
struct Enchant {
    decltype(&enchant_broker_init) init = nullptr;
    decltype(&enchant_broker_free) free = nullptr;
    decltype(&enchant_broker_dict_exists) dict_exists = nullptr;
    bool usable() const { return init != nullptr && free != nullptr && dict_exists != nullptr; }
};

const Enchant& enchant() {
    static const Enchant loaded = [] {
        Enchant e;
        void* library = ::dlopen("libenchant-2.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return e;
        e.init = reinterpret_cast<decltype(e.init)>(::dlsym(library, "enchant_broker_init"));
        e.free = reinterpret_cast<decltype(e.free)>(::dlsym(library, "enchant_broker_free"));
        e.dict_exists = reinterpret_cast<decltype(e.dict_exists)>(::dlsym(library, "enchant_broker_dict_exists"));
        return e;
    }();
    return loaded;
}

// A broker is not safe for concurrent use.
std::mutex g_broker_mutex;

}  // namespace

bool spellcheck_supported(const std::string& lang) {
    const Enchant& e = enchant();
    // The checker refuses an empty tag as an invalid argument.
    if (!e.usable() || lang.empty() || lang.find('\0') != std::string::npos) return true;
    std::lock_guard lock(g_broker_mutex);
    EnchantBroker* broker = e.init();
    if (broker == nullptr) return true;
    const bool known = e.dict_exists(broker, lang.c_str()) != 0;
    e.free(broker);
    return known;
}

}  // namespace qn::platform
