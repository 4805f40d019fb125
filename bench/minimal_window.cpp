// The yardstick for the app's start-up figures: a Qt Widgets program that shows one window with
// one label, prints "first frame" once that window has been painted and quits --quit-after-frame
// MS later.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <cstdio>

namespace {
class Label final : public QLabel
{
public:
    using QLabel::QLabel;
    int quitDelayMs = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QLabel::paintEvent(event);
        if (!m_painted) {
            m_painted = true;
            QTimer::singleShot(0, this, [this] {
                std::fputs("first frame\n", stdout);
                std::fflush(stdout);
                QTimer::singleShot(quitDelayMs, qApp, &QCoreApplication::quit);
            });
        }
    }

private:
    bool m_painted = false;
};
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Label label(QStringLiteral("Hello"));
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--quit-after-frame"));
    label.quitDelayMs = at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : 0;
    label.resize(320, 568);
    label.show();
    return app.exec();
}
