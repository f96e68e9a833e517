/*
 * Spins the event loop in 20 ms slices, with user input held back, until the effect leaves Loading
 * or three seconds pass.
 */
#include "gui/controls/SoundLoad.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSoundEffect>

void FinishSoundLoad(QSoundEffect* effect) {
    if (effect == nullptr) {
        return;
    }
    const QDeadlineTimer deadline(3000);
    while (effect->status() == QSoundEffect::Loading && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    }
}
