"""Writes the hand-made seed PDFs of the source_pdf fuzz target.

Each seed is a small, valid file that reaches one reader of a source:
fonts with and without ToUnicode, a composite font, annotations with and
without appearances, a form field, layers, bookmarks, nested forms, an
image, inherited attributes and rotation, and an object stream.
Usage: python3 seeds/pdf_seeds.py OUTDIR
"""
import os
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench"))
from pdffile import pdf_file  # noqa: E402


def stream(dictionary, data):
    return b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def page_doc(content, resources=b"<< /Font << /F1 4 0 R >> >>", extra_page=b"", extra_objects=(), catalog_extra=b""):
    bodies = [
        b"<< /Type /Catalog /Pages 2 0 R " + catalog_extra + b">>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources " + resources
        + b" /Contents 5 0 R " + extra_page + b">>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        stream(b"", content),
    ]
    bodies.extend(extra_objects)
    return pdf_file(bodies)


TEXT = b"BT /F1 24 Tf 72 720 Td (Hello searchable world) Tj ET"


def seeds():
    yield "plain-text", page_doc(TEXT)
    cmap = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            b"1 begincodespacerange <00> <FF> endcodespacerange\n"
            b"1 beginbfchar <01> <0001> endbfchar\n"
            b"1 beginbfrange <20> <7E> <0020> endbfrange\n"
            b"endcmap CMapName currentdict /CMap defineresource pop end end")
    yield "tounicode", pdf_file([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
        stream(b"", TEXT),
        stream(b"", cmap),
    ])
    yield "composite-font", pdf_file([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        b"<< /Type /Font /Subtype /Type0 /BaseFont /Ghost /Encoding /Identity-H /DescendantFonts [6 0 R] >>",
        stream(b"", b"BT /F1 12 Tf 72 720 Td <0041004200430044> Tj ET"),
        b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Ghost /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R /DW 500 >>",
        b"<< /Type /FontDescriptor /FontName /Ghost /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>",
    ])
    yield "highlight-no-appearance", page_doc(
        TEXT, extra_page=b"/Annots [6 0 R]",
        extra_objects=[b"<< /Type /Annot /Subtype /Highlight /Rect [70 715 360 745] /C [1 1 0] /CA 0.5 "
                       b"/QuadPoints [70 745 360 745 70 715 360 715] >>"])
    ap = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 100 20]", b"0 0 1 rg 0 0 100 20 re f")
    yield "annotations", page_doc(
        TEXT, extra_page=b"/Annots [6 0 R 8 0 R 9 0 R]",
        extra_objects=[b"<< /Type /Annot /Subtype /Square /Rect [100 100 200 120] /AP << /N 7 0 R >> /F 4 >>", ap,
                       b"<< /Type /Annot /Subtype /Link /Rect [72 700 200 740] /Border [0 0 0] /A << /S /URI /URI (https://example.org) >> >>",
                       b"<< /Type /Annot /Subtype /Ink /Rect [300 300 400 400] /InkList [[300 300 350 380 400 300]] /C [1 0 0] >>"])
    yield "form-field", page_doc(
        TEXT, extra_page=b"/Annots [6 0 R]",
        extra_objects=[b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ann Example) /DA (/Helv 12 Tf 0 g) /Rect [72 600 300 630] /P 3 0 R >>",
                       b"<< /Fields [6 0 R] /NeedAppearances true /DR << /Font << /Helv 4 0 R >> >> >>"],
        catalog_extra=b"/AcroForm 7 0 R ")
    yield "layers", page_doc(
        b"/OC /L1 BDC " + TEXT + b" EMC",
        resources=b"<< /Font << /F1 4 0 R >> /Properties << /L1 6 0 R >> >>",
        extra_objects=[b"<< /Type /OCG /Name (Hidden notes) >>"],
        catalog_extra=b"/OCProperties << /OCGs [6 0 R] /D << /OFF [6 0 R] /Order [6 0 R] >> >> ")
    yield "bookmarks", page_doc(
        TEXT, extra_objects=[b"<< /Type /Outlines /First 7 0 R /Last 8 0 R /Count 2 >>",
                             b"<< /Title (First) /Parent 6 0 R /Next 8 0 R /Dest [3 0 R /XYZ 0 842 0] >>",
                             b"<< /Title (Second) /Parent 6 0 R /Prev 7 0 R /Dest [3 0 R /Fit] /First 9 0 R /Last 9 0 R /Count 1 >>",
                             b"<< /Title (Child) /Parent 8 0 R /Dest [3 0 R /FitH 400] >>"],
        catalog_extra=b"/Outlines 6 0 R /PageMode /UseOutlines ")
    inner = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /X 7 0 R >> >>", b"/X Do /X Do /X Do")
    leaf = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 10 10]", b"0 0 5 5 re f")
    yield "nested-forms", page_doc(
        b"q /X Do Q", resources=b"<< /XObject << /X 6 0 R >> >>", extra_objects=[inner, leaf])
    pixels = zlib.compress(bytes(range(256)) * 3)
    yield "image", page_doc(
        b"q 200 0 0 200 100 400 cm /Im Do Q", resources=b"<< /XObject << /Im 6 0 R >> >>",
        extra_objects=[stream(b"/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB "
                              b"/BitsPerComponent 8 /Filter /FlateDecode", pixels)])
    yield "inherited-rotation", pdf_file([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 /MediaBox [0 0 842 595] /Rotate 90 /Resources << /Font << /F1 4 0 R >> >> >>",
        b"<< /Type /Page /Parent 2 0 R /CropBox [10 10 800 580] /Contents 5 0 R >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
        stream(b"/Filter /FlateDecode", zlib.compress(TEXT)),
        b"<< /Type /Page /Parent 2 0 R /Rotate 270 /UserUnit 2 /Contents 5 0 R >>",
    ])
    yield "redaction", page_doc(
        TEXT, extra_page=b"/Annots [6 0 R]",
        extra_objects=[b"<< /Type /Annot /Subtype /Redact /Rect [70 715 360 745] /QuadPoints [70 745 360 745 70 715 360 715] >>"])


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(out, name + ".pdf"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
