#pragma once
// poppler draws text with one FreeType library shared by every document of
// the process, and FreeType's faces may not be made and freed on two threads
// at once. Whatever makes poppler draw a page, or frees a document that may
// have drawn one, holds this lock.
#include <mutex>

namespace plenwick::marks {

std::recursive_mutex& popplerDrawingLock();

}  // namespace plenwick::marks
