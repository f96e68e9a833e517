/*
 * Switches the application's style and palette between the platform's own look, Fusion light and
 * Fusion dark. The platform's style name and palette are kept in function-local statics, captured
 * by Init before any theme is applied, so that the platform look can be brought back later. Apply
 * calls Init first. Only the first capture counts, because Init captures only while the stored
 * name is still empty.
 */
#include "gui/app/CThemeManager.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace {

// A function-local static is built on first use, so it is never read before it has been
// constructed.
QString& PlatformStyleName() {
    static QString name;
    return name;
}

QPalette& PlatformPalette() {
    static QPalette palette;
    return palette;
}

// A fixed dark palette for Fusion. Text in the disabled group turns grey, and an inactive window's
// selection gets a duller highlight, so it looks different from the focused one.
QPalette DarkPalette() {
    QPalette p;
    const QColor window(45, 47, 50);
    const QColor base(32, 34, 37);
    const QColor text(222, 224, 226);
    const QColor disabled(128, 130, 132);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, QColor(60, 62, 66));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(255, 90, 90));
    p.setColor(QPalette::Link, QColor(90, 160, 230));
    p.setColor(QPalette::Highlight, QColor(48, 110, 180));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Mid, QColor(70, 72, 76));
    p.setColor(QPalette::Dark, QColor(25, 26, 28));
    p.setColor(QPalette::Light, QColor(80, 82, 86));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabled);
    }
    p.setColor(QPalette::Inactive, QPalette::Highlight, QColor(70, 80, 95));
    return p;
}

}  // namespace

void CThemeManager::Init() {
    // It needs an existing application style; a later call after a capture keeps the first values
    // even if the style has changed since.
    if (PlatformStyleName().isEmpty() && QApplication::style()) {
        PlatformStyleName() = QApplication::style()->name();
        PlatformPalette() = QApplication::palette();
    }
}

void CThemeManager::Apply(int theme) {
    Init();
    switch (theme) {
        case 1:
            // The platform style is made again from its remembered name, and the palette captured
            // with it is put back.
            QApplication::setStyle(QStyleFactory::create(PlatformStyleName()));
            QApplication::setPalette(PlatformPalette());
            break;
        case 2:
            QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
            QApplication::setPalette(DarkPalette());
            break;
        // Covers 0, 3 and every value not listed above: Fusion together with its own standard
        // light palette.
        default: {
            QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
            QApplication::setStyle(fusion);
            QApplication::setPalette(fusion->standardPalette());
            break;
        }
    }
}
