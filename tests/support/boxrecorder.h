/*
 * boxrecorder.h: stands in for the call that shows a message box, so a test
 * sees every box's text, caption and style and chooses the answer.
 */
#ifndef TESTS_SUPPORT_BOXRECORDER_H
#define TESTS_SUPPORT_BOXRECORDER_H

#include <windows.h>
#include <string>
#include <vector>

struct boxseen {
    std::wstring text, caption;
    UINT style;
    HWND owner;
};

/* Installs the recorder for its lifetime; `answer` is returned by each box. */
struct boxrecorder {
    explicit boxrecorder(int answer = IDOK);
    ~boxrecorder();
    std::vector<boxseen> boxes;
    int answer;
};

std::string utf8of(const std::wstring &w);

#endif
