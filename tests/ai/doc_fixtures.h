#pragma once
// Documents made by the tests themselves: Word packages with a body given as
// XML, and small PDFs with lines of text (or none) on each page.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "net/memory_zip.h"

namespace qn::ai::testing {

using Entries = std::vector<std::pair<std::string, std::string>>;

inline std::string zip_of(const Entries& entries) {
    auto builder = net::ZipBuilder::start();
    if (!builder) throw std::runtime_error(builder.error().message);
    for (const auto& [name, bytes] : entries) {
        if (auto added = builder->add(name, bytes); !added) throw std::runtime_error(added.error().message);
    }
    auto archive = builder->finish();
    if (!archive) throw std::runtime_error(archive.error().message);
    return std::move(*archive);
}

// A main document part whose body holds `body`.
inline std::string word_part(std::string_view body) {
    return fmt::format(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                       R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
                       R"(<w:body>{}<w:sectPr/></w:body></w:document>)",
                       body);
}

inline std::string word_package(std::string_view body) { return zip_of({{"word/document.xml", word_part(body)}}); }

// A paragraph of plain runs, one per text.
inline std::string para(const std::vector<std::string>& runs) {
    std::string out = "<w:p>";
    for (const auto& text : runs) out += R"(<w:r><w:t xml:space="preserve">)" + text + "</w:t></w:r>";
    return out + "</w:p>";
}

// A PDF whose pages show their lines (ASCII, Helvetica at `font` points); a
// page without lines has only a picture on it.
inline std::string pdf_of_page_lines(const std::vector<std::vector<std::string>>& pages, int font = 24) {
    std::vector<std::string> objects;
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i) kids += fmt::format("{} 0 R ", 4 + 2 * i);
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size()));
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        std::string content;
        if (pages[i].empty()) {
            content = "q 200 0 0 200 100 400 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x10\x80\x80\x10 EI Q";
        } else {
            content = fmt::format("BT /F1 {} Tf {} TL {} {} Td", font, font + 2, font == 24 ? 72 : 36, font == 24 ? 700 : 770);
            for (const auto& line : pages[i]) content += fmt::format(" ({}) Tj T*", line);
            content += " ET";
        }
        objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                      "/Resources << /Font << /F1 3 0 R >> >> /Contents {} 0 R >>",
                                      5 + 2 * i));
        objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
    }
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
    }
    const std::size_t xref = out.size();
    out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
    for (const std::size_t offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
    out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
    return out;
}

// One line per page; an empty text gives a page with only a picture on it.
inline std::string pdf_of_pages(const std::vector<std::string>& texts) {
    std::vector<std::vector<std::string>> pages;
    for (const auto& text : texts) pages.push_back(text.empty() ? std::vector<std::string>{} : std::vector<std::string>{text});
    return pdf_of_page_lines(pages);
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What a program prints, run through the shell with its error stream dropped.
inline std::string output_of(const std::string& command) {
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen((command + " 2>/dev/null").c_str(), "r"), &pclose);
    if (!pipe) return {};
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
    return out;
}

}  // namespace qn::ai::testing
