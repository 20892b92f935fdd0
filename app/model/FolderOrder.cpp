#include "app/model/FolderOrder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <sys/stat.h>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace plenwick::app {

namespace {

std::unique_ptr<icu::Collator> makeCollator() {
    // The user's language as Qt reads it from the environment. The C locale
    // gets the root order: ICU's own POSIX order would sort by code point,
    // upper case before lower.
    const QString name = QLocale::system().name();
    const icu::Locale locale = name == QLatin1String("C") || name.isEmpty()
                                   ? icu::Locale::getRoot()
                                   : icu::Locale(name.toLatin1().constData());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !c) {
        status = U_ZERO_ERROR;
        c.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) return nullptr;
    }
    // Secondary strength: accents count, letter case does not.
    c->setStrength(icu::Collator::SECONDARY);
    status = U_ZERO_ERROR;
    c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return c;
}

std::string sortKey(const icu::Collator& collator, const QString& name) {
    const icu::UnicodeString text(reinterpret_cast<const UChar*>(name.utf16()), static_cast<int32_t>(name.size()));
    std::string key(64, '\0');
    int32_t n = collator.getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (n > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(n));
        n = collator.getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), n);
    }
    key.resize(static_cast<std::size_t>(std::max(n, 0)));
    return key;
}

}  // namespace

void sortByName(QStringList& paths) {
    const auto collator = makeCollator();
    std::vector<std::pair<std::string, QString>> keyed;
    keyed.reserve(static_cast<std::size_t>(paths.size()));
    for (const QString& p : paths) {
        const QString name = QFileInfo(p).fileName();
        keyed.emplace_back(collator ? sortKey(*collator, name) : name.toLower().toStdString(), p);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    paths.clear();
    for (auto& [key, p] : keyed) paths.push_back(std::move(p));
}

QStringList folderFiles(const QString& folder) {
    QDir dir(folder);
    QStringList out;
    // Files only: folders are not entered, and pipes and devices (which Qt
    // counts as system entries) are never opened. Hidden entries are left
    // out because QDir::Hidden is not asked for.
    const auto names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    out.reserve(names.size());
    for (const QString& n : names) {
        // Links count by what they point at: a link to a device or a pipe
        // is left out like the thing itself.
        const QString path = dir.filePath(n);
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(path);
    }
    return out;
}

}  // namespace plenwick::app
