#pragma once

#include "platform/ui/ViewController.h"

class QLabel;

// The companion container's right menu: only a notice that more is to come.
class MenuRightView final : public ViewController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MenuRightView)

public:
    explicit MenuRightView(QWidget *parent = nullptr);
    ~MenuRightView() override;

    QLabel *Hint() const { return m_hint; }

    void viewDidLoad() override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutHint();

    QLabel *m_hint = nullptr;
};
