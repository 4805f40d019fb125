#pragma once

#include <QPointer>
#include <memory>

#include "platform/ui/ViewController.h"

class ImageView;
class MenuLeftView;
class MenuRightView;
class OvViewController;
class QLabel;
class RootView;
class SideMenuContainer;
class TableView;
namespace Ui {
class RootViewController;
}

// The start screen: logo, a short invitation and the list of the two ways online. Each mode's
// screens are built once, when that mode is first chosen (or first asked for), and the same
// instances are presented every time: the start screen stays light for a user who never leaves it
// or only ever uses one of the two ways.
class RootViewController final : public ViewController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RootViewController)

public:
    enum Section { CompanionSection = 0, GapSection = 1, PortalSection = 2 };

    explicit RootViewController(QWidget *parent = nullptr);
    ~RootViewController() override;

    ImageView *ImgLogo() const;
    QLabel *LableSelectMode() const;
    TableView *ModeList() const;
    OvViewController *dorvikView() const;
    SideMenuContainer *mv_SideMenu() const;
    RootView *companionView() const;
    MenuLeftView *leftMenu() const;
    MenuRightView *rightMenu() const;

    int numberOfSectionsInTableView() const { return 3; }
    int numberOfRowsInSection(int section) const;
    int heightForHeaderInSection(int section) const;
    int heightForRowAtIndexPath(int section, int row) const;
    // A new cell for the row; the caller owns it.
    QWidget *cellForRowAtIndexPath(int section, int row) const;
    void didSelectRowAtIndexPath(int section, int row);

    void viewDidLoad() override;

private:
    void ensurePortalScreen();
    void ensureCompanionScreens();
    void layoutForDevice();
    void buildModeList();
    void buildPortalScreen();
    void buildCompanionScreens();

    std::unique_ptr<Ui::RootViewController> m_ui;
    // Parented to this screen until first presented, then to the window: Qt deletes them.
    QPointer<OvViewController> m_dorvikView;
    QPointer<SideMenuContainer> m_sideMenu;
    QPointer<RootView> m_companion;
    QPointer<MenuLeftView> m_left;
    QPointer<MenuRightView> m_right;
    bool m_portalBuilt = false;
    bool m_companionBuilt = false;
};
