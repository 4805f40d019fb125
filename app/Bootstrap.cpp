#include "app/Bootstrap.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>

#include "app/CrashHook.h"
#include "platform/ui/UiPromptPresenter.h"

namespace Bootstrap {

void setUpScreens()
{
    // The screens speak Chinese: a face with CJK glyphs (and Latin ones beside them) is asked for
    // by name, which spares the per-script fallback search through every installed font, and its
    // text is drawn unhinted, as the phone draws it (hinting CJK outlines is also slow).
    QFont font = QApplication::font();
    font.setFamilies({ QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("Source Han Sans SC"), QStringLiteral("Droid Sans Fallback"), font.family() });
    font.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(font);

    // Qt's own dialogs and standard buttons (the picture file dialog) speak the screens' language.
    auto *qtTexts = new QTranslator(qApp);
    if (qtTexts->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);
    else
        delete qtTexts;

    // The core's soft tips and HUDs reach the key window through this; with no window there is
    // nothing to show them on, and it shows nothing.
    UiPromptPresenter::install();
}

void setUpApp()
{
    // Installed before the window and the start screen are made, so an exception raised while
    // they are built is logged too. It replaces any earlier handler and never calls it.
    CrashHook::install();
    setUpScreens();
}

} // namespace Bootstrap
