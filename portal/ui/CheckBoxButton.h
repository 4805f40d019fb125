#pragma once

#include <QIcon>
#include <QPushButton>

class CheckBoxButtonDelegate;

// A two-state check box drawn from two background images: the ticked look (selectImage) and the
// unticked look (unSelectImage). A form gives the unticked look as the normal background and the
// ticked look as the highlighted (pressed) background, so pressing previews the tick.
class CheckBoxButton : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CheckBoxButton)
    // Set by the form: resource paths of the two backgrounds.
    Q_PROPERTY(QString normalBackgroundImage READ normalBackgroundImageName WRITE setNormalBackgroundImageName)
    Q_PROPERTY(
        QString highlightedBackgroundImage READ highlightedBackgroundImageName WRITE setHighlightedBackgroundImageName)

public:
    enum class ControlState { Normal, Highlighted };

    explicit CheckBoxButton(QWidget *parent = nullptr);
    CheckBoxButton(const QRect &frame, QWidget *parent);

    // State 0, tick images taken from the current backgrounds, own tap wired to clickBtn().
    void initButton();

    qint32 checkState() const { return m_checkState; }
    // 0 shows unSelectImage, 1 shows selectImage (when set); other values are only stored.
    void setCheckState(qint32 state);
    // 0 sets unSelectImage, 1 sets selectImage, other states are ignored. The look changes with
    // the next setCheckState().
    void setImage(const QIcon &image, qint32 forCheckState);

    CheckBoxButtonDelegate *delegate() const { return m_delegate; }
    void setDelegate(CheckBoxButtonDelegate *delegate) { m_delegate = delegate; }
    QIcon selectImage() const { return m_selectImage; }
    void setSelectImage(const QIcon &image) { m_selectImage = image; }
    QIcon unSelectImage() const { return m_unSelectImage; }
    void setUnSelectImage(const QIcon &image) { m_unSelectImage = image; }

    QIcon backgroundImage(ControlState state) const;
    void setBackgroundImage(const QIcon &image, ControlState state);

    QString normalBackgroundImageName() const { return m_normalName; }
    void setNormalBackgroundImageName(const QString &path);
    QString highlightedBackgroundImageName() const { return m_highlightedName; }
    void setHighlightedBackgroundImageName(const QString &path);

    QSize sizeHint() const override;

public slots:
    // Flips 0 to 1 and anything else to 0, then tells the delegate.
    void clickBtn();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qint32 m_checkState = 0;
    CheckBoxButtonDelegate *m_delegate = nullptr;
    QIcon m_selectImage;
    QIcon m_unSelectImage;
    QIcon m_normalBackground;
    QIcon m_highlightedBackground;
    QString m_normalName;
    QString m_highlightedName;
};
