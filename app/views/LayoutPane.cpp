/*
 * Builds the paper, printing and bookmark options as form rows, each bound to one field of the
 * project's options. Two of the switches depend on a parent switch, and the project binding at the
 * end shows or hides their rows to match.
 */
#include "app/views/LayoutPane.h"

#include <QCheckBox>
#include <QComboBox>

#include "app/model/AppModel.h"

namespace plenwick::app {

LayoutPane::LayoutPane(AppModel* model, QWidget* parent) : FormPane(model, parent) {
    // Makes a checkbox row and binds it to its field in one step. It captures by reference, so it
    // is for use within this constructor only.
    auto toggle = [&](FormGrid* form, const QString& text, Field<bool> field) {
        auto* box = new WrappingCheckBox(text);
        form->addRow(box);
        bind::check(box, model_, std::move(field));
        return box;
    };
    FormSection paper = addFormSection(column(), tr("Paper"),
                                       tr("The cover, index, dividers and photos use this paper. Fitting shrinks larger "
                                          "pages and centers smaller ones (never enlarged); landscape pages stay landscape."));
    paper_ = new QComboBox;
    paper.form->addRow(tr("Paper"), paper_);
    bind::combo(paper_, model_, PW_FIELD(options.paper));
    normalize_ = toggle(paper.form, tr("Fit every page to the paper"), PW_FIELD(options.normalize));
    room_ = toggle(paper.form, tr("Leave room for the page label"), PW_FIELD(options.roomForLabel));

    FormSection printing = addFormSection(column(), tr("Printing"),
                                          tr("Adds a blank page where needed so the cover, index, every divider, tab "
                                             "sheet and document start on a right-hand page. Blank pages are counted."));
    doubleSided_ = toggle(printing.form, tr("Two-sided printing"), PW_FIELD(options.doubleSided));
    blank_ = toggle(printing.form, tr("\u201cIntentionally left blank\u201d on added pages"), PW_FIELD(options.blankPageText));

    FormSection bookmarks = addFormSection(column(), tr("Bookmarks"),
                                           tr("The bundle always gets bookmarks for the cover, index, sections and "
                                              "documents. Text in your PDFs stays as it is (searchable where it was; no OCR)."));
    // No row depends on this switch, so the returned box is not kept.
    toggle(bookmarks.form, tr("Keep each PDF\u2019s own bookmarks"), PW_FIELD(options.keepDocumentBookmarks));
    finish();

    // A hidden switch keeps its value and shows it again with its parent switch.
    auto* paperForm = paper.form;
    auto* printingForm = printing.form;
    bind::onProject(model_, this, [this, paperForm, printingForm] {
        const BundleOptions& o = model_->project().options;
        // With normalize off the row of room_ is hidden; with doubleSided off, that of blank_.
        // Neither hides the other's row.
        showRow(paperForm, room_, o.normalize);
        showRow(printingForm, blank_, o.doubleSided);
    });
}

}  // namespace plenwick::app
