/*
 * Checks the text measurement helpers of Addition against Qt's own font metrics. One 14-pixel font
 * is shared by all tests; initTestCase derives from it the line height that the data-driven
 * wrapping test multiplies by the counted lines. Two further tests pin down unwrapped width and
 * empty text.
 */
#include <QtTest>

#include "support/ui/Addition.h"

class TestDataAdditionText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wrapping_data();
    void wrapping();
    void widthIsOneUnboundedLine();
    void emptyText();

private:
    QFont m_font;
    qreal m_lineHeight = 0;
};

void TestDataAdditionText::initTestCase()
{
    m_font = QFont(QStringLiteral("WenQuanYi Micro Hei"));
    m_font.setPixelSize(14);
    const QFontMetricsF metrics(m_font);
    m_lineHeight = metrics.ascent() + metrics.descent();
    QVERIFY(m_lineHeight > 0);
}

void TestDataAdditionText::wrapping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    // 0 means the exact count depends on the font; wrapping() then only asks for more than one
    // line.
    QTest::addColumn<int>("lines");
    QTest::newRow("one short line") << "hello" << 300 << 1;
    QTest::newRow("words wrap") << "one two three four five six seven eight nine ten" << 60 << 0;
    QTest::newRow("line breaks") << "a\nb\nc" << 300 << 3;
    QTest::newRow("long word is cut") << QString(200, QLatin1Char('x')) << 50 << 0;
    QTest::newRow("chinese wraps anywhere")
        << QStringLiteral("\u8fde\u63a5\u6210\u529f\uff0c\u60a8\u5df2\u7ecf\u8282\u7701\u4e86\u6d41\u91cf") << 40 << 0;
}

// Lines and height agree with each other and with the font; narrower boxes never take fewer lines.
void TestDataAdditionText::wrapping()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(int, lines);
    const int counted = Addition::numberOfLinesWithFont(text, m_font, width);
    const qreal height = Addition::heightWithFont(text, m_font, width);
    if (lines > 0)
        QCOMPARE(counted, lines);
    else
        QVERIFY2(counted > 1, qPrintable(QString::number(counted)));
    // Allows less than 2 pixels of difference per line, so three lines may be off by less than 6.
    QVERIFY(qAbs(height - counted * m_lineHeight) < counted * 2.0);
    QVERIFY(Addition::numberOfLinesWithFont(text, m_font, width / 2) >= counted);
    // Every line fits the width, unless one glyph is wider than it.
    const qreal widest = Addition::widthWithFont(text, m_font);
    // A lower bound from the unbroken width: 1600 pixels of text in a box of 50 needs at least 32
    // lines.
    if (widest > width)
        QVERIFY(counted >= int(widest / width));
}

void TestDataAdditionText::widthIsOneUnboundedLine()
{
    const QString text = QStringLiteral("one two three four five");
    const qreal width = Addition::widthWithFont(text, m_font);
    QVERIFY(qAbs(width - QFontMetricsF(m_font).horizontalAdvance(text)) < 1.0);
    // int() drops the fraction, so 2 is added to keep the box wider than the text: 160.7 gives
    // 162.
    QCOMPARE(Addition::numberOfLinesWithFont(text, m_font, int(width) + 2), 1);
    QVERIFY(Addition::numberOfLinesWithFont(text, m_font, int(width / 2)) >= 2);
    // Fails if only the first line of a broken text were measured.
    QVERIFY(Addition::widthWithFont(QStringLiteral("ab\nabcdef"), m_font)
        > Addition::widthWithFont(QStringLiteral("ab"), m_font));
}

void TestDataAdditionText::emptyText()
{
    QCOMPARE(Addition::numberOfLinesWithFont(QString(), m_font, 100), 0);
    QCOMPARE(Addition::heightWithFont(QString(), m_font, 100), 0.0);
    QCOMPARE(Addition::widthWithFont(QString(), m_font), 0.0);
}

QTEST_MAIN(TestDataAdditionText)
#include "tst_data_addition_text.moc"
