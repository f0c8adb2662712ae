#pragma once

#include <QString>
#include <QStringList>

class MyForm;

// Renders each page of the window and each dialog to a PNG file in `dir` (window thread).
// Returns the files that could not be written. Leaves the engineering controls shown.
namespace screenshots {
QStringList renderAll(MyForm& window, const QString& dir);
}
