/*
 * Fills the start screen with a three-row list and presents the screens behind the row the user
 * taps. Logo, label and list come from the Ui form at construction; viewDidLoad then colours,
 * positions and fills them. The table's rows are numbered like the Section values, so a tapped row
 * goes straight to didSelectRowAtIndexPath as a section. That method runs the matching ensure
 * method before presenting, and the accessors for the later screens go through the same ensure
 * methods, so whichever comes first does the building.
 */
#include "app/ui/RootViewController.h"
#include "platform/ui/Style.h"

#include <QLabel>

#include "app/ui/MenuLeftView.h"
#include "app/ui/MenuRightView.h"
#include "companion/ui/RootView.h"
#include "platform/core/DeviceInfo.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SideMenuContainer.h"
#include "platform/ui/TableView.h"
#include "portal/ui/OvViewController.h"
#include "support/ui/GeometryAddition.h"
#include "ui_RootViewController.h"

namespace {

using Style::systemFont;

// Shared by the screen background and the gap row, so the gap looks like empty space between the
// two mode cells.
const QColor kScreenGrey = QColor::fromRgbF(0.941f, 0.941f, 0.941f, 1.0f);
const QColor kTextColour = QColor::fromRgbF(0.18f, 0.17f, 0.17f, 1.0f);

// Icon names are read as Latin-1 and must stay ASCII; title and usage are decoded as UTF-8 and may
// hold Chinese.
struct ModeContent {
    const char *phoneIcon;
    const char *tabletIcon;
    const char *title;
    const char *usage;
};

const ModeContent kCompanion = { "zemirowifi", "zemirowifi_ipad", "RAROza",
    "使用说明：\n 1、使用RAROza上网完全免费 \n 2、使用RAROza需要电脑开启RAROza热点" };
const ModeContent kPortal = { "kelvarawifi", "kelvarawifi_ipad", "Dorvik无线",
    "使用说明：\n 1、Dorvik无线上网需要TavrelDorvik无线账号密码 \n 2、使用Dorvik无线需要独立套餐包" };

QLabel *modeLabel(QWidget *parent, const QString &name, const QRect &frame, int points, const QString &text)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(frame);
    label->setFont(systemFont(points, true));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kTextColour);
    label->setPalette(palette);
    label->setText(text);
    return label;
}

// Chinese text may break after any character, so a wrapped line can end with one character alone
// on the next ("码"). A word joiner between the last two characters of each line keeps them
// together; it is not drawn.
QString withoutLoneLastCharacters(const QString &text)
{
    QStringList lines = text.split(u'\n');
    for (QString &line : lines) {
        // An empty line gives -1 here, so neither the loop nor the insertion runs. Trailing blanks
        // are skipped first: in "免费 " last moves from 2 to 1, and the joiner goes in at index 1,
        // between 免 and 费. A line with a single visible character, or with a blank before its last
        // one, is left as it is.
        qsizetype last = line.size() - 1;
        while (last > 0 && line.at(last).isSpace())
            --last;
        if (last > 0 && !line.at(last - 1).isSpace())
            line.insert(last, QChar(0x2060));
    }
    return lines.join(u'\n');
}

} // namespace

RootViewController::RootViewController(QWidget *parent)
    : ViewController(parent)
    , m_ui(std::make_unique<Ui::RootViewController>())
{
    // The form's widgets exist from here on, so ImgLogo, LableSelectMode and ModeList can be
    // called before viewDidLoad.
    m_ui->setupUi(this);
}

// Defaulted here because the header only forward-declares the Ui class, and the unique_ptr needs
// the complete type to delete it.
RootViewController::~RootViewController() = default;

ImageView *RootViewController::ImgLogo() const
{
    return m_ui->ImgLogo;
}

QLabel *RootViewController::LableSelectMode() const
{
    return m_ui->LableSelectMode;
}

TableView *RootViewController::ModeList() const
{
    return m_ui->ModeList;
}

OvViewController *RootViewController::dorvikView() const
{
    // The getter is const to callers but may build the screens on its first call, hence the cast.
    // The result is a QPointer's value, so it is null once Qt has deleted the screen; the built
    // flag stays set and no new one is made.
    const_cast<RootViewController *>(this)->ensurePortalScreen();
    return m_dorvikView;
}

SideMenuContainer *RootViewController::mv_SideMenu() const
{
    const_cast<RootViewController *>(this)->ensureCompanionScreens();
    return m_sideMenu;
}

RootView *RootViewController::companionView() const
{
    const_cast<RootViewController *>(this)->ensureCompanionScreens();
    return m_companion;
}

MenuLeftView *RootViewController::leftMenu() const
{
    const_cast<RootViewController *>(this)->ensureCompanionScreens();
    return m_left;
}

MenuRightView *RootViewController::rightMenu() const
{
    const_cast<RootViewController *>(this)->ensureCompanionScreens();
    return m_right;
}

void RootViewController::viewDidLoad()
{
    // Meant to run once per instance: buildModeList connects rowTapped each time, so a second pass
    // would make one tap select twice.
    ViewController::viewDidLoad();
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kScreenGrey);
    setPalette(palette);

    layoutForDevice();
    buildModeList();
}

void RootViewController::ensurePortalScreen()
{
    if (m_portalBuilt)
        return;
    // Set before building, so a call that comes back here during construction returns instead of
    // building a second screen.
    m_portalBuilt = true;
    buildPortalScreen();
}

void RootViewController::ensureCompanionScreens()
{
    if (m_companionBuilt)
        return;
    m_companionBuilt = true;
    buildCompanionScreens();
}

void RootViewController::layoutForDevice()
{
    QPalette labelPalette = m_ui->LableSelectMode->palette();
    labelPalette.setColor(QPalette::WindowText, kTextColour);
    m_ui->LableSelectMode->setPalette(labelPalette);
    // Tablets get complete frames, while phones only get new top edges, which depend on the screen
    // height. The tablet list is exactly as high as its rows: 217 + 40 + 217 = 474. On phones the
    // rows add up to 142 + 13 + 142 = 297, so a list starting at 170 ends at 467, within a
    // 480-point screen.
    if (DeviceInfo::isTablet()) {
        m_ui->ImgLogo->setGeometry(242, 60, 283, 283);
        m_ui->ImgLogo->setImageName(QStringLiteral("logo_ipad"));
        m_ui->LableSelectMode->setGeometry(246, 360, 1024, 100);
        m_ui->LableSelectMode->setFont(systemFont(28, false));
        m_ui->ModeList->setGeometry(12, 460, 744, 474);
        return;
    }
    m_ui->ImgLogo->setImageName(QStringLiteral("logo_iphone"));
    m_ui->LableSelectMode->setFont(systemFont(17, false));
    const bool tall = DeviceInfo::isFourInchPhone();
    GeometryAddition::setTop(m_ui->ImgLogo, tall ? 50 : 30);
    GeometryAddition::setTop(m_ui->LableSelectMode, tall ? 176 : 136);
    GeometryAddition::setTop(m_ui->ModeList, tall ? 210 : 170);
}

void RootViewController::buildModeList()
{
    // Every section holds exactly one row without a header, so a row of the table stands for a
    // section; the list is short enough to show whole on every device.
    TableView *list = m_ui->ModeList;
    for (int section = 0; section < numberOfSectionsInTableView(); ++section) {
        QWidget *cell = cellForRowAtIndexPath(section, 0);
        // Taps go through the cell to the table.
        cell->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The last argument is false for the gap row alone, matching didSelectRowAtIndexPath,
        // which does nothing for it.
        list->addRow(cell, heightForRowAtIndexPath(section, 0), section != GapSection);
    }
    connect(list, &TableView::rowTapped, this, [this](int row) { didSelectRowAtIndexPath(row, 0); });
}

void RootViewController::buildPortalScreen()
{
    m_dorvikView = new OvViewController;
    m_dorvikView->setParent(this);
    // Hidden explicitly, since Qt shows a child along with its parent unless it was hidden by a
    // call; otherwise it could appear over the start screen before being chosen.
    m_dorvikView->hide();
}

void RootViewController::buildCompanionScreens()
{
    // Created first because both the navigation controller and the left menu's delegate take this
    // same instance.
    m_companion = new RootView;
    auto *content = new NavigationController(m_companion);
    m_left = new MenuLeftView;
    m_right = new MenuRightView;
    m_left->setDelegate(m_companion);

    m_sideMenu = new SideMenuContainer(content, m_left, m_right, this);
    m_sideMenu->hide();
    if (DeviceInfo::isTablet())
        m_sideMenu->setBackgroundImage(QStringLiteral("sidmenubackground_ipad"));
    else if (DeviceInfo::isFourInchPhone())
        m_sideMenu->setBackgroundImage(QStringLiteral("sidmenubackground_ipone5"));
    else
        m_sideMenu->setBackgroundImage(QStringLiteral("sidmenubackground_ipone"));
    m_sideMenu->setMenuPreferredStatusBarLight(DeviceInfo::systemVersionNumber() >= 7.0);
    m_sideMenu->setContentViewShadowColor(Qt::black);
    m_sideMenu->setContentViewShadowOffset(QPointF(0, 0));
    m_sideMenu->setContentViewShadowOpacity(0.6);
    m_sideMenu->setContentViewShadowRadius(12);
    m_sideMenu->setContentViewShadowEnabled(true);
    m_sideMenu->setContentViewScaleValue(0.7);
}

int RootViewController::numberOfRowsInSection(int section) const
{
    Q_UNUSED(section);
    return 1;
}

int RootViewController::heightForHeaderInSection(int section) const
{
    Q_UNUSED(section);
    return 0;
}

// These heights must match the background and gap frames in cellForRowAtIndexPath; change them
// together, along with the tablet list height in layoutForDevice.
int RootViewController::heightForRowAtIndexPath(int section, int row) const
{
    Q_UNUSED(row);
    const bool tablet = DeviceInfo::isTablet();
    switch (section) {
    case CompanionSection:
    case PortalSection:
        return tablet ? 217 : 142;
    default:
        return tablet ? 40 : 13;
    }
}

// Does not return null: a row other than 0 or an unknown section gives an empty cell. Everything
// placed inside is a child of the cell and is deleted with it.
QWidget *RootViewController::cellForRowAtIndexPath(int section, int row) const
{
    auto *cell = new QWidget;
    cell->setObjectName(QStringLiteral("modeCell%1").arg(section));
    const bool tablet = DeviceInfo::isTablet();
    if (row != 0)
        return cell;

    if (section == GapSection) {
        auto *gap = new QWidget(cell);
        gap->setObjectName(QStringLiteral("gap"));
        gap->setGeometry(0, 0, tablet ? 744 : 309, tablet ? 40 : 13);
        gap->setAutoFillBackground(true);
        QPalette palette = gap->palette();
        palette.setColor(QPalette::Window, kScreenGrey);
        gap->setPalette(palette);
        return cell;
    }
    if (section != CompanionSection && section != PortalSection)
        return cell;

    const ModeContent &mode = section == CompanionSection ? kCompanion : kPortal;
    // Created before the icon and labels because Qt stacks later siblings on top; created last, it
    // would cover them.
    auto *background = new ImageView(QString::fromLatin1(tablet ? "cellback_ipad" : "cellback"), cell);
    background->setObjectName(QStringLiteral("background"));
    background->setGeometry(tablet ? QRect(0, 0, 744, 217) : QRect(0, 0, 309, 142));
    auto *icon = new ImageView(QString::fromLatin1(tablet ? mode.tabletIcon : mode.phoneIcon), cell);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setGeometry(tablet ? QRect(36, 14, 86, 86) : QRect(12, 6, 55, 55));
    modeLabel(cell, QStringLiteral("title"), tablet ? QRect(160, 12, 500, 100) : QRect(100, 6, 200, 55),
        tablet ? 36 : 26, QString::fromUtf8(mode.title));
    // This frame reaches below the cell (on phones 32 + 145 = 177 against a height of 142) and is
    // clipped there. QLabel centres text vertically by default, so the text sits around y 104,
    // under the icon that ends at 61. Shortening the frame would therefore move the text up.
    QLabel *usage = modeLabel(cell, QStringLiteral("usage"), tablet ? QRect(36, 68, 600, 180) : QRect(12, 32, 280, 145),
        tablet ? 22 : 13, withoutLoneLastCharacters(QString::fromUtf8(mode.usage)));
    usage->setWordWrap(true);
    return cell;
}

void RootViewController::didSelectRowAtIndexPath(int section, int row)
{
    Q_UNUSED(row);
    switch (section) {
    case CompanionSection:
        // Needed before m_sideMenu is used, as the pointer is null until the first build.
        ensureCompanionScreens();
        m_sideMenu->setModalTransitionStyle(ModalTransitionStyle::FlipHorizontal);
        presentViewController(m_sideMenu, true, [] {});
        break;
    case PortalSection:
        ensurePortalScreen();
        presentViewController(m_dorvikView, true, [] {});
        break;
    default:
        break;
    }
}
