#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

// An "xdg-open" first on PATH that fails the way the real one does on a desktop without a
// program for the file: its reason on standard error, exit code 3 (2: the file is missing).
// It notes each argument it was given in Calls(). PATH is restored when it goes.
class FakeOpener {
public:
    explicit FakeOpener(int exitCode = 3) : path_(qgetenv("PATH")) {
        QFile script(dir_.filePath("xdg-open"));
        if (script.open(QIODevice::WriteOnly)) {
            script.write("#!/bin/sh\necho \"$1\" >> '" + dir_.filePath("calls").toUtf8() +
                         "'\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit " +
                         QByteArray::number(exitCode) + "\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", dir_.path().toUtf8() + ":" + path_);
    }
    ~FakeOpener() { qputenv("PATH", path_); }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    QByteArray Calls() const {
        QFile calls(dir_.filePath("calls"));
        return calls.open(QIODevice::ReadOnly) ? calls.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir_;
    QByteArray path_;
};
