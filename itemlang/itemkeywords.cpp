/*
 * itemkeywords.cpp: the keywords of an item, MINIMAL for now.  Only the
 * keywords that are the long form of a switch character act, through the
 * switch's keyword form in the item compiler; every other keyword is
 * accepted and does nothing, and none is reported as misplaced.  The
 * keywords' own effects (branches, counters, media, feedback texts, the
 * shared keyword handler ...) come with the item-keywords issue.
 *
 * Sound and picture frames are marked too (SOUND, STREAMINGAUDIO,
 * GRAPHIC, JPEG with its rectangle), so that media frames reach their
 * binding; pan and the other media keywords wait for that issue.
 *
 * Main thread only; no state of its own, no locks.
 */
#include "itemlang/itemkeywords.h"
#include "itemlang/itemcompile.h"
#include "itemlang/keywords.h"
#include "itemlang/paramdeps.h"
#include "itemlang/paramkeyword.h"
#include "present/framequeue.h"
#include "shell/diag.h"
#include "shell/job/jobblock.h"

/* Keyword codes and the switch characters they stand for. */
struct longform {
    int code;
    char switchchar;
};

static const longform longforms[] = {
    {kw_writingcolor, 'W'},    {kw_methodofdisplay, '&'}, {kw_delay, 'D'},
    {kw_frameduration, '%'},   {kw_xposition, 'X'},       {kw_yposition, 'Y'},
    {kw_rtcorrection, 'R'},    {kw_noerase, '!'},         {kw_textrow, '@'},
    {kw_progressivex, 'P'},    {kw_againwhen, 'A'},       {kw_crpositive, '+'},
    {kw_crnegative, '-'},      {kw_crnoresponse, '^'},    {kw_cranyresponse, '='},
    {kw_bell, 'B'},            {kw_continue, 'C'},        {kw_eraseall, 'E'},
    {kw_clockon, '*'},         {kw_lastframe, 'L'},       {kw_feedback, 'F'},
    {kw_timecriticalframe, '#'}, {kw_output, 'O'},
};

/* A sound frame cannot follow a comma, whose no erase every frame after
   it carries. */
static int soundframe(itemstate *state, LONG flags)
{
    if (state->frame->flags & ff_noerase) {
        joberror("%s", "Comma Frame Separator cannot be used with Sound Frames");
        return job.jobstatus != js_finished;
    }
    state->frame->flags |= flags;
    return 1;
}

int itemkeyword(itemstate *state, int code, char *argument, int number, int numbervalid)
{
    switch (code) {
    case kw_sound:
        return soundframe(state, ff_sound);
    case kw_streamingaudio:
        return soundframe(state, ff_sound | ff_streamingaudio);
    case kw_graphic:
    case kw_jpeg: {
        parserect(argument ? argument : "", &state->values.rect);
        switchkeyword kw = {code, argument, number, numbervalid};
        return switchcharacter(state, 'G', &kw);
    }
    }
    for (const longform &f : longforms) {
        if (f.code != code)
            continue;
        switchkeyword kw = {code, argument, number, numbervalid};
        return switchcharacter(state, f.switchchar, &kw);
    }
    return paramkeyword(code, argument, number, numbervalid, state->frame);
}
