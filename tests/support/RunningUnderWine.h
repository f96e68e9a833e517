#pragma once

// True when the test runs under Wine, whose system libraries answer some questions
// differently from Windows' own; false on Windows itself and on every other system.
bool RunningUnderWine();
