/*
 * sysinfo.h: the machine texts written into diagnostics and result headers.
 */
#ifndef SHELL_JOB_SYSINFO_H
#define SHELL_JOB_SYSINFO_H

#define COMPUTERNAMELEN 520

/* "%d.%d.%d" of kernel32.dll's file version (or of GetVersionExA);
   buf holds at least 64 bytes.  Returns buf. */
char *windowsversion(char *buf);

/* The computer name, ANSI or (unicode set) UTF-8; with marker set too and a
   UTF-8 form unlike the ANSI one, behind EF BB BF.  "<unidentified>" when it
   cannot be read.  buf holds COMPUTERNAMELEN bytes.  Returns buf. */
char *readcomputername(char *buf, int unicode, int marker);

#endif
