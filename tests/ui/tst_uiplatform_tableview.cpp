// Taps and drags on the rows of a table, with real mouse events.
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "platform/ui/TableView.h"

class TestTableView : public QObject
{
    Q_OBJECT

private slots:
    void tapOrDrag_data()
    {
        QTest::addColumn<QList<QPoint>>("moves"); // offsets from the press, in order; the last is the release
        QTest::addColumn<bool>("tapped");
        const int d = QApplication::startDragDistance();
        QTest::newRow("still") << QList<QPoint> { { 0, 0 } } << true;
        QTest::newRow("short sideways") << QList<QPoint> { { d - 1, 0 } } << true;
        QTest::newRow("short down") << QList<QPoint> { { 0, d - 1 } } << true;
        QTest::newRow("short up and back") << QList<QPoint> { { 0, -(d - 1) }, { 0, 0 } } << true;
        QTest::newRow("sideways drag across the row") << QList<QPoint> { { 60, 0 }, { 120, 0 }, { 240, 0 } } << false;
        QTest::newRow("drag distance sideways") << QList<QPoint> { { d, 0 } } << false;
        QTest::newRow("drag distance down") << QList<QPoint> { { 0, d } } << false;
        QTest::newRow("down within the row") << QList<QPoint> { { 0, 40 } } << false;
        QTest::newRow("diagonal") << QList<QPoint> { { d / 2 + 1, d / 2 + 1 } } << false;
        QTest::newRow("out and back") << QList<QPoint> { { 200, 0 }, { 0, 0 } } << false;
    }

    // A row as the start screen has it, 309 x 142 with labels on it; the press is near its left
    // edge so that a long sideways drag stays on the row.
    void tapOrDrag()
    {
        QFETCH(QList<QPoint>, moves);
        QFETCH(bool, tapped);
        TableView table;
        table.resize(309, 297);
        for (int i = 0; i < 3; ++i) {
            auto *cell = new QWidget;
            auto *title = new QLabel(QStringLiteral("RAROza"), cell);
            title->setGeometry(12, 6, 280, 130);
            table.addRow(cell, i == 1 ? 13 : 142, i != 1);
        }
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QSignalSpy taps(&table, &TableView::rowTapped);

        const QPoint press(40, 70);
        QTest::mousePress(&table, Qt::LeftButton, {}, press);
        for (const QPoint &offset : moves)
            QTest::mouseMove(&table, press + offset);
        QTest::mouseRelease(&table, Qt::LeftButton, {}, press + moves.last());

        QCOMPARE(taps.size(), tapped ? 1 : 0);
        if (tapped)
            QCOMPARE(taps.first().first().toInt(), 0);
    }

    // The gap between the modes takes no taps; a release on another row is no tap of either.
    void gapAndOtherRow()
    {
        TableView table;
        table.resize(309, 297);
        table.addRow(new QWidget, 142);
        table.addRow(new QWidget, 13, false);
        table.addRow(new QWidget, 142);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QSignalSpy taps(&table, &TableView::rowTapped);
        QTest::mouseClick(&table, Qt::LeftButton, {}, QPoint(100, 148));
        QTest::mousePress(&table, Qt::LeftButton, {}, QPoint(100, 139));
        QTest::mouseRelease(&table, Qt::LeftButton, {}, QPoint(100, 157));
        QCOMPARE(taps.size(), 0);
        QTest::mouseClick(&table, Qt::LeftButton, {}, QPoint(100, 200));
        QCOMPARE(taps.size(), 1);
        QCOMPARE(taps.first().first().toInt(), 2);
    }
};

QTEST_MAIN(TestTableView)
#include "tst_uiplatform_tableview.moc"
