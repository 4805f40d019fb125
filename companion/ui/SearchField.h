#pragma once

#include <QLineEdit>

// The keyword input of the search bar: plain text over a stretchable background image, as the
// phone toolkit's text field draws it, without a frame.
class SearchField final : public QLineEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchField)

public:
    explicit SearchField(QWidget *parent = nullptr);
    ~SearchField() override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
