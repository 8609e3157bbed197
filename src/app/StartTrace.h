#pragma once

// Marks of the start-up, printed to standard error with the milliseconds since
// the process was executed when VELMORA_TRACE_START is set; nothing otherwise.
// Used to see where the time before the first window goes.
void startTrace(const char *what);
