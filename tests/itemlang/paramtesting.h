/*
 * paramtesting.h: what the parameter-line and keyword tests share: a job
 * opened from a given item text in a fresh folder, with its diagnostics
 * lines and message boxes recorded.
 */
#ifndef TESTS_ITEMLANG_PARAMTESTING_H
#define TESTS_ITEMLANG_PARAMTESTING_H

#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"

#include <string>
#include <vector>

/* Sets the renderer for one test and puts the program's choice back. */
struct renderer {
    explicit renderer(int direct3d);
    ~renderer();
    int saved;
};

/* One job at a time: open() writes the item text and opens the job; the
   job, its devices and the run globals it set are released at the end.
   Automatic mode is off meanwhile: its desktop mode is a test of its own. */
struct paramjob {
    explicit paramjob(int boxanswer = IDOK);
    ~paramjob();
    int open(const std::string &itemtext, int syntax = 0);
    bool said(const std::string &line) { return diag.has(line); }
    std::vector<std::string> boxtexts();
    jobfolder folder;
    diaglines diag;
    boxrecorder boxes;
    int savedautomode;
};

#endif
