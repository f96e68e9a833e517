#pragma once

class QSoundEffect;

// Waits, a bounded time and with events running, until `effect` has finished loading its
// file. Qt's shared sample cache deadlocks at program exit when a load is still running
// then (its destructor holds the lock the loading thread needs), so every owner of an
// effect calls this before letting it go.
void FinishSoundLoad(QSoundEffect* effect);
