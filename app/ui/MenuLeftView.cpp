/*
 * Shows a short fixed menu as a table and turns a tap on a row into either an about box or a call
 * to the delegate. The table is built from one static list in viewDidLoad; until then its pointer
 * is null, which the layout and tap code check. A tap travels from the table's cellClicked signal
 * to didSelectRowAtIndexPath, which answers the first row itself and, for the others, closes the
 * side menu before telling the delegate.
 */
#include "app/ui/MenuLeftView.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QTimer>

#include "companion/global_Datas.h"
#include "platform/core/DeviceInfo.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Images.h"
#include "platform/ui/KineticList.h"
#include "platform/ui/LeftMenuDelegate.h"
#include "platform/ui/SideMenuContainer.h"

namespace {
struct MenuItem {
    const char *title;
    const char *image;
};
// The order is part of the behaviour: a row's index here is the number the tap handler tests and
// the delegate receives, so the about entry must stay at index 0.
constexpr MenuItem kItems[] = {
    { "关于", "menu_about" },
    { "扫一扫", "menu_scan" },
    { "断开连接", "menu_disconnect" },
};
constexpr int kItemCount = int(std::size(kItems));
} // namespace

MenuLeftView::MenuLeftView(QWidget *parent)
    : ViewController(parent)
{ }

MenuLeftView::~MenuLeftView() = default;

int MenuLeftView::numberOfRowsInSection(int section) const
{
    return section == 0 ? kItemCount : 0;
}

// The rows have to fit the fixed band, as the scroll bars are off: three rows take 150 of its 270
// pixels on a tablet and 120 elsewhere.
int MenuLeftView::heightForRowAtIndexPath(int row) const
{
    Q_UNUSED(row);
    return DeviceInfo::isTablet() ? 50 : 40;
}

QString MenuLeftView::aboutText()
{
    return QStringLiteral("Zemiro WIFI 伴侣 V%1\n© 2014-2026 Kelvara")
        .arg(global_Datas::sharedData().localversionStr());
}

void MenuLeftView::viewDidLoad()
{
    ViewController::viewDidLoad();
    setAttribute(Qt::WA_TranslucentBackground);

    m_menuTab = new QTableWidget(numberOfRowsInSection(0), 1, this);
    m_menuTab->setObjectName(QStringLiteral("menuTab"));
    m_menuTab->horizontalHeader()->hide();
    m_menuTab->verticalHeader()->hide();
    m_menuTab->horizontalHeader()->setStretchLastSection(true);
    m_menuTab->setShowGrid(false);
    m_menuTab->setFrameShape(QFrame::NoFrame);
    m_menuTab->setFocusPolicy(Qt::NoFocus);
    m_menuTab->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_menuTab->setSelectionMode(QAbstractItemView::SingleSelection);
    m_menuTab->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_menuTab->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_menuTab->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_menuTab->setAutoFillBackground(false);
    m_menuTab->viewport()->setAutoFillBackground(false);
    m_menuTab->setAttribute(Qt::WA_TranslucentBackground);
    // Clear rows; a selected row shows no band, only the highlighted (light grey) text.
    m_menuTab->setStyleSheet(QStringLiteral(
        "QTableWidget { background: transparent; border: none; outline: none; }"
        "QTableWidget::item { background: transparent; color: white; padding-left: 14px; border: none; }"
        "QTableWidget::item:selected, QTableWidget::item:pressed { background: transparent; color: #D3D3D3; }"));

    const bool tablet = DeviceInfo::isTablet();
    QFont font = m_menuTab->font();
    font.setBold(true);
    font.setPixelSize(tablet ? 16 : 26);
    const int iconSide = tablet ? 30 : 28;
    m_menuTab->setIconSize(QSize(iconSide, iconSide));
    for (int row = 0; row < kItemCount; ++row) {
        auto *cell = new QTableWidgetItem(
            Images::icon(QString::fromLatin1(kItems[row].image)), QString::fromUtf8(kItems[row].title));
        cell->setFont(font);
        cell->setForeground(Qt::white);
        cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_menuTab->setItem(row, 0, cell);
        m_menuTab->setRowHeight(row, heightForRowAtIndexPath(row));
    }
    connect(m_menuTab, &QTableWidget::cellClicked, this, [this](int row, int) { didSelectRowAtIndexPath(row); });
    KineticList::install(m_menuTab);
    // A resize that came before the table existed placed nothing, so the band is placed once here.
    layoutBand();
}

void MenuLeftView::resizeEvent(QResizeEvent *event)
{
    ViewController::resizeEvent(event);
    layoutBand();
}

// For a height of 670 the top is (670 - 270) / 2 = 200; below 270 it turns negative and the band
// is cut equally at both ends.
void MenuLeftView::layoutBand()
{
    // The band stays centred vertically whatever the menu's height.
    if (m_menuTab)
        m_menuTab->setGeometry(0, (height() - kBandHeight) / 2, width(), kBandHeight);
}

void MenuLeftView::didSelectRowAtIndexPath(int row)
{
    // The table is the timer's context object, so the delayed call is dropped if the table is
    // destroyed within the 150 ms.
    if (m_menuTab) {
        // Deselect once the tap has shown as highlighted text.
        QTimer::singleShot(150, m_menuTab, [tab = m_menuTab] { tab->clearSelection(); });
    }
    // Returns before the menu is closed, so the menu stays open behind the about box.
    if (row == 0) {
        showAbout();
        return;
    }
    if (row < 0 || row >= kItemCount)
        return;
    if (SideMenuContainer *container = SideMenuContainer::containing(this))
        container->hideMenuViewController();
    // Only rows 1 and 2 get this far, and the row number is passed for both integer arguments.
    // Without a delegate the tap merely closes the menu.
    if (m_delegate)
        m_delegate->didLeftMenuItemClick(row, row, QString());
}

void MenuLeftView::showAbout()
{
    auto *alert = new AlertView(QStringLiteral("关于"), aboutText(), QStringLiteral("确定"));
    alert->setObjectName(QStringLiteral("aboutAlert"));
    alert->setColorStyle(AlertView::ColorStyle::Light);
    alert->setDismissOnTapOutside(false);
    alert->show();
}
