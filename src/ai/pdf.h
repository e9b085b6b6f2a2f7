#pragma once
// HTML printed to a PDF in the export folder (<storage root>/files/_export)
// by a hidden web view of its own: the page is written to "print-{ms}.html"
// there, loaded in the print window "pdfprint{ms}" (at most 12 s), left to
// settle 400 ms and printed (at most 90 s). The source file and the window
// are gone when the call answers, whatever its end; the PDF of the same name
// is replaced only by a print that succeeded.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "storage/env.h"

namespace qn::ai {

// The export folder, made with its parents when missing: "storage root not
// set", or "папка вывоза не завелась: {reason}".
base::Result<std::filesystem::path> pdf_export_dir(const storage::StorageEnv& env);

// The PDF's file stem for the wanted `name`: the shared file-name cleaner,
// then blanks and full stops trimmed at both ends; "Документ" when nothing
// of the name is left.
std::string pdf_doc_name(std::string_view name);
inline std::string pdf_file_stem(std::string_view name) { return pdf_doc_name(name); }

struct PrintBounds {
    std::chrono::milliseconds load{12'000};
    std::chrono::milliseconds settle{400};
    std::chrono::milliseconds print{90'000};
};

using PrintDone = std::function<void(base::Result<std::string>)>;

// `print_html_to_pdf`: `done` runs once, from any thread, with the PDF's
// path or the failure's sentence. Any thread; nothing waits on the main
// thread, where the window lives.
void print_html_to_pdf(const storage::StorageEnv& env, std::string html, std::string name, PrintDone done,
                       PrintBounds bounds = {});

}  // namespace qn::ai
