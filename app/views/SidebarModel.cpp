/*
 * Presents the project to Qt's views as a tree of two levels: the cover, index and section rows on
 * top, and documents under their section. The tree is kept as a flat list of nodes, and the
 * internal id of a model index is the node's position in that list. Signals from the AppModel lead
 * to rebuild, which either announces the rows whose shown values changed or resets the whole
 * model. Values are read from the live project on request, and text is made fit for display on its
 * way out. Drops are checked here, then carried out through the AppModel or the addFiles hook, not
 * by editing the nodes.
 */
#include "app/views/SidebarModel.h"

#include <QMimeData>
#include <QUrl>

#include "app/model/AppModel.h"
#include "app/model/SidebarRules.h"
#include "lintelworks/PlainText.h"

namespace plenwick::app {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

SidebarModel::SidebarModel(AppModel* model, QObject* parent) : QAbstractItemModel(parent), model_(model) {
    // The default way to add dropped files; a caller can replace the hook.
    addFiles = [this](const QStringList& paths, std::int64_t section) { model_->addDocuments(paths, section); };
    nodes_ = layout();
    fixed_ = sidebar::fixedRows(model_->project(), model_->plan());
    // topRows_ is still empty, so this first call takes the reset path even though the layout
    // equals nodes_, and fills the row tables and the keys.
    rebuild();
    for (auto signal : {&AppModel::projectChanged, &AppModel::planChanged, &AppModel::missingChanged,
                        &AppModel::titleSuggestionsChanged, &AppModel::suggestTitlesChanged,
                        &AppModel::aiStatusChanged})
        connect(model_, signal, this, &SidebarModel::rebuild);
}

// Lists a section directly before its documents. With cover and index shown, a first section of
// two documents and a second section, the nodes are cover 0, index 1, section 2, documents 3 and
// 4, section 5. The second section then has position 5 but row 3, since rows count among siblings
// only; the documents have parent 2 and rows 0 and 1.
std::vector<SidebarModel::Node> SidebarModel::layout() const {
    std::vector<Node> nodes;
    const BundleProject& p = model_->project();
    int row = 0;
    if (p.cover.include) nodes.push_back(Node{RowKind::cover, {}, -1, row++, 0, 0});
    if (p.options.includeIndex) nodes.push_back(Node{RowKind::index, {}, -1, row++, 0, 0});
    for (std::size_t s = 0; s < p.sections.size(); ++s) {
        const int at = static_cast<int>(nodes.size());
        nodes.push_back(Node{RowKind::section, p.sections[s].id, -1, row++, static_cast<int>(s), 0});
        const auto& docs = p.sections[s].documents;
        for (std::size_t d = 0; d < docs.size(); ++d)
            nodes.push_back(Node{RowKind::document, docs[d].id, at, static_cast<int>(d), static_cast<int>(s),
                                 static_cast<int>(d)});
    }
    return nodes;
}

void SidebarModel::rebuild() {
    std::vector<Node> fresh = layout();
    const bool same = fresh.size() == nodes_.size() &&
                      std::equal(fresh.begin(), fresh.end(), nodes_.begin(), [](const Node& a, const Node& b) {
                          // The section and document numbers need no comparison: they follow from
                          // the order of the rows, which is already compared here.
                          return a.kind == b.kind && a.id == b.id && a.parent == b.parent && a.row == b.row;
                      });
    // With topRows_ empty, either the tables have not been built yet or there are no rows, and the
    // full reset below is taken.
    if (same && !topRows_.empty()) {
        // Same rows: only those whose shown values changed are redrawn, so a
        // keystroke in a title touches one row.
        fixed_ = sidebar::fixedRows(model_->project(), model_->plan());
        // fixed_ has to be renewed before this loop, because the keys of the cover and index rows
        // are computed from it.
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const QModelIndex at = createIndex(nodes_[i].row, 0, quintptr(i));
            QString key = shownKey(at);
            if (key == keys_[i]) continue;
            keys_[i] = std::move(key);
            // No roles are named, which tells views that any of the row's values may have changed.
            emit dataChanged(at, at);
        }
        return;
    }
    // Has to come before nodes_ is replaced: indexes held by views carry positions in the old
    // list, which could mean other rows in the new one.
    beginResetModel();
    nodes_ = std::move(fresh);
    fixed_ = sidebar::fixedRows(model_->project(), model_->plan());
    topRows_.clear();
    children_.assign(nodes_.size(), {});
    // Nodes are visited in layout order, so an entry's place in topRows_ or in its parent's child
    // list equals the node's row. index() relies on this.
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (nodes_[i].parent < 0)
            topRows_.push_back(static_cast<int>(i));
        else
            children_[static_cast<std::size_t>(nodes_[i].parent)].push_back(static_cast<int>(i));
    }
    // Computed last, since shownKey reads through data() and so needs the new nodes_ and fixed_.
    // keys_ runs parallel to nodes_.
    keys_.clear();
    for (std::size_t i = 0; i < nodes_.size(); ++i) keys_.push_back(shownKey(createIndex(nodes_[i].row, 0, quintptr(i))));
    endResetModel();
    // Sent after the reset has ended, so receivers can already query the new rows. Changes to
    // values alone do not send it.
    emit structureReset();
}

// Joins the shown values of a row into one string, so that a single comparison tells whether it
// needs redrawing. The separator keeps neighbouring values apart: "ab" and "c" must not give the
// same key as "a" and "bc". A role that affects how a row looks has to be in this list, or its
// changes go unnoticed; ImageKindRole can be absent because IconRole changes with it.
QString SidebarModel::shownKey(const QModelIndex& index) const {
    QString key;
    for (int role : {int(Qt::DisplayRole), int(DetailRole), int(BadgeRole), int(SuggestedRole), int(MissingRole),
                     int(IconRole), int(SecondaryTitleRole), int(PageRole), int(Qt::AccessibleTextRole)})
        key += data(index, role).toString() + QChar(0x1F);
    return key;
}

QModelIndex SidebarModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) {
        if (row >= static_cast<int>(topRows_.size())) return {};
        return createIndex(row, 0, quintptr(topRows_[static_cast<std::size_t>(row)]));
    }
    // The parent's internal id selects its child list. Lists of cover, index and document rows are
    // empty, so any row asked for below them gives an invalid index.
    const auto p = static_cast<std::size_t>(parent.internalId());
    if (p >= children_.size() || row >= static_cast<int>(children_[p].size())) return {};
    return createIndex(row, 0, quintptr(children_[p][static_cast<std::size_t>(row)]));
}

QModelIndex SidebarModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    const auto i = static_cast<std::size_t>(child.internalId());
    if (i >= nodes_.size() || nodes_[i].parent < 0) return {};
    const int p = nodes_[i].parent;
    // The index must carry the parent's own row, not the child's, to equal the one index() returns
    // for the same node. For a document in the second section of the layout example that is row 3
    // with position 5.
    return createIndex(nodes_[static_cast<std::size_t>(p)].row, 0, quintptr(p));
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(topRows_.size());
    const auto p = static_cast<std::size_t>(parent.internalId());
    return p < children_.size() ? static_cast<int>(children_[p].size()) : 0;
}

int SidebarModel::columnCount(const QModelIndex&) const { return 1; }

// Needs a valid index of this model, as nothing is checked here; callers test isValid first.
SidebarModel::RowKind SidebarModel::kindAt(const QModelIndex& index) const {
    return nodes_[static_cast<std::size_t>(index.internalId())].kind;
}

std::optional<Uuid> SidebarModel::idAt(const QModelIndex& index) const {
    if (!index.isValid()) return std::nullopt;
    const Node& n = nodes_[static_cast<std::size_t>(index.internalId())];
    if (n.kind == RowKind::section || n.kind == RowKind::document) return n.id;
    return std::nullopt;
}

QModelIndex SidebarModel::indexOf(const Uuid& id) const {
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const Node& n = nodes_[i];
        // Cover and index nodes hold a default Uuid, so the kind is tested as well to keep them
        // from matching an id.
        if ((n.kind == RowKind::section || n.kind == RowKind::document) && n.id == id)
            return createIndex(n.row, 0, quintptr(i));
    }
    return {};
}

// Rows show titles, file names and suggestions as their characters, never as
// markup and without characters that reverse or hide the text around them;
// a line break breaks a title's line and is a space in the one-line detail.
QVariant SidebarModel::data(const QModelIndex& index, int role) const {
    QVariant value = rowData(index, role);
    // Kinds, flags, page numbers and absent values pass through unchanged; the text treatment is
    // for strings alone.
    if (value.typeId() != QMetaType::QString) return value;
    if (role == Qt::ToolTipRole) return lintelworks::plainToolTip(sidebar::withLineSeparators(value.toString()));
    const QString shown = lintelworks::shownText(value.toString());
    return role == DetailRole ? sidebar::onOneLine(shown) : sidebar::withLineSeparators(shown);
}

QVariant SidebarModel::rowData(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Node& n = nodes_[static_cast<std::size_t>(index.internalId())];
    const BundleProject& p = model_->project();
    // Answered before the switch because it applies to rows of every kind.
    if (role == KindRole) return static_cast<int>(n.kind);
    switch (n.kind) {
    case RowKind::cover:
    case RowKind::index: {
        const auto kind = n.kind == RowKind::cover ? sidebar::FixedRowInfo::Kind::cover
                                                   : sidebar::FixedRowInfo::Kind::index;
        const sidebar::FixedRowInfo* info = nullptr;
        for (const auto& f : fixed_)
            if (f.kind == kind) info = &f;
        // Until fixed_ has an entry for this kind, the row answers with empty values.
        if (!info) return {};
        switch (role) {
        case Qt::DisplayRole: return info->title;
        case DetailRole: return info->detail;
        case IconRole: return info->icon;
        case PageRole: return info->page ? QVariant(qlonglong(*info->page)) : QVariant();
        case Qt::AccessibleTextRole: return info->title + QStringLiteral(", ") + info->detail;
        case Qt::AccessibleDescriptionRole: return QStringLiteral("Shows it in the preview");
        default: return {};
        }
    }
    case RowKind::section: {
        // The node's numbers come from the last rebuild while the project is read live, so a view
        // asking between a change and the rebuild could point past the end. Such a request gets an
        // empty value; the document branch checks both numbers for the same reason.
        if (n.section >= static_cast<int>(p.sections.size())) return {};
        const BundleSection& s = p.sections[static_cast<std::size_t>(n.section)];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: return sidebar::sectionTitleLine(s);  // the whole title where the row cuts it
        case SecondaryTitleRole: return sidebar::isBlank(s.title);
        case DetailRole:
        case Qt::AccessibleDescriptionRole: return sidebar::sectionDetail(s, model_->sectionEntry(s.id));
        case IconRole: return s.divider ? QStringLiteral("view-split-top-bottom") : QStringLiteral("folder");
        case IdRole: return q(s.id.toString());
        case Qt::AccessibleTextRole: return sidebar::sectionSpokenLabel(s);
        default: return {};
        }
    }
    case RowKind::document: {
        if (n.section >= static_cast<int>(p.sections.size())) return {};
        const auto& docs = p.sections[static_cast<std::size_t>(n.section)].documents;
        if (n.document >= static_cast<int>(docs.size())) return {};
        const BundleDocument& d = docs[static_cast<std::size_t>(n.document)];
        const LabelFormat format = p.options.labels.format;
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: return q(d.title);
        case DetailRole: return sidebar::documentDetail(d, model_->entry(d.id), format);
        case BadgeRole: return sidebar::documentBadge(model_->entry(d.id));
        case SuggestedRole: {
            const auto s = model_->suggestedTitle(d.id);
            // An absent suggestion becomes an invalid QVariant rather than an empty string, so
            // "none" can be told apart from a text.
            return s ? QVariant(*s) : QVariant();
        }
        case MissingRole: return model_->missing().count(d.id) > 0;
        case ImageKindRole: return d.kind == SourceKind::image;
        case IconRole: return d.kind == SourceKind::image ? QStringLiteral("image-x-generic")
                                                           : QStringLiteral("text-x-generic");
        case IdRole: return q(d.id.toString());
        case Qt::AccessibleTextRole:
            return sidebar::documentSpokenLabel(d, model_->entry(d.id), p.options.tabs.word, format,
                                                model_->missing().count(d.id) > 0);
        default: return {};
        }
    }
    }
    return {};
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the empty area around the rows; without flags it takes no
    // drops, in line with internalDrop, which refuses an invalid parent.
    if (!index.isValid()) return Qt::NoItemFlags;
    switch (kindAt(index)) {
    case RowKind::cover:
    case RowKind::index: return Qt::ItemIsEnabled;
    case RowKind::section: return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    // Documents accept drops as well, because dropping on one means taking its position.
    case RowKind::document: return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    }
    return Qt::NoItemFlags;
}

// ---- Drag and drop ----------------------------------------------------------------

QStringList SidebarModel::mimeTypes() const { return {documentsMime, QStringLiteral("text/uri-list")}; }

// Documents dragged within the list are moved, while files brought in from outside may arrive as a
// copy.
Qt::DropActions SidebarModel::supportedDropActions() const { return Qt::MoveAction | Qt::CopyAction; }
Qt::DropActions SidebarModel::supportedDragActions() const { return Qt::MoveAction; }

QMimeData* SidebarModel::mimeData(const QModelIndexList& indexes) const {
    QStringList ids;
    // Other kinds of row in the selection are passed over. The ids are written one per line, the
    // form decodeDocuments reads back.
    for (const QModelIndex& i : indexes)
        if (i.isValid() && kindAt(i) == RowKind::document) ids << q(nodes_[static_cast<std::size_t>(i.internalId())].id.toString());
    // Without data Qt's views start no drag.
    if (ids.isEmpty()) return nullptr;
    auto* data = new QMimeData;
    data->setData(documentsMime, ids.join(QLatin1Char('\n')).toUtf8());
    return data;
}

std::vector<Uuid> SidebarModel::decodeDocuments(const QMimeData* data) {
    std::vector<Uuid> ids;
    const QList<QByteArray> lines = data->data(documentsMime).split('\n');
    for (const QByteArray& line : lines)
        if (auto id = Uuid::parse(line.toStdString())) ids.push_back(*id);
    return ids;
}

// Works out the section and the position for a drop of dragged documents, or nothing if it is not
// allowed. canDropMimeData and dropMimeData both use it, so the check during the drag and the drop
// itself follow the same rules.
std::optional<std::pair<int, std::int64_t>> SidebarModel::internalDrop(const QMimeData* data, int row,
                                                                        const QModelIndex& parent) const {
    if (!parent.isValid()) return std::nullopt;
    const auto ids = decodeDocuments(data);
    if (ids.empty()) return std::nullopt;
    const BundleProject& p = model_->project();
    std::optional<std::int64_t> section;
    // A single unknown id, or ids from two different sections, refuses the whole drop rather than
    // moving part of it.
    for (const Uuid& id : ids) {
        const auto at = p.locate(id);
        if (!at || (section && *section != at->section)) return std::nullopt;
        section = at->section;
    }
    const Node& target = nodes_[static_cast<std::size_t>(parent.internalId())];
    if (target.section != *section) return std::nullopt;  // documents stay in their section
    // Qt passes row -1 for a drop on the item itself and otherwise the gap between its children.
    // On a section heading that gives position 0; in the gap before its third document, 2; on a
    // document, that document's own position. Cover and index nodes carry section 0 and can pass
    // the test above, so the last branch turns them away.
    std::int64_t destination = 0;
    if (target.kind == RowKind::section)
        destination = row < 0 ? 0 : row;
    else if (target.kind == RowKind::document)
        destination = target.document;
    else
        return std::nullopt;
    return std::pair(static_cast<int>(*section), destination);
}

bool SidebarModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                   const QModelIndex& parent) const {
    if (!data) return false;
    // The model's own format is tested first and decides alone, even if the data also holds URLs.
    if (data->hasFormat(documentsMime)) return internalDrop(data, row, parent).has_value();
    // Files are accepted only on a section heading itself, not between rows or on a document. One
    // URL that is not a local file refuses them all.
    if (data->hasUrls() && parent.isValid() && row < 0 && kindAt(parent) == RowKind::section) {
        for (const QUrl& url : data->urls())
            if (!url.isLocalFile()) return false;
        return true;
    }
    return false;
}

bool SidebarModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                const QModelIndex& parent) {
    // Repeats the check, which guarantees below that internalDrop has a result, or that the parent
    // is a section row.
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    if (data->hasFormat(documentsMime)) {
        const auto drop = internalDrop(data, row, parent);
        const BundleProject& p = model_->project();
        // The set sorts the positions and drops duplicates, so the order in which rows were
        // selected does not matter: documents at 3 and 1 give {1, 3}. All lie in the section
        // drop->first, as internalDrop has made sure.
        std::set<std::int64_t> offsets;
        const auto ids = decodeDocuments(data);
        for (const Uuid& id : ids)
            if (auto at = p.locate(id)) offsets.insert(at->document);
        model_->setProject(movingDocuments(p, drop->first, offsets, drop->second));
        return true;
    }
    QStringList paths;
    for (const QUrl& url : data->urls()) paths << url.toLocalFile();
    const std::int64_t section = nodes_[static_cast<std::size_t>(parent.internalId())].section;
    // The hook may be empty; the drop then still counts as accepted, but no files are added.
    if (addFiles) addFiles(paths, section);
    return true;
}

}  // namespace plenwick::app
