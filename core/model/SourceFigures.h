#pragma once
// What the parsed sources kept between builds hold and have done: kept by
// the renderer's source readers (render/SourceReaders), reported by the
// facade's build session (api::BuildSession).
#include <cstddef>
#include <cstdint>

namespace plenwick {

struct SourceFigures {
    std::size_t sources = 0;         // sources kept
    std::size_t estimatedBytes = 0;  // their estimated memory
    std::uint64_t parsed = 0;        // sources parsed by builds
    std::uint64_t reused = 0;        // documents built from a kept source
};

}  // namespace plenwick
