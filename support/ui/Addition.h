#pragma once

#include <QFont>
#include <QString>

// Text measurement for code-driven layout: a word-wrapped box of the given width and unlimited height.
// The part of Addition that needs the UI library (support/Addition.h: the rest).
namespace Addition {

int numberOfLinesWithFont(const QString &s, const QFont &font, int lineWidth);
qreal heightWithFont(const QString &s, const QFont &font, int lineWidth);
qreal widthWithFont(const QString &s, const QFont &font);

} // namespace Addition
