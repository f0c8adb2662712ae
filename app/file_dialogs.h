#pragma once

#include <QString>

// The rules the window's file dialogs share: where a dialog starts and what a saved name ends in.
namespace file_dialogs {

// The settings key under which the folder last used for one kind of file is kept.
QString folderKey(const QString& fileKind);

// The folder a dialog starts in: the remembered folder while it still exists, otherwise `home`
// (the first time, or after the folder went away).
QString startFolder(const QString& remembered, const QString& home);

// The folder to remember after `chosen` was picked.
QString folderOf(const QString& chosen);

// `chosen` with "." + suffix added when its file name has no suffix of its own; a name ending in
// a dot gets the suffix after that dot. An empty suffix or an empty path leaves `chosen` as it is.
QString withDefaultSuffix(const QString& chosen, const QString& suffix);

}  // namespace file_dialogs
