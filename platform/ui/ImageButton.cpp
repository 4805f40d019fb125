/*
 * Paints a push button from named pictures, picking background, picture and title colour by the
 * button's current mode and checked state. The setters fill one table per kind of look, all
 * indexed by the same mode-and-state key, and ask for a repaint. On each paint the live button
 * flags are turned into a mode and state, and a shared lookup resolves each table separately, so a
 * state may override just one of the three and inherit the rest.
 */
#include "platform/ui/ImageButton.h"

#include <QPainter>

#include "platform/ui/Images.h"

ImageButton::ImageButton(QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
    // Neither a click nor the Tab key moves keyboard focus here, so a text field being edited
    // keeps it.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

ImageButton::ImageButton(const QString &title, QWidget *parent)
    : ImageButton(parent)
{
    setText(title);
}

ImageButton::~ImageButton() = default;

// Returns a default-constructed value when even the normal entry is absent: an empty name or an
// invalid colour. For a pressed, checked button the order tried is Active/On, Active/Off,
// Selected/Off, Normal/Off.
template <typename T> T ImageButton::lookup(const QHash<int, T> &table, QIcon::Mode mode, QIcon::State state) const
{
    auto it = table.constFind(key(mode, state));
    if (it != table.constEnd())
        return it.value();
    // Checked states fall back to their unchecked variant, then everything to normal.
    if (state == QIcon::On) {
        it = table.constFind(key(mode, QIcon::Off));
        if (it != table.constEnd())
            return it.value();
        it = table.constFind(key(QIcon::Selected, QIcon::Off));
        if (it != table.constEnd())
            return it.value();
    }
    it = table.constFind(key(QIcon::Normal, QIcon::Off));
    return it != table.constEnd() ? it.value() : T();
}

void ImageButton::setBackgroundImage(
    const QString &name, const QMargins &capInsets, QIcon::Mode mode, QIcon::State state)
{
    // An empty name removes the entry rather than storing it, since a stored empty name would
    // count as a match and stop the fallback.
    if (name.isEmpty())
        m_backgrounds.remove(key(mode, state));
    else
        m_backgrounds.insert(key(mode, state), Background { name, capInsets });
    update();
}

QString ImageButton::backgroundImageName(QIcon::Mode mode, QIcon::State state) const
{
    return lookup(m_backgrounds, mode, state).name;
}

void ImageButton::setImage(const QString &name, QIcon::Mode mode, QIcon::State state)
{
    if (name.isEmpty())
        m_images.remove(key(mode, state));
    else
        m_images.insert(key(mode, state), name);
    updateGeometry();
    update();
}

QString ImageButton::imageName(QIcon::Mode mode, QIcon::State state) const
{
    return lookup(m_images, mode, state);
}

void ImageButton::setTitleFont(const QFont &font)
{
    setFont(font);
    update();
}

void ImageButton::setTitleColor(const QColor &color, QIcon::Mode mode, QIcon::State state)
{
    m_titleColors.insert(key(mode, state), color);
    update();
}

QColor ImageButton::titleColor(QIcon::Mode mode, QIcon::State state) const
{
    // An invalid colour stored for a state also ends the lookup, giving white rather than the
    // normal colour.
    const QColor c = lookup(m_titleColors, mode, state);
    return c.isValid() ? c : QColor(255, 255, 255);
}

void ImageButton::setTitleOffset(const QPoint &offset)
{
    m_titleOffset = offset;
    update();
}

// The order of the tests sets the priority: disabled beats pressed, and pressed beats checked.
QIcon::Mode ImageButton::currentMode() const
{
    if (!isEnabled())
        return QIcon::Disabled;
    if (isDown())
        return QIcon::Active;
    if (isChecked())
        return QIcon::Selected;
    return QIcon::Normal;
}

QIcon::State ImageButton::currentState() const
{
    return isChecked() ? QIcon::On : QIcon::Off;
}

// Measured from the normal pictures only, so the hint stays the same when the button is pressed or
// checked. Width and height grow independently: a 100x30 background, a 20x40 picture and 60x16
// text (84x28 padded) give 100x40.
QSize ImageButton::sizeHint() const
{
    QSize s = Images::naturalSize(backgroundImageName());
    const QSize img = Images::naturalSize(imageName());
    s = s.expandedTo(img);
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text()) + QSize(24, 12);
    return s.expandedTo(text);
}

void ImageButton::paintEvent(QPaintEvent *)
{
    if (size().isEmpty())
        return;
    const QIcon::Mode mode = currentMode();
    const QIcon::State state = currentState();
    const Background bg = lookup(m_backgrounds, mode, state);
    const QString img = lookup(m_images, mode, state);
    const bool pressedWithoutImage = mode == QIcon::Active && !m_backgrounds.contains(key(QIcon::Active, state))
        && !m_images.contains(key(QIcon::Active, state));

    // The pictures come from the image cache at the painter's ratio; only the title is drawn here.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!bg.name.isEmpty())
        Images::drawStretchable(p, rect(), bg.name, bg.caps);
    if (!img.isEmpty()) {
        QSize s = Images::naturalSize(img);
        // Pictures are only ever shrunk: 80x40 in a 40x40 button becomes 40x20, drawn 10 down from
        // the top.
        if (s.width() > width() || s.height() > height())
            s = s.scaled(size(), Qt::KeepAspectRatio);
        Images::draw(p, QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s), img);
    }
    if (!text().isEmpty()) {
        p.setPen(titleColor(mode, state));
        p.drawText(rect().translated(m_titleOffset), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }
    // Without an image of its own the pressed state darkens the button a little, as the toolkit
    // does, so a tap is always visible.
    if (pressedWithoutImage) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawRoundedRect(rect(), 4, 4);
    }
}
