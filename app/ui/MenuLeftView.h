#pragma once

#include "platform/ui/ViewController.h"

class LeftMenuDelegate;
class QTableWidget;

// The companion container's left menu: about, scan and disconnect. The last two close the menu
// and are passed on to the delegate (the companion screen).
class MenuLeftView final : public ViewController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MenuLeftView)

public:
    static constexpr int kBandHeight = 270;

    explicit MenuLeftView(QWidget *parent = nullptr);
    ~MenuLeftView() override;

    LeftMenuDelegate *delegate() const { return m_delegate; }
    void setDelegate(LeftMenuDelegate *delegate) { m_delegate = delegate; }
    QTableWidget *menuTab() const { return m_menuTab; }

    int numberOfSectionsInTableView() const { return 1; }
    int numberOfRowsInSection(int section) const;
    int heightForRowAtIndexPath(int row) const;
    void didSelectRowAtIndexPath(int row);

    // The about box's message, with the running version.
    static QString aboutText();

    void viewDidLoad() override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutBand();
    void showAbout();

    LeftMenuDelegate *m_delegate = nullptr; // not owned
    QTableWidget *m_menuTab = nullptr;
};
