/*
 * paramtesting.cpp: the opened job of the parameter-line tests.
 */
#include "tests/itemlang/paramtesting.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"
#include "input/devsetup.h"

#include <stdio.h>
#include <stdlib.h>

// Two scope guards let a test change the program's globals and get them back at the end. Each
// constructor keeps the old value before setting its own, and each destructor restores it. In
// between, open() writes the item text, sets syntaxcheck and then runs openjob(), in that order.
renderer::renderer(int direct3d) : saved(used3d)
{
    used3d = direct3d;
}

renderer::~renderer()
{
    used3d = saved;
}

paramjob::paramjob(int boxanswer) : folder("params"), boxes(boxanswer), savedautomode(automode)
{
    automode = 0;
}

paramjob::~paramjob()
{
    releasejob();
    closeinputdevices();
    automode = savedautomode;
    syntaxcheck = 0;
    preservevm = 0;
    ClipCursor(NULL);
    chainedfile[0] = 0;
    // Windows keeps a display counter of its own, so each step back to zero makes one opposite
    // ShowCursor call.
    while (cursorcount > 0) {
        cursorcount--;
        ShowCursor(FALSE);
    }
    while (cursorcount < 0) {
        cursorcount++;
        ShowCursor(TRUE);
    }
}

int paramjob::open(const std::string &itemtext, int syntax)
{
    writefile(folder.path("items.itm"), itemtext);
    syntaxcheck = syntax;
    int opened = openjob("items.itm", 0, "", folder.path("items.itm").c_str());
    if (getenv("PARAMTESTDEBUG"))
        for (const std::string &l : diag.lines())
            printf("    diag: %s\n", l.c_str());
    return opened;
}

std::vector<std::string> paramjob::boxtexts()
{
    std::vector<std::string> texts;
    for (const boxseen &b : boxes.boxes) {
        std::wstring text = b.text;
        // A leading byte order mark is dropped so that tests compare the bare text.
        if (!text.empty() && text[0] == 0xFEFF)
            text.erase(0, 1);
        texts.push_back(utf8of(text));
    }
    return texts;
}
