/*
 * Paints a two-state button from its normal background and changes state by swapping that
 * background. Two tick images are kept apart from the two backgrounds: setCheckState() copies the
 * matching tick image into the normal background, which paintEvent() draws unless the button is
 * pressed. A click flips the state through clickBtn() and then informs the delegate; a direct
 * setCheckState() does not.
 */
#include "portal/ui/CheckBoxButton.h"

#include <QPainter>
#include <QStyleOptionButton>

#include "portal/ui/CheckBoxButtonDelegate.h"

CheckBoxButton::CheckBoxButton(QWidget *parent)
    : QPushButton(parent)
{
    initButton();
}

CheckBoxButton::CheckBoxButton(const QRect &frame, QWidget *parent)
    : QPushButton(parent)
{
    setGeometry(frame);
    initButton();
}

void CheckBoxButton::initButton()
{
    // Must come before the images are taken: on a ticked button the normal background holds the
    // ticked look, which would otherwise be saved as the unticked one.
    setCheckState(0);
    m_selectImage = m_highlightedBackground;
    m_unSelectImage = m_normalBackground;
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // Keeps a repeated call from connecting twice, which would flip the state back within one
    // click.
    disconnect(this, &QAbstractButton::clicked, this, &CheckBoxButton::clickBtn);
    connect(this, &QAbstractButton::clicked, this, &CheckBoxButton::clickBtn);
}

void CheckBoxButton::setCheckState(qint32 state)
{
    m_checkState = state;
    if (state == 0 && !m_unSelectImage.isNull())
        setBackgroundImage(m_unSelectImage, ControlState::Normal);
    else if (state == 1 && !m_selectImage.isNull())
        setBackgroundImage(m_selectImage, ControlState::Normal);
}

void CheckBoxButton::setImage(const QIcon &image, qint32 forCheckState)
{
    if (forCheckState == 0)
        m_unSelectImage = image;
    else if (forCheckState == 1)
        m_selectImage = image;
}

QIcon CheckBoxButton::backgroundImage(ControlState state) const
{
    return state == ControlState::Highlighted ? m_highlightedBackground : m_normalBackground;
}

void CheckBoxButton::setBackgroundImage(const QIcon &image, ControlState state)
{
    if (state == ControlState::Highlighted)
        m_highlightedBackground = image;
    else
        m_normalBackground = image;
    update();
}

// A form sets its backgrounds after construction; they are taken as the tick images the way
// initButton() takes them from a button that already carries its backgrounds.
void CheckBoxButton::setNormalBackgroundImageName(const QString &path)
{
    m_normalName = path;
    const QIcon image(path);
    setBackgroundImage(image, ControlState::Normal);
    m_unSelectImage = image;
    // Restores the look of the current state: on a ticked button the unticked image was just put
    // in the normal background, and this replaces it with the ticked one if that is set.
    setCheckState(m_checkState);
}

void CheckBoxButton::setHighlightedBackgroundImageName(const QString &path)
{
    m_highlightedName = path;
    const QIcon image(path);
    setBackgroundImage(image, ControlState::Highlighted);
    m_selectImage = image;
    setCheckState(m_checkState);
}

QSize CheckBoxButton::sizeHint() const
{
    return { 22, 22 };
}

void CheckBoxButton::clickBtn()
{
    // Flipped before the delegate is told, so checkState() already gives the new state there.
    setCheckState(m_checkState == 0 ? 1 : 0);
    if (m_delegate)
        m_delegate->clickBtn(this);
}

void CheckBoxButton::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isDown() && !m_highlightedBackground.isNull();
    const QIcon &image = pressed ? m_highlightedBackground : m_normalBackground;
    if (!image.isNull())
        image.paint(&painter, rect());
    if (!text().isEmpty()) {
        QStyleOptionButton option;
        initStyleOption(&option);
        // Draws the label alone, so the style adds no button frame over the image.
        style()->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, this);
    }
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        painter.setPen(QPen(QColor(20, 125, 209, 140), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The inset is half the 1.5 pen width, which keeps the stroke inside: at 22 wide it runs
        // from 0 to 22.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
}
