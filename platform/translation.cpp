#include "platform/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace platform {

bool InstallQtTranslation() {
    const QLocale locale = QLocale::system();
    // The C locale means untranslated, as for the system's own programs, even when
    // LANGUAGE names a language.
    if (locale.language() == QLocale::C) return false;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    if (!QCoreApplication::installTranslator(translator.get())) return false;
    // The application owns it from here and removes it when it ends.
    translator.release()->setParent(QCoreApplication::instance());
    return true;
}

}  // namespace platform
