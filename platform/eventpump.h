#pragma once

// Runs the calling thread's event processing and posted-event delivery count times.
int pumpEvents(int count);
