#pragma once

// The numbers of the window's commands: menu entries, toolbar buttons and context-menu
// entries. Actions are found by these numbers (CommandAction, the toolbar's Action), and
// a setting or a test may name one, so a number never changes once given out. Several
// menus share one command where they do the same thing (Refresh in the main menu and on
// the connections page).

// Main menu and tray menu.
inline constexpr int ID_OPTIONS = 32791;
inline constexpr int ID_REFRESH = 32797;
inline constexpr int ID_SAVE_REPORT = 32831;
inline constexpr int ID_SUPPORT = 32836;
inline constexpr int ID_TRAY_RESTORE = 32915;
inline constexpr int ID_TOPMOST = 32928;
inline constexpr int ID_CHECK_UPDATES = 33011;
inline constexpr int ID_TOOLS_SETTINGS_FILE = 33027;
inline constexpr int ID_TOOLS_TERMINAL = 33028;
inline constexpr int ID_TOOLS_SYSTEM_MONITOR = 33029;
inline constexpr int ID_LANGUAGE = 33031;
inline constexpr int ID_VIEW_SHOW_CONTAINERS = 33040;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_TRAY_HELP = 57669;
inline constexpr int ID_HELP_CONTENTS = 57670;

// Connections page.
inline constexpr int ID_CONN_CLOSE = 32793;
inline constexpr int ID_CONN_HIDE = 32817;
inline constexpr int ID_CONN_ADD_TO_RULES = 32851;
inline constexpr int ID_CONN_TERMINATE = 32852;
inline constexpr int ID_CONN_PROPERTIES = 32853;
inline constexpr int ID_CONN_AUTO_REFRESH = 32854;
inline constexpr int ID_CONN_ENABLE_LOGGING = 32926;
inline constexpr int ID_CONN_COPY_PROTOCOL = 32930;
inline constexpr int ID_CONN_COPY_STATUS = 32935;
inline constexpr int ID_CONN_COPY_PROCESS_NAME = 32936;
inline constexpr int ID_CONN_COPY_COUNTRY = 32937;
inline constexpr int ID_CONN_COPY_LOCAL_ADDRESS = 32939;
inline constexpr int ID_CONN_COPY_LOCAL_PORT = 32940;
inline constexpr int ID_CONN_COPY_REMOTE_ADDRESS = 32941;
inline constexpr int ID_CONN_COPY_REMOTE_PORT = 32942;
// Copy all rows (connections page) or the shown counters (statistics page).
inline constexpr int ID_COPY_ALL = 32943;

// Process and module property pages.
inline constexpr int ID_PROC_TERMINATE = 32818;
inline constexpr int ID_PROC_FILE_PROPERTIES = 32819;
inline constexpr int ID_PROC_OPEN_FOLDER = 32820;
inline constexpr int ID_PROC_WEB_SEARCH = 32821;

// Logging page.
inline constexpr int ID_LOG_ENABLE = 32822;
inline constexpr int ID_LOG_CLEAR_SCREEN = 32823;
inline constexpr int ID_LOG_DELETE = 32824;
inline constexpr int ID_LOG_OPEN = 32825;
inline constexpr int ID_LOG_SHOW_NAVIGATION = 32826;
inline constexpr int ID_LOG_OPEN_FOLDER = 32891;

// Rules page.
inline constexpr int ID_RULES_DELETE_ALL = 32888;
inline constexpr int ID_RULES_CLEAR = 32889;
inline constexpr int ID_RULES_ENABLE_MONITOR = 32890;

// Statistics page.
inline constexpr int ID_STATS_AUTO_REFRESH = 32861;
inline constexpr int ID_STATS_TCP = 32863;
inline constexpr int ID_STATS_UDP = 32864;
inline constexpr int ID_STATS_IP = 32865;
inline constexpr int ID_STATS_ICMP = 32866;

// Toolbar buttons of their own (the others share the menus' commands above).
inline constexpr int ID_TOOLBAR_HELP = 32919;
inline constexpr int ID_TOOLBAR_SAVE_REPORT = 32920;
inline constexpr int ID_TOOLBAR_REFRESH = 32921;
inline constexpr int ID_TOOLBAR_OPTIONS = 32922;
inline constexpr int ID_TOOLBAR_MONITOR = 32838;
