// qn-guardian: started by the program with its socket on descriptor 3; see
// base/guardian_loop.h. A program of its own so that the guardian holds a
// few pages for the whole session, not a copy of the program's memory.
#include "base/guardian_loop.h"

int main() { qn::base::detail::guardian_loop(qn::base::detail::kGuardianSocketFd); }
