#pragma once
// Files for the facade's tests: a fresh scratch folder per test, a written
// file's bytes, a written PDF's pages as the loader counts them, and a
// project built as a bundle.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stop_token>
#include <string>

#include "api/Build.h"
#include "api/SourceLoader.h"

namespace plenwick::apitest {

// An empty folder `name` under the tests' scratch folder `area`.
inline std::filesystem::path scratch(const std::string& area, const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(PLENWICK_TEST_TMP) / area / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pages of a written PDF as the loader counts them (-1 when refused).
inline std::int64_t pagesOf(const std::filesystem::path& path) {
    api::BytesResult bytes = api::readFile(path);
    if (!bytes) return -1;
    api::SourceResult read = api::checkPDF(*bytes, path.filename().string());
    return read ? read->pageCount : -1;
}

// `project` built through the facade as a bundle at `target`, pages left
// out for hidden layers alone kept out.
inline api::BuildResult buildBundle(const BundleProject& project, const Sources& sources, const std::string& target,
                                    const std::function<void(double)>& progress = {}, std::stop_token stop = {}) {
    return api::build(api::BuildJob{project, sources, std::nullopt, api::BuildJob::Use::bundle}, target, false,
                      progress, stop);
}

}  // namespace plenwick::apitest
