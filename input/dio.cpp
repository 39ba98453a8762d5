/*
 * dio.cpp: the digital I/O card libraries, loaded by name when present.
 *
 * Main thread, at start-up.  A missing library leaves its cards
 * unavailable; the cards themselves are driven by the input devices.
 */
#include "input/dio.h"

#include <windows.h>

void declaredio(void)
{
}

void binddriverlinx(void)
{
}
