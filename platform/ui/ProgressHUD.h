#pragma once

#include <QPointer>
#include <QWidget>

class QTimer;
class QVariantAnimation;

// A rounded, translucent box in the middle of a view with a spinner and/or a label. It never
// takes touches: everything beneath it stays usable.
class ProgressHUD : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString labelText READ labelText WRITE setLabelText)

public:
    enum Mode { Indeterminate, Text };

    explicit ProgressHUD(QWidget *view);
    ~ProgressHUD() override;

    // Makes a HUD over the whole view and shows it.
    static ProgressHUD *showHUDAddedTo(QWidget *view, bool animated);
    // Hides the topmost HUD of the view; false when there is none.
    static bool hideHUDForView(QWidget *view, bool animated);
    // Hides every HUD of the view; returns how many there were.
    static int hideAllHUDsForView(QWidget *view, bool animated);
    // The HUDs that are direct children of the view (hidden ones that are still there included).
    static QList<ProgressHUD *> allHUDsForView(QWidget *view);

    // The application's short message: a text-only HUD over the key window for three seconds. It
    // replaces a tip still shown there; while another HUD is up it is dropped.
    static void showSoftTip(const QString &text);
    static constexpr int kSoftTipMilliseconds = 3000;

    void setMode(Mode mode);
    Mode mode() const { return m_mode; }
    void setLabelText(const QString &text);
    QString labelText() const;
    void setDetailsLabelText(const QString &text);
    QString detailsLabelText() const;

    void show(bool animated);
    void hide(bool animated);
    void hide(bool animated, double afterDelaySeconds);
    // When set, the HUD deletes itself once hidden.
    void setRemoveFromSuperViewOnHide(bool remove) { m_removeOnHide = remove; }
    bool removeFromSuperViewOnHide() const { return m_removeOnHide; }
    // Shown and not fading out.
    bool isShowing() const { return m_showing; }
    // The spinner's angle in degrees (it turns while shown).
    int spinnerAngle() const { return m_angle; }

signals:
    void hudWasHidden();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void finishHide();
    void startFade(bool in);
    QRectF boxRect() const;
    QRect paintedArea() const;
    void updateArea();
    QRectF textRect(const QRectF &box, bool details) const;
    QFont labelFont() const;
    QFont detailsFont() const;

    Mode m_mode = Indeterminate;
    QString m_labelText;
    QString m_detailsText;
    QTimer *m_spinTimer = nullptr;
    QTimer *m_delayTimer = nullptr;
    QVariantAnimation *m_fade = nullptr;
    double m_opacity = 0.0;
    int m_angle = 0;
    QRect m_area; // what paintEvent draws on
    bool m_showing = false;
    bool m_removeOnHide = false;
};
