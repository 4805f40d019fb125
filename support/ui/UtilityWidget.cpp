#include "support/ui/UtilityWidget.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <cmath>

#include "platform/ui/AlertView.h"
#include "platform/ui/AppWindow.h"
#include "support/ui/AnimationAddition.h"
#include "support/ui/GeometryAddition.h"

namespace {

// The small white spinner of the status-bar note.
class NoteActivityIndicator final : public QWidget
{
public:
    explicit NoteActivityIndicator(QWidget *parent)
        : QWidget(parent)
        , m_timer(new QTimer(this))
    {
        setObjectName(QStringLiteral("statusBarActivity"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_timer->setInterval(90);
        QObject::connect(m_timer, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % 8;
            update();
        });
    }
    void startAnimating()
    {
        m_timer->start();
        setProperty("animating", true);
        show();
    }
    void stopAnimating()
    {
        m_timer->stop();
        setProperty("animating", false);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c = QRectF(rect()).center();
        // The dots' centres lie at 0.7 r and their radius is 0.28 r, so they reach 0.98 r and stay
        // inside the widget. A 12 x 12 frame gives r = 6, a ring of 4.2 and dots of 1.68.
        const double r = std::min(width(), height()) / 2.0;
        for (int i = 0; i < 8; ++i) {
            const double a = (i * 45.0) * M_PI / 180.0;
            // The dot at m_step is opaque and the rest fade in steps of 28. With m_step 2, dot 2
            // has alpha 255, dot 3 has 227 and dot 1 has 59. Adding 8 keeps the left operand of %
            // from going negative.
            QColor col(255, 255, 255, 255 - ((8 + i - m_step) % 8) * 28);
            p.setPen(Qt::NoPen);
            p.setBrush(col);
            p.drawEllipse(c + QPointF(std::cos(a), std::sin(a)) * r * 0.7, r * 0.28, r * 0.28);
        }
    }

private:
    QTimer *m_timer;
    int m_step = 0;
};

// Slides the view down by its height in 0.25 s, then takes it out of the window.
void slideOutAndRemove(QWidget *view, std::function<void()> complete)
{
    const QPointer<QWidget> v = view;
    // The animation is a child of view and view is the context of the connection, so if view is
    // destroyed during the slide, both go with it and complete is not called.
    auto *anim = new QPropertyAnimation(view, "pos", view);
    anim->setDuration(250);
    anim->setStartValue(view->pos());
    anim->setEndValue(view->pos() + QPoint(0, view->height()));
    anim->setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(anim, &QPropertyAnimation::finished, view, [v, complete = std::move(complete)] {
        if (v) {
            // Clearing the parent takes the view out of tag searches at once. The deletion has to
            // be deferred because the animation now emitting finished is the view's child.
            v->hide();
            v->setParent(nullptr);
            v->deleteLater();
        }
        if (complete)
            complete();
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

AlertView *showAlert(std::function<void(int)> completion, const QString &title, const QString &message,
    const QString &cancel, const QString &other)
{
    auto *alert = new AlertView(title, message, cancel, other);
    // The delegate lives until a button is tapped (or with the alert, if none ever is).
    auto *delegate = new UtilityWidget;
    delegate->completeBlock = std::move(completion);
    delegate->setParent(alert);
    const QPointer<AlertView> guard = alert;
    alert->setCompletion([delegate, guard](int index) { delegate->alertView(guard, index); });
    alert->show();
    return alert;
}

} // namespace

AlertView *UtilityWidget::showAlertComplete(
    std::function<void(int)> completion, const QString &title, const QString &message)
{
    return showAlert(std::move(completion), title, message, QStringLiteral("确定"), QString());
}

AlertView *UtilityWidget::showAlertComplete(
    std::function<void(int)> completion, const QString &title, const QString &message, const QString &buttonTiles)
{
    return showAlert(std::move(completion), title, message, QStringLiteral("取消"), buttonTiles);
}

void UtilityWidget::alertView(AlertView *alertView, int clickedButtonAtIndex)
{
    Q_UNUSED(alertView);
    if (completeBlock)
        completeBlock(clickedButtonAtIndex);
    // Deferred, because this runs inside the alert's own completion call, which still holds this
    // object.
    deleteLater();
}

void UtilityWidget::showNetLoadingStatusBar(const QString &text)
{
    AppWindow *window = AppWindow::firstWindow();
    if (!window)
        return;
    window->setStatusBarHidden(true);
    // At most one note exists: one already in the window stays as it is, and the new text is not
    // applied to it.
    if (GeometryAddition::viewWithTag(window, kStatusBarNoteTag))
        return;
    auto *note = new QWidget(window);
    note->setObjectName(QStringLiteral("netLoadingStatusBar"));
    note->setGeometry(0, 0, 320, 20);
    // A child widget does not paint its Window colour by itself; without this the black background
    // would not appear.
    note->setAutoFillBackground(true);
    QPalette pal = note->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    note->setPalette(pal);
    auto *label = new QLabel(text, note);
    label->setObjectName(QStringLiteral("netLoadingStatusBarLabel"));
    label->setGeometry(50, 0, 290, 20);
    label->setPalette(pal);
    QFont f = label->font();
    f.setPixelSize(12);
    label->setFont(f);
    auto *indicator = new NoteActivityIndicator(note);
    // The indicator's frame is tiny; it is drawn centred on it.
    indicator->setGeometry(28 - 4, 8 - 4, 4 + 8, 4 + 8);
    indicator->startAnimating();
    GeometryAddition::setTag(note, kStatusBarNoteTag);
    // A child added to a window that is already visible stays hidden until it is shown.
    note->show();
    note->raise();
}

void UtilityWidget::showNetLoadCompleteStatusBar(const QString &text)
{
    if (AppWindow *window = AppWindow::firstWindow()) {
        if (QWidget *note = GeometryAddition::viewWithTag(window, kStatusBarNoteTag)) {
            window->setStatusBarHidden(true);
            for (QWidget *w : note->findChildren<QWidget *>()) {
                // NoteActivityIndicator has no Q_OBJECT, so qobject_cast and a typed findChildren
                // cannot pick it out; dynamic_cast can.
                if (auto *indicator = dynamic_cast<NoteActivityIndicator *>(w))
                    indicator->stopAnimating();
            }
            for (QLabel *l : note->findChildren<QLabel *>())
                l->setText(text);
        }
    }
    // Scheduled even when no note was found. The removal looks the note up again, so no pointer is
    // held for the two seconds.
    QTimer::singleShot(2000, qApp, [] { removeNetLoadingStatusBar(); });
}

void UtilityWidget::removeNetLoadingStatusBar()
{
    AppWindow *window = AppWindow::firstWindow();
    if (!window)
        return;
    if (QWidget *note = GeometryAddition::viewWithTag(window, kStatusBarNoteTag)) {
        note->hide();
        note->setParent(nullptr);
        note->deleteLater();
    }
    // Runs without a note too, so the status bar comes back in either case.
    window->setStatusBarHidden(false);
}

int UtilityWidget::promptRemoveDelayMs(float delayRemove)
{
    // Written as a negation so that NaN also gives 0. Otherwise 2.9 gives 2000 and 0.5 gives 0.
    if (!(delayRemove > 0.0f))
        return 0;
    return int(std::floor(double(delayRemove))) * 1000;
}

void UtilityWidget::showPromptViewInBottom(QWidget *view, float delayRemove, std::function<void()> complete)
{
    AppWindow *window = AppWindow::firstWindow();
    // Without a view or a window nothing is scheduled and complete is not called. The tag is not
    // set here either: removePromptViewInBottom finds the view only if it already carries
    // kBottomPromptTag.
    if (!view || !window)
        return;
    view->setParent(window);
    GeometryAddition::setBottom(view, window->height());
    const QPointF centre = GeometryAddition::center(view);
    // The start centre puts the view just below the window. With a window 480 high and a view 40
    // high, the resting centre is y = 460 and the start is 480 + 20 = 500.
    const QPointF from(centre.x(), GeometryAddition::bottom(view) + view->height() / 2.0);
    view->show();
    view->raise();
    AnimationAddition::addAnimationFromPosition(view, from, centre);
    const QPointer<QWidget> v = view;
    // The window is the timer's context, so nothing runs once it is destroyed. If only the view
    // has gone by then, complete is still called.
    QTimer::singleShot(promptRemoveDelayMs(delayRemove), window, [v, complete = std::move(complete)] {
        if (!v) {
            if (complete)
                complete();
            return;
        }
        slideOutAndRemove(v, complete);
    });
}

void UtilityWidget::removePromptViewInBottom()
{
    AppWindow *window = AppWindow::firstWindow();
    if (!window)
        return;
    QWidget *view = GeometryAddition::viewWithTag(window, kBottomPromptTag);
    // viewWithTag also tests the window it starts from, and the window itself must not be slid out
    // and deleted.
    if (!view || view == window)
        return;
    slideOutAndRemove(view, {});
}
