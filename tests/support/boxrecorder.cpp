/*
 * boxrecorder.cpp: the recorder behind msgboxshow.  One recorder at a
 * time; boxes from other threads are recorded under a lock.
 */
#include "tests/support/boxrecorder.h"
#include "common/msgbox.h"

#include <mutex>

// While a recorder lives, msgboxshow leads to record, which stores each box in that recorder and
// returns its preset answer at once, so no test waits for a click. The destructor puts MessageBoxW
// back. The text helpers turn recorded boxes into UTF-8 for comparison.
static boxrecorder *current;
static std::mutex recordlock;

static int WINAPI record(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style)
{
    std::lock_guard<std::mutex> hold(recordlock);
    current->boxes.push_back({text, caption, style, owner});
    return current->answer;
}

boxrecorder::boxrecorder(int a) : answer(a)
{
    current = this;
    msgboxshow = record;
}

boxrecorder::~boxrecorder()
{
    msgboxshow = MessageBoxW;
    current = nullptr;
}

std::string utf8of(const std::wstring &w)
{
    // The first call only measures. The length is passed explicitly, so n counts no terminator,
    // and empty text gives 0 and "".
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), NULL, 0, NULL, NULL);
    std::string s((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), &s[0], n, NULL, NULL);
    return s;
}

std::string recordedtext(const boxseen &box)
{
    std::string text = utf8of(box.text);
    return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
}

std::string recordedtexts(const boxrecorder &recorder)
{
    std::string seen;
    for (const boxseen &b : recorder.boxes)
        seen += (seen.empty() ? "" : "|") + recordedtext(b);
    return seen;
}
