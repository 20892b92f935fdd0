/*
 * Orders strings with ASCII letters compared regardless of case, so a sorted container using it
 * treats "ETag" and "etag" as the same key.
 */
#include "quorvane/HttpsTransport.h"

#include <algorithm>

namespace quorvane {

namespace {
unsigned char lowerAscii(unsigned char c) {
    // Bytes outside A to Z pass unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}
}  // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](unsigned char x, unsigned char y) {
                                            return lowerAscii(x) < lowerAscii(y);
                                        });
}

}  // namespace quorvane
