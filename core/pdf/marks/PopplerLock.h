#pragma once
// poppler draws text with one FreeType library shared by every document of
// the process, and FreeType's faces may not be made and freed on two threads
// at once. Whatever makes poppler draw a page, or frees a document that may
// have drawn one, holds this lock.
#include <mutex>

namespace plenwick::marks {

std::recursive_mutex& popplerDrawingLock();

// poppler sets up some of its process-wide state (its colour profiles) the
// first time it reads a page, without a lock: this reads one small page
// once, under a lock, before any other reader of the process, and keeps that
// small document open so that poppler's global settings are not torn down
// and built again between documents. Every use of poppler in the core calls
// it first; cheap after the first call.
void preparePoppler();

}  // namespace plenwick::marks
