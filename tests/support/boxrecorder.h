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

/* A box's text in UTF-8 without the leading U+FEFF that texts below 128
   get. */
std::string recordedtext(const boxseen &box);

/* Every box's text, in order, joined by '|'; "" when none was shown. */
std::string recordedtexts(const boxrecorder &recorder);

#endif
