#pragma once
// Showing text we did not write (a file's name or words, a title, a model's
// answer, a feed's texts, a system's error message) in widgets: as the
// characters it holds, never as markup, and without the characters that
// would change how the text around it shows.
#include <QString>

class QLabel;

namespace lintelworks {

// The text without control characters, bidirectional embeddings, overrides
// and isolates, and zero-width characters (base/Unicode.h's rule), so that
// it cannot reverse or hide what a label shows around it.
QString shownText(const QString& text);

// shownText as a tooltip: Qt shows a tooltip as rich text whenever it looks
// like markup, so such a text is handed over escaped, reading literally.
QString plainToolTip(const QString& text);

// Makes the label show its text as it stands (Qt::PlainText), never as markup.
void showPlain(QLabel* label);

}  // namespace lintelworks
