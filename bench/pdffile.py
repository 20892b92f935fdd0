"""A PDF file from its objects' bodies, for the bench scripts' generated sources.

Object n is bodies[n - 1]; object 1 is the catalog. The cross-reference table
is a classic one, every object in use with generation 0.
"""


def pdf_file(bodies, version=b"1.4"):
    out = bytearray(b"%PDF-" + version + b"\n")
    offsets = []
    for n, body in enumerate(bodies, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(bodies) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(bodies) + 1, xref)
    return bytes(out)
