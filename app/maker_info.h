#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>

// The maker's name and web site: defaults in the code, overridable in the program's settings
// file (QSettings "Quellmark"/"quellmark", keys maker/name and maker/url).
namespace maker_info {

QString name();
QString webAddress();

// The page the two link labels open: "--Company_Info.html" of the site for language 1 (English),
// the home page for the others.
QUrl linkTarget(const QString& webAddress, uint32_t language);

}  // namespace maker_info
