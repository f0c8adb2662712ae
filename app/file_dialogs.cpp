/*
 * Works out dialog folders and file names from paths alone; only startFolder checks that a path
 * exists.
 */
#include "app/file_dialogs.h"

#include <QDir>
#include <QFileInfo>

namespace file_dialogs {

QString folderKey(const QString& fileKind) {
    return QStringLiteral("fileDialogs/%1").arg(fileKind);
}

QString startFolder(const QString& remembered, const QString& home) {
    // A remembered path that has since become a plain file is turned down too.
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir()) {
        return remembered;
    }
    return home;
}

QString folderOf(const QString& chosen) {
    return QFileInfo(chosen).absolutePath();
}

QString withDefaultSuffix(const QString& chosen, const QString& suffix) {
    if (chosen.isEmpty() || suffix.isEmpty()) return chosen;
    const QString name = QFileInfo(chosen).fileName();
    if (name.isEmpty()) return chosen;
    if (name.endsWith(QLatin1Char('.'))) return chosen + suffix;
    // A leading dot alone names a hidden file, not a suffix.
    if (name.lastIndexOf(QLatin1Char('.')) > 0) return chosen;
    // Reached by "a" (last dot at -1) and ".a" (at 0); "a.b" (at 1) was returned unchanged.
    return chosen + QLatin1Char('.') + suffix;
}

}  // namespace file_dialogs
