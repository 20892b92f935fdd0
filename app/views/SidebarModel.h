#pragma once
// The item model of the contents sidebar: the Cover and Index rows (not
// selectable), then one row per section at the top level with its documents
// as children. Rows are identified by section and document ids; an update
// that keeps the structure (a title typed, a new plan) changes rows in place,
// one that changes it resets the model.
#include <QAbstractItemModel>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "app/views/SidebarTexts.h"
#include "model/Uuid.h"

namespace plenwick::app {

class AppModel;

class SidebarModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1,  // RowKind as int
        IdRole,                       // the section's or document's id as text
        DetailRole,                   // the second line
        BadgeRole,                    // documents: the tab label or an en dash
        SuggestedRole,                // documents: the suggested title, or nothing
        MissingRole,                  // documents: the file can't be found
        IconRole,                     // freedesktop icon name
        SecondaryTitleRole,           // the title line is a fallback, shown in the secondary colour
        PageRole,                     // fixed rows: the plan page, or nothing
        ImageKindRole,                // documents: a photo or scan
    };
    enum class RowKind { cover, index, section, document };
    static inline const QString documentsMime = QStringLiteral("application/x-plenwick-documents");

    explicit SidebarModel(AppModel* model, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // The row of a section or document id; invalid when none.
    QModelIndex indexOf(const Uuid& id) const;
    std::optional<Uuid> idAt(const QModelIndex& index) const;
    RowKind kindAt(const QModelIndex& index) const;

    // Files dropped on a section row: paths and the section's position. By
    // default AppModel::addDocuments; tests may watch the call.
    std::function<void(const QStringList&, std::int64_t)> addFiles;

signals:
    // Emitted after a reset, so the view can restore its selection and expansion.
    void structureReset();

private:
    // data() before the text is made fit to show.
    QVariant rowData(const QModelIndex& index, int role) const;
    struct Node {
        RowKind kind;
        Uuid id;          // sections and documents
        int parent = -1;  // node index of a document's section
        int row = 0;      // row under its parent
        int section = 0;  // position in project.sections
        int document = 0;
    };
    void rebuild();
    std::vector<Node> layout() const;
    // Where a drop of our own documents lands: section and destination
    // offset, or none when it would leave the section.
    std::optional<std::pair<int, std::int64_t>> internalDrop(const QMimeData* data, int row,
                                                             const QModelIndex& parent) const;
    static std::vector<Uuid> decodeDocuments(const QMimeData* data);
    // Everything a row shows, as one text, to tell which rows changed.
    QString shownKey(const QModelIndex& index) const;

    AppModel* model_;
    std::vector<Node> nodes_;
    std::vector<int> topRows_;                 // node index of each top-level row
    std::vector<std::vector<int>> children_;   // node index of each child per node
    std::vector<sidebar::FixedRowInfo> fixed_;
    std::vector<QString> keys_;  // shownKey of each node
};

}  // namespace plenwick::app
