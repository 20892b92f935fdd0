// An update feed: parsed and validated, then the offer chosen from it.
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "tollbrook/UpdateFeed.h"

using namespace tollbrook;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray json(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    auto items = UpdateFeed::parse(json);
    if (!items) return 0;
    if (auto offer = UpdateFeed::newestOffer(*items, QStringLiteral("0.1"), QString())) {
        (void)UpdateFeed::browserPage(*offer);
    }
    return 0;
}
