#pragma once

#include <QPointer>
#include <memory>

#include "platform/ui/ViewController.h"

class ImageView;
class MenuLeftView;
class MenuRightView;
class OvViewController;
class QLabel;
class QListWidget;
class RootView;
class SideMenuContainer;
namespace Ui {
class RootViewController;
}

// The start screen: logo, a short invitation and the list of the two ways online. Both mode
// screens are built once, as the view loads (just after its first frame), and the same instances
// are presented every time.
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
    QListWidget *ModeList() const;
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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static constexpr int kBuildFallbackMs = 500;
    void ensureModeScreens();
    void layoutForDevice();
    void buildModeList();
    void buildModeScreens();

    std::unique_ptr<Ui::RootViewController> m_ui;
    // Parented to this screen until first presented, then to the window: Qt deletes them.
    QPointer<OvViewController> m_dorvikView;
    QPointer<SideMenuContainer> m_sideMenu;
    QPointer<RootView> m_companion;
    QPointer<MenuLeftView> m_left;
    QPointer<MenuRightView> m_right;
    bool m_modeScreensBuilt = false;
};
