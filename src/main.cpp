/*
 * Creates the Qt application first, then returns CCorvantApp's Run result as the exit code.
 */
#include <QApplication>

#include "gui/app/CCorvantApp.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CCorvantApp corvant;
    return corvant.Run();
}
