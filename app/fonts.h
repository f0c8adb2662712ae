#pragma once

#include <QFont>
#include <QStringList>

// The window's two named faces. Both names are the Windows faces the labels were laid out with;
// on other systems they stand for the Taiwan variants of the same styles, so that Traditional
// Chinese glyphs never take their mainland shapes from a fallback.
namespace fonts {

inline constexpr const char* kKaiFace = "標楷體";
inline constexpr const char* kMingFace = "新細明體";

// The installed faces that stand for `face` (kKaiFace, kMingFace), in the order tried.
QStringList substitutesOf(const QString& face);

// The Kai face: "AR PL UKai TW", else Noto Serif CJK TC.
QFont kai(double pointSize, bool bold);
// The Ming face: "AR PL UMing TW", else Noto Serif CJK TC.
QFont ming(double pointSize, bool bold);

}  // namespace fonts
