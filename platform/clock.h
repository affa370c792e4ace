#pragma once

// Every fixed pause of the link code and the workers goes through sleepMs, so that
// tests can run those pauses faster. Time budgets of I/O never use it: they stay real.
void sleepMs(int ms);

// Factor applied to every sleepMs pause (1.0 by default; the environment variable
// DL_SLEEP_SCALE sets the starting value). 0 turns pauses into a yield.
void setSleepScale(double scale);
double sleepScale();
