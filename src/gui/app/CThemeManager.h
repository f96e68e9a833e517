#pragma once

// The program's looks: "Theme" 0 and 3 Fusion light, 1 the platform's own style,
// 2 Fusion dark. Any other value is treated as 3.
class CThemeManager {
public:
    // Remembers the platform's own style; call once after the application exists.
    static void Init();
    static void Apply(int theme);
};
