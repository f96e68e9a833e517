#pragma once

// Registers the images compiled into the GUI library (it is a static library, so they
// are not registered by themselves). Safe to call more than once.
void InitGuiResources();
