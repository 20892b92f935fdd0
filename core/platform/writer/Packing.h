#pragma once

namespace plenwick::platform {

// How the file keeps its objects. A bundle packs them into compressed object
// streams: the smallest file, and what every export writes. The preview's
// file, shown on screen and deleted after the next edit, keeps each object on
// its own: the same pages, labels, links and bookmarks, written sooner (qpdf
// packing and compressing the objects of a large bundle takes a tenth of a
// rebuild) in a somewhat larger file.
enum class Packing { objectStreams, plain };

// Whether the finished file is flushed to disk before it takes the target's
// name. Every bundle the user keeps is. The preview's file is not: a copy for
// the screen that the next edit replaces, which a crash may lose and the next
// build makes again (flushing the manuals' 38 MB preview took 80 ms an edit).
enum class Flushing { toDisk, none };

}  // namespace plenwick::platform
