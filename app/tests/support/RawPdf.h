#pragma once
// A small PDF written by hand: objects numbered from 1 in the order given
// (the first is the catalog), with a cross-reference table.
#include <cstdio>
#include <string>
#include <vector>

namespace plenwick::app::test {

inline std::string rawPdf(const std::vector<std::string>& objects) {
    std::string pdf = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    const std::string size = std::to_string(objects.size() + 1);
    pdf += "xref\n0 " + size + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    return pdf + "trailer\n<< /Size " + size + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// A one-page A4 PDF with a line of Helvetica text, or a grey box and no text
// (a scan without a text layer) when `text` is empty.
inline std::string onePagePdf(const std::string& text) {
    std::string content;
    if (text.empty()) {
        content = "0.5 g 100 100 300 400 re f";
    } else {
        std::string escaped;
        for (char c : text) {
            if (c == '(' || c == ')' || c == '\\') escaped += '\\';
            escaped += c;
        }
        content = "BT /F1 14 Tf 72 760 Td (" + escaped + ") Tj ET";
    }
    return rawPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    });
}

}  // namespace plenwick::app::test
