#pragma once

#include <QString>
#include <QUrl>
#include <string>

class QWidget;

// What the property pages ask of the desktop: a folder in the file manager, a web search
// in the browser.

// The search address with every "%s" replaced by the URL-encoded name, so that "&", "#"
// and blanks in a name stay part of the query. An invalid address gives an empty URL.
QUrl WebSearchUrl(const QString& name, const std::string& address);

// The folder of a file, up to and including its last "/"; empty for a path without one.
QString FolderOf(const QString& path);

// Shows the file selected in the desktop's file manager where it offers that over D-Bus,
// else opens its folder; a folder that no program opens is reported over `parent`.
void ShowInFileManager(const QString& filePath, QWidget* parent);

// Opens a folder (or an address) with the desktop's default application; when none opens
// it, a message over `parent` says why.
void OpenWithDesktop(const QUrl& url, QWidget* parent);
