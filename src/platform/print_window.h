#pragma once
// Hidden windows that print one page to a PDF file. Each holds a web view of
// its own, apart from the main window's: no command bridge, no script, none
// of the program's schemes, and no navigation but to the one page it was
// opened on, so that a page composed from outside texts can reach nothing of
// the program. Main thread only; the callbacks run there.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"

namespace qn::platform {

struct PrintWindowRequest {
    std::string label;  // names the window among the print windows
    std::string title;
    int width = 900;
    int height = 1200;
    std::string url;  // the page: a file URL, and the only address the window may show
};

using PrintWindowId = std::uint64_t;

// How a print ended: the PDF written, or the failure's text.
using PrintOutcome = base::Result<void>;
using PrintDoneHandler = std::function<void(PrintOutcome)>;

// Builds the window, never shown, and starts loading its page. `loaded`
// runs at most once, when a load of the page has finished (also a failed one).
base::Result<PrintWindowId> open_print_window(const PrintWindowRequest& request, std::function<void()> loaded);

// Prints the window's page to the PDF file `path` with the web view's default
// print settings. `done` runs exactly once: nothing once the file is written,
// or the failure's text. Fails at once, without calling `done`, when there is
// no such window or it already prints.
base::Result<void> print_window_to_pdf(PrintWindowId id, const std::string& path, PrintDoneHandler done);

// Closes the window. A print still running answers "печать оборвалась"
// once it has ended. An unknown id is ignored.
void close_print_window(PrintWindowId id);

// The labels of the print windows that exist, oldest first.
std::vector<std::string> print_window_labels();

}  // namespace qn::platform
