#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QMargins>
#include <QPushButton>

// A button drawn from named images: a stretchable background image and an optional foreground
// image per state, with a title colour per state. States: QIcon::Normal (normal), QIcon::Active
// (pressed), QIcon::Disabled, QIcon::Selected (checked); with QIcon::On for the checked variant.
class ImageButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(QString backgroundImageName READ backgroundImageName)
    Q_PROPERTY(QString imageName READ imageName)

public:
    explicit ImageButton(QWidget *parent = nullptr);
    explicit ImageButton(const QString &title, QWidget *parent = nullptr);
    ~ImageButton() override;

    void setBackgroundImage(const QString &name, const QMargins &capInsets = QMargins(),
        QIcon::Mode mode = QIcon::Normal, QIcon::State state = QIcon::Off);
    // The background image for a state, falling back to the normal one; empty when none.
    QString backgroundImageName(QIcon::Mode mode = QIcon::Normal, QIcon::State state = QIcon::Off) const;
    void setImage(const QString &name, QIcon::Mode mode = QIcon::Normal, QIcon::State state = QIcon::Off);
    QString imageName(QIcon::Mode mode = QIcon::Normal, QIcon::State state = QIcon::Off) const;

    void setTitleFont(const QFont &font);
    void setTitleColor(const QColor &color, QIcon::Mode mode = QIcon::Normal, QIcon::State state = QIcon::Off);
    QColor titleColor(QIcon::Mode mode = QIcon::Normal, QIcon::State state = QIcon::Off) const;
    // Offsets the title from the centre (points).
    void setTitleOffset(const QPoint &offset);

    // The state the button is drawn in now.
    QIcon::Mode currentMode() const;
    QIcon::State currentState() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Background {
        QString name;
        QMargins caps;
    };
    static int key(QIcon::Mode mode, QIcon::State state) { return int(mode) * 2 + int(state); }
    template <typename T> T lookup(const QHash<int, T> &table, QIcon::Mode mode, QIcon::State state) const;

    QHash<int, Background> m_backgrounds;
    QHash<int, QString> m_images;
    QHash<int, QColor> m_titleColors;
    QPoint m_titleOffset;
};
