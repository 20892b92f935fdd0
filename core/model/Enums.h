#pragma once
// Enumerations of the bundle model. Each carries its stored text (the case
// name, used in the project file) and a display title. Reading a text that is
// no case name gives no value.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace plenwick {

enum class SourceKind { pdf, image };
enum class LabelFormat { number, pageOf, bates, none };
enum class StampPosition { topLeft, topCenter, topRight, bottomLeft, bottomCenter, bottomRight };
enum class NumberFrom { firstPage, afterIndex };
enum class IndexStyle { table, leaders };
enum class Paper { letter, a4, legal };
enum class TabStyle { numbers, letters };
enum class Preset { courtBundle, exhibitBinder, closingBinder, grantApplication, submittal, batesOnly };

// One row per case: the case, its stored text, its display title.
template <class E> struct EnumCase {
    E value;
    std::string_view raw;
    std::string_view title;
};

template <class E> struct EnumTable;  // specialised below: static constexpr cases[]

template <> struct EnumTable<SourceKind> {
    static constexpr std::array<EnumCase<SourceKind>, 2> cases{{
        {SourceKind::pdf, "pdf", "PDF"},
        {SourceKind::image, "image", "Image"},
    }};
};
template <> struct EnumTable<LabelFormat> {
    static constexpr std::array<EnumCase<LabelFormat>, 4> cases{{
        {LabelFormat::number, "number", "12"},
        {LabelFormat::pageOf, "pageOf", "Page 12 of 500"},
        {LabelFormat::bates, "bates", "Bates (PREFIX000012)"},
        {LabelFormat::none, "none", "No page labels"},
    }};
};
template <> struct EnumTable<StampPosition> {
    static constexpr std::array<EnumCase<StampPosition>, 6> cases{{
        {StampPosition::topLeft, "topLeft", "Top left"},
        {StampPosition::topCenter, "topCenter", "Top center"},
        {StampPosition::topRight, "topRight", "Top right"},
        {StampPosition::bottomLeft, "bottomLeft", "Bottom left"},
        {StampPosition::bottomCenter, "bottomCenter", "Bottom center"},
        {StampPosition::bottomRight, "bottomRight", "Bottom right"},
    }};
};
template <> struct EnumTable<NumberFrom> {
    static constexpr std::array<EnumCase<NumberFrom>, 2> cases{{
        {NumberFrom::firstPage, "firstPage", "From the cover"},
        {NumberFrom::afterIndex, "afterIndex", "After the index"},
    }};
};
template <> struct EnumTable<IndexStyle> {
    static constexpr std::array<EnumCase<IndexStyle>, 2> cases{{
        {IndexStyle::table, "table", "Table"},
        {IndexStyle::leaders, "leaders", "Dot leaders"},
    }};
};
template <> struct EnumTable<Paper> {
    static constexpr std::array<EnumCase<Paper>, 3> cases{{
        {Paper::letter, "letter", "US Letter"},
        {Paper::a4, "a4", "A4"},
        {Paper::legal, "legal", "US Legal"},
    }};
};
template <> struct EnumTable<TabStyle> {
    static constexpr std::array<EnumCase<TabStyle>, 2> cases{{
        {TabStyle::numbers, "numbers", "1, 2, 3"},
        {TabStyle::letters, "letters", "A, B, C"},
    }};
};
template <> struct EnumTable<Preset> {
    static constexpr std::array<EnumCase<Preset>, 6> cases{{
        {Preset::courtBundle, "courtBundle", "Court or hearing bundle"},
        {Preset::exhibitBinder, "exhibitBinder", "Exhibit binder"},
        {Preset::closingBinder, "closingBinder", "Real-estate closing binder"},
        {Preset::grantApplication, "grantApplication", "Grant application"},
        {Preset::submittal, "submittal", "Construction submittal"},
        {Preset::batesOnly, "batesOnly", "Bates numbering only"},
    }};
};

// Every case in declaration order.
template <class E> constexpr auto allCases() {
    std::array<E, EnumTable<E>::cases.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = EnumTable<E>::cases[i].value;
    return out;
}

// The stored text: the case name.
template <class E> constexpr std::string_view rawValue(E e) {
    for (const auto& c : EnumTable<E>::cases)
        if (c.value == e) return c.raw;
    return {};
}

// The identity used by pickers: the same as the stored text.
template <class E> constexpr std::string_view id(E e) { return rawValue(e); }

// The display title.
template <class E> constexpr std::string_view title(E e) {
    for (const auto& c : EnumTable<E>::cases)
        if (c.value == e) return c.title;
    return {};
}

// The case whose name is exactly `text` (case-sensitive), or none.
template <class E> constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& c : EnumTable<E>::cases)
        if (c.raw == text) return c.value;
    return std::nullopt;
}

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// Paper size in points, portrait.
constexpr Size paperSize(Paper p) {
    switch (p) {
    case Paper::letter: return {612, 792};
    case Paper::a4: return {595.28, 841.89};
    case Paper::legal: return {612, 1008};
    }
    return {612, 792};
}

constexpr bool isTop(StampPosition p) {
    return p == StampPosition::topLeft || p == StampPosition::topCenter || p == StampPosition::topRight;
}

}  // namespace plenwick
