#!/usr/bin/env bash
# Large scans as documents: writes an A3 page scanned at 600 dpi (7016 x 9921
# grey PNG, and the same page as a Group 4 fax TIFF in one strip) and an A4
# page at 1200 dpi (9921 x 14031 grey PNG), a project of one document for
# each, and builds each with bundle_bench, interleaved over ROUNDS rounds
# (default 3). With BEFORE=path/to/another/bundle_bench, each build is run
# with that binary too, right before this build's: paired runs.
#
#   bench/scans.sh [ROUNDS]
#
# Files go to $BENCH_WORK/scans (default build/bench-work/scans). Each run
# prints the load average before it, then wall, user and system time and
# peak memory (/usr/bin/time), and bundle_bench's open, total, pages and
# peak-rss-mb lines, and any document it could not read.
set -euo pipefail

. "$(dirname "$0")/prelude.sh" scans
ROUNDS=${1:-3}

cmake --build "$BUILD" --target bundle_bench >/dev/null

mkdir -p "$WORK"
python3 - "$WORK" <<'PY'
import ctypes, os, struct, sys, zlib
import benchproject
work = sys.argv[1]

# A scanned page: white paper, lines of "text" (dark bars broken into words)
# between 1/12 margins, a line every 1/40 of the height.
def rows(w, h):
    margin = w // 12
    line = max(h // 40, 4)
    word = max(w // 60, 4)
    text = bytearray(b"\xff" * w)
    for x in range(margin, w - margin):
        if (x // word) % 5 != 4:
            text[x] = 24
    blank = bytes(b"\xff" * w)
    text = bytes(text)
    for y in range(h):
        yield text if (y % line) < line // 3 and margin <= y < h - margin else blank

def png(path, w, h):
    if os.path.exists(path):
        return
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    z = zlib.compressobj(6)
    idat = bytearray()
    for row in rows(w, h):
        idat += z.compress(b"\0" + row)
    idat += z.flush()
    with open(path + ".part", "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0)))
        f.write(chunk(b"IDAT", bytes(idat)))
        f.write(chunk(b"IEND", b""))
    os.rename(path + ".part", path)

def g4(path, w, h):
    if os.path.exists(path):
        return
    lib = ctypes.CDLL("libtiff.so.6")
    lib.TIFFOpen.restype = ctypes.c_void_p
    lib.TIFFOpen.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    lib.TIFFWriteScanline.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint32, ctypes.c_uint16]
    lib.TIFFClose.argtypes = [ctypes.c_void_p]
    t = lib.TIFFOpen((path + ".part").encode(), b"w")
    def field(tag, value):
        lib.TIFFSetField(ctypes.c_void_p(t), ctypes.c_uint32(tag), ctypes.c_uint32(value))
    field(256, w); field(257, h); field(258, 1); field(277, 1)
    field(262, 0)      # white is zero
    field(259, 4)      # CCITT Group 4
    field(278, h)      # one strip, as fax scanners write it
    for y, row in enumerate(rows(w, h)):
        bits = bytearray((w + 7) // 8)
        for x in range(w):
            if row[x] < 128:
                bits[x >> 3] |= 0x80 >> (x & 7)
        if lib.TIFFWriteScanline(ctypes.c_void_p(t), bytes(bits), y, 0) != 1:
            sys.exit("scans.sh: cannot write the TIFF")
    lib.TIFFClose(ctypes.c_void_p(t))
    os.rename(path + ".part", path)

def project(name, file):
    doc = benchproject.document(1, name, file, "image", 1)
    section = {"id": benchproject.stable_id(2), "title": "", "divider": False, "documents": [doc]}
    benchproject.write(os.path.join(work, name + ".plenwick"),
                       benchproject.project([section], {"include": False, "title": name},
                                            include_index=False, stamp_first_page=False))

png(os.path.join(work, "a3-600.png"), 7016, 9921)
g4(os.path.join(work, "a3-600-g4.tif"), 7016, 9921)
png(os.path.join(work, "a4-1200.png"), 9921, 14031)
project("a3-600-png", "a3-600.png")
project("a3-600-g4", "a3-600-g4.tif")
project("a4-1200-png", "a4-1200.png")
PY
ls -l "$WORK"/*.png "$WORK"/*.tif | awk '{print $5, $9}'

run() {  # label binary project
  echo "== $1 $(basename "$3" .plenwick) load $(cut -d' ' -f1-3 /proc/loadavg)"
  /usr/bin/time -f "time: %e s wall, %U s user, %S s sys, %M KB peak" \
    "$2" --project "$3" --out "$WORK/out.pdf" 2>&1 | grep -E '^(open|total|pages|peak-rss-mb|time|missing):' || true
}

for round in $(seq "$ROUNDS"); do
  for p in a3-600-png a3-600-g4 a4-1200-png; do
    if [ -n "${BEFORE:-}" ]; then run before "$BEFORE" "$WORK/$p.plenwick"; fi
    run after "$BUILD/bench/bundle_bench" "$WORK/$p.plenwick"
  done
done
