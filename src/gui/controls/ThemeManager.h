#pragma once

#include <QColor>

// The program's looks: "Theme" 0 and 3 Fusion light, 1 the platform's own style,
// 2 Fusion dark. Any other value is treated as 3.
//
// Each theme also has its own list colours. A colour setting that still holds its
// built-in value stands for "the theme's own colour", so the light defaults that every
// save writes do not paint light rows into a dark window; any other value is the
// user's choice and wins in every theme.
class ThemeManager {
public:
    enum class ListColor { Row, AlternateRow, NewRow, ClosedRow };

    // The grid colours a list is drawn with.
    struct GridColors {
        bool use = false;
        QColor first;
        QColor second;
    };

    // Remembers the platform's own style; call once after the application exists.
    static void Init();
    static void Apply(int theme);
    // The theme last applied (0 before any).
    static int Current();

    // The theme's own colour for `which`.
    static QColor ThemeColor(int theme, ListColor which);
    // What lists use under the current theme: the user's setting, else the theme's own.
    static QColor Effective(ListColor which);
    static GridColors Grid();
    // The value to store for a colour shown as `shown` under the current theme: the
    // setting's built-in value when it is the theme's own colour, else `shown`.
    static QColor ToStore(ListColor which, const QColor& shown);
};
