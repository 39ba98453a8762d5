/*
 * monitor.h: the link to a remote monitor and the start-up network work.
 */
#ifndef SHELL_MONITOR_H
#define SHELL_MONITOR_H

void startmonitor(void);
void closemonitor(void);
void sendmonitor(const char *text);

#endif
