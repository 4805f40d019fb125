#include "support/ui/Addition.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace {

struct Layout {
    int lines = 0;
    qreal height = 0;
    qreal width = 0;
};

// Lays the text out like a label: words wrap at the line width, a word longer than a line is cut
// anywhere, explicit line breaks start new lines. lineWidth <= 0 means one unbounded line per
// paragraph.
Layout layOut(const QString &s, const QFont &font, qreal lineWidth)
{
    Layout result;
    QString text = s;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(lineWidth > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth > 0 ? lineWidth : 1e9);
        ++result.lines;
        result.height += line.height();
        result.width = std::max(result.width, line.naturalTextWidth());
    }
    layout.endLayout();
    if (s.isEmpty())
        return {};
    return result;
}

} // namespace

namespace Addition {

int numberOfLinesWithFont(const QString &s, const QFont &font, int lineWidth)
{
    return layOut(s, font, lineWidth).lines;
}

qreal heightWithFont(const QString &s, const QFont &font, int lineWidth)
{
    return layOut(s, font, lineWidth).height;
}

qreal widthWithFont(const QString &s, const QFont &font)
{
    return layOut(s, font, 0).width;
}

} // namespace Addition
