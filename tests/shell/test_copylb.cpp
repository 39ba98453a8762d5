/*
 * Copy of the diagnostics list to the clipboard: an empty list gives an
 * empty text and success; lines lose their U+FEFF and end in CR LF.
 */
#include "shell/copylb.h"
#include "shell/diag.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

static std::wstring clipboardtext(void)
{
    std::wstring text = L"<none>";
    if (!OpenClipboard(NULL))
        return L"<no clipboard>";
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    const WCHAR *p = data ? (const WCHAR *)GlobalLock(data) : NULL;
    if (p) {
        text = p;
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

TEST(copylb, lists)
{
    struct {
        std::vector<std::wstring> lines;
        std::wstring want;
    } cases[] = {
        {{}, L""},
        {{L"\xFEFFone", L"two", L""}, L"one\r\ntwo\r\n\r\n"},
    };
    HWND saved = diaglistbox;
    for (auto &c : cases) {
        HWND list = CreateWindowExW(0, L"LISTBOX", L"", LBS_HASSTRINGS, 0, 0, 100, 100, NULL, NULL,
                                    GetModuleHandleW(NULL), NULL);
        ASSERT_NE(nullptr, list);
        for (auto &l : c.lines)
            SendMessageW(list, LB_ADDSTRING, 0, (LPARAM)l.c_str());
        diaglistbox = list;
        EXPECT_EQ(1, copylb());
        EXPECT_TRUE(c.want == clipboardtext()) << c.lines.size();
        DestroyWindow(list);
    }
    diaglistbox = saved;
}
