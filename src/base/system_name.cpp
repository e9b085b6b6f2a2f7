#include "base/system_name.h"

#include <sys/utsname.h>

namespace qn::base {

std::optional<SystemName> system_name() {
    utsname info{};
    if (::uname(&info) != 0) return std::nullopt;
    return SystemName{info.sysname, info.release, info.machine};
}

}  // namespace qn::base
