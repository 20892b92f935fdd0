// What one page costs in qpdf before anything of ours is on it: the floor
// under the memory of a bundle's own pages (notices, placeholders).
//
//   qpdf_floor PAGES [--out FILE] [--object-streams] [--held BYTES]
//
// Builds a document of PAGES pages in one qpdf document, as the bundle's
// writer keeps its pages until qpdf writes the file: each page a dictionary
// of its own (its /Type, /MediaBox and /Resources shared, one object each)
// with one content stream whose few bytes come from a provider while the
// file is written, so that no page's data is held in memory (--held BYTES
// keeps that many bytes of each page's data, as a drawing held until the
// write). Then writes the file (to /dev/null's stand-in, a temporary file,
// unless --out). Prints the resident memory after each step, from
// /proc/self/status, and what it comes to a page.
//
// Linked with the application's allocator. Nothing of the bundle's own code
// runs: whatever a page of ours costs beyond this floor is ours.
#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// VmRSS and VmHWM in KB.
struct Memory {
    long rss = 0, peak = 0;
};
Memory memory() {
    Memory m;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) m.rss = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) m.peak = std::atol(line.c_str() + 6);
    }
    return m;
}

// A page's content, made when the writer asks for it.
class PageContent : public QPDFObjectHandle::StreamDataProvider {
public:
    void provideStreamData(QPDFObjGen const& og, Pipeline* pipeline) override {
        char text[96];
        const int n = std::snprintf(text, sizeof text, "BT /F1 12 Tf 72 720 Td (Page %d) Tj ET\n", og.getObj());
        pipeline->write(reinterpret_cast<const unsigned char*>(text), static_cast<size_t>(n));
        pipeline->finish();
    }
};

int usage() {
    std::fprintf(stderr, "usage: qpdf_floor PAGES [--out FILE] [--object-streams] [--held BYTES]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const long pages = std::atol(argv[1]);
    if (pages < 1 || pages > 10'000'000) return usage();
    std::string out;
    bool objectStreams = false;
    long held = 0;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--out") && i + 1 < argc) out = argv[++i];
        else if (!std::strcmp(argv[i], "--object-streams")) objectStreams = true;
        else if (!std::strcmp(argv[i], "--held") && i + 1 < argc) held = std::atol(argv[++i]);
        else return usage();
    }
    if (held < 0 || held > 1'000'000) return usage();
    std::string temporary;
    if (out.empty()) {
        char name[] = "/tmp/qpdf_floor-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) return 1;
        ::close(fd);
        out = temporary = name;
    }

    const auto start = std::chrono::steady_clock::now();
    const Memory empty = memory();
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    QPDFObjectHandle resources = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    resources.replaceKey("/Font", QPDFObjectHandle::newDictionary());
    resources.getKey("/Font").replaceKey("/F1", font);
    QPDFObjectHandle mediaBox = pdf.makeIndirectObject(QPDFObjectHandle::parse("[0 0 595 842]"));
    QPDFObjectHandle type = QPDFObjectHandle::newName("/Page");
    auto provider = std::make_shared<PageContent>();
    QPDFPageDocumentHelper helper(pdf);
    const std::string heldData(static_cast<size_t>(held), ' ');
    for (long i = 0; i < pages; ++i) {
        QPDFObjectHandle content = QPDFObjectHandle::newStream(&pdf);
        if (held > 0)
            content.replaceStreamData(heldData, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        else
            content.replaceStreamData(provider, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", type);
        page.replaceKey("/MediaBox", mediaBox);
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", content);
        helper.addPage(pdf.makeIndirectObject(page), false);
    }
    const Memory built = memory();
    const auto builtAt = std::chrono::steady_clock::now();

    QPDFWriter writer(pdf, out.c_str());
    writer.setObjectStreamMode(objectStreams ? qpdf_o_generate : qpdf_o_disable);
    writer.setDeterministicID(true);
    writer.write();
    const Memory written = memory();
    const auto writtenAt = std::chrono::steady_clock::now();
    if (!temporary.empty()) std::remove(temporary.c_str());

    const auto perPage = [&](long kb) { return kb * 1024.0 / static_cast<double>(pages); };
    const double seconds = std::chrono::duration<double>(writtenAt - start).count();
    std::printf("pages %ld, %s, %ld bytes of data held a page\n", pages,
                objectStreams ? "object streams" : "no object streams", held);
    std::printf("built:   +%ld KB resident, %.0f bytes a page (%.2f s)\n", built.rss - empty.rss,
                perPage(built.rss - empty.rss), std::chrono::duration<double>(builtAt - start).count());
    std::printf("written: peak +%ld KB, %.0f bytes a page (%.2f s in all)\n", written.peak - empty.rss,
                perPage(written.peak - empty.rss), seconds);
    return 0;
}
