#pragma once

#include <functional>

// Every fixed pause of the link code and the workers goes through sleepMs, so that
// tests can run those pauses faster. Time budgets of I/O never use it: they stay real.
// A pause follows the scale in force while it runs: a change of the scale takes effect
// within a few milliseconds, also on a pause already under way.
void sleepMs(int ms);

// The same pause, ended early once stopped() is true (asked before the pause and every
// few real milliseconds during it). True when the pause ran its full length, false when
// it was cut (or not begun) because stopped() was true.
bool sleepMsUnless(int ms, const std::function<bool()> &stopped);

// Factor applied to every sleepMs pause (1.0 by default; the environment variable
// DL_SLEEP_SCALE sets the starting value). 0 turns pauses into a yield.
void setSleepScale(double scale);
double sleepScale();
