/*
 * mediascan.cpp: the reading of an item's text for the media its frames
 * name, before the item is compiled: the switch characters and keywords
 * that name a medium or set how it is loaded (its kind, name, life, pan,
 * volume, cues, play range, position and multipliers).  present/media.cpp
 * takes each frame's medium (takeframemedium) and loads what is missing;
 * the item compiler reads the same text again for the frames themselves.
 * Also the XY keyword's parser, which the item keywords share.
 *
 * Main thread only, between items; no state beyond one scan's record, no
 * locks.
 */
#include "itemlang/mediascan.h"
#include "itemlang/argtext.h"
#include "itemlang/itemcompile.h"
#include "itemlang/keywords.h"
#include "itemlang/nextitem.h"
#include "itemlang/paramkeyword.h"
#include "present/display.h"
#include "present/media.h"
#include "present/sound.h"
#include "present/textseg.h"
#include "shell/diag.h"
#include "shell/job/jobblock.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define FRAMENAMELEN 515        /* bytes of a quoted file name kept */
#define SEGMENTSHOWN 60         /* characters shown after a second text */

static int stopped(void)
{
    return job.jobstatus == js_finished;
}

/* ---- positions ---- */

/* A position whose whole part is 0 is a fraction of the screen's side. */
static int screenposition(double value, int side)
{
    return (int)value == 0 ? (int)(value * side) : (int)value;
}

int parsexy(const char *text, int *x, int *y)
{
    float fx, fy;
    if (!text || sscanf(text, " %f , %f", &fx, &fy) != 2) {
        joberror("Invalid <XY> contents <%s>", text ? text : "");
        return 0;
    }
    *x = screenposition(fx, modeinuse()->width);
    *y = screenposition(fy, modeinuse()->height);
    return 1;
}

/* ---- one frame ---- */

/* What lasts for the whole scan. */
struct mediascan {
    const char *cursor, *end;
    float defaultmultipliers[2];
    framemedium frame;
};

static void resetframe(mediascan *s)
{
    framemedium *f = &s->frame;
    memset(f, 0, sizeof *f);
    f->extension = ".bmp";
    f->life = 1;
    f->pan = job.defaultpanning;
    f->playfrom = f->playto = -1;
    f->x = f->y = -1;
    f->rect.left = f->rect.top = f->rect.right = f->rect.bottom = -1;
    f->multipliers[0] = s->defaultmultipliers[0];
    f->multipliers[1] = s->defaultmultipliers[1];
}

/* 0 when the frame already has a medium (after the error). */
static int setkind(mediascan *s, int kind)
{
    if (s->frame.kind != mk_free) {
        joberror("Cannot have Multiple media types per frame, possible missing frame "
                 "delimiter");
        return 0;
    }
    s->frame.kind = kind;
    return 1;
}

/* 0 when the sound thread cannot run. */
static int soundframe(mediascan *s, int kind, const char *argument, int number)
{
    if (!setkind(s, kind))
        return 0;
    s->frame.extension = ".wav";
    if (kind == mk_wave)
        panvalue(argument, number, &s->frame.pan);
    return soundthreadhandle || setupsound();
}

static void cuetext(char *dest, char *argument)
{
    char none[1] = "";
    const char *clean = cleanargument(argument ? argument : none);
    size_t n = strlen(clean);
    if (n >= CUENAMELEN)
        n = CUENAMELEN - 1;
    memcpy(dest, clean, n);
    dest[n] = 0;
}

/* XPOSITION, YPOSITION and the X and Y switches: a value of 0 makes the
   text a fraction of the screen's side. */
static int positionvalue(const char *text, int value, int side)
{
    return value != 0 ? value : (int)(atof(text ? text : "") * side);
}

/* One keyword of the scan; 0 ends the scan. */
static int mediakeyword(mediascan *s, int code, char *argument, int number, int valid)
{
    framemedium *f = &s->frame;
    switch (code) {
    case kw_jpeg:
        f->extension = ".jpg";
        return setkind(s, mk_picture);
    case kw_graphic:
        return setkind(s, mk_picture);
    case kw_sound:
        return soundframe(s, mk_wave, argument, number);
    case kw_backgroundsound:
        f->background = f->special = 1;
        return soundframe(s, mk_wave, argument, number);
    case kw_dvoxbeepspec:
        f->special = 1;
        return soundframe(s, mk_wave, argument, number);
    case kw_streamingaudio:
        return soundframe(s, mk_streamingaudio, argument, number);
    case kw_digitalvideo:
        if (!setkind(s, mk_video))
            return 0;
        f->extension = ".avi";
        job.displaydirty |= dd_video;
        parserect(argument ? argument : "", &f->rect);
        return 1;
    case kw_playdvfrom:
        f->playfrom = number;
        return 1;
    case kw_playdvto:
        f->playto = number;
        return 1;
    case kw_medialife:
        if (!valid) {
            joberror("Invalid media life in <%s %s> in item", keywordname(code),
                     argument ? argument : "");
            return 0;
        }
        f->life = number;
        return 1;
    case kw_pan:
        f->pan = number;
        return 1;
    case kw_volume:
        f->volume = number;
        return 1;
    case kw_setstartcue:
        cuetext(f->startcue, argument);
        return 1;
    case kw_setendcue:
        cuetext(f->endcue, argument);
        return 1;
    case kw_setvisualprobe:
        cuetext(f->visualprobe, argument);
        return 1;
    case kw_bmpmultipliers:
        parsefontmultipliers(argument ? argument : "", &f->multipliers[0], &f->multipliers[1]);
        return !stopped();
    case kw_defaultbmpmultipliers:
        parsefontmultipliers(argument ? argument : "", &s->defaultmultipliers[0],
                             &s->defaultmultipliers[1]);
        return !stopped();
    case kw_xposition:
        f->x = positionvalue(argument, number, modeinuse()->width);
        return 1;
    case kw_yposition:
        f->y = positionvalue(argument, number, modeinuse()->height);
        return 1;
    case kw_xy:
        return parsexy(argument, &f->x, &f->y);
    }
    return 1;
}

/* The frame's quoted text, the cursor just past its opening quote; 0 ends
   the scan. */
static int quotedname(mediascan *s)
{
    framemedium *f = &s->frame;
    if (f->named) {
        char shown[SEGMENTSHOWN * 4 + 1];
        size_t n = (size_t)(s->end - s->cursor);
        if (n > sizeof shown - 1)
            n = sizeof shown - 1;
        memcpy(shown, s->cursor, n);
        shown[n] = 0;
        truncateutf8(0, SEGMENTSHOWN, shown);
        joberror("Frame has multiple text segments, possible missing frame delimiter \nat [%s] ",
                 shown);
        return 0;
    }
    f->named = 1;
    size_t n = 0;
    while (s->cursor < s->end && *s->cursor != '"') {
        if (*s->cursor == ';') {
            joberror("Missing \" in item");
            return 0;
        }
        if (n < FRAMENAMELEN)
            f->name[n++] = *s->cursor;
        s->cursor++;
    }
    f->name[n] = 0;
    if (s->cursor < s->end)
        s->cursor++;
    return 1;
}

/* Passes a switch's delimited argument: its first character is the
   delimiter. */
static void skipdelimited(mediascan *s)
{
    if (s->cursor >= s->end)
        return;
    char delimiter = *s->cursor++;
    while (s->cursor < s->end && *s->cursor != delimiter)
        s->cursor++;
    if (s->cursor < s->end)
        s->cursor++;
}

static void skipm(mediascan *s)
{
    if (s->cursor < s->end && *s->cursor == '.') {
        const char *close = (const char *)memchr(s->cursor + 1, '.', (size_t)(s->end - s->cursor - 1));
        if (close)
            s->cursor = close + 1;
    }
    if (s->cursor < s->end)
        s->cursor++;
}

/* 0 ends the scan. */
static int endframe(mediascan *s)
{
    framemedium *f = &s->frame;
    if (f->kind == mk_free) {
        resetframe(s);
        return 1;
    }
    striprtf(f->name);
    if (!narrowname(f->name))
        return 0;
    int ok = takeframemedium(f);
    resetframe(s);
    return ok;
}

/* ---- the scan ---- */

static void scan(mediascan *s)
{
    resetframe(s);
    while (s->cursor < s->end && *s->cursor && !stopped()) {
        char c = *s->cursor++;
        int ok = 1;
        switch (c) {
        case '<': {
            s->cursor--;
            char *argument = NULL;
            int number = 0, valid = 0;
            int code = parsekeyword(1, &s->cursor, s->end, &argument, &number, &valid);
            ok = code >= 0 && mediakeyword(s, code, argument, number, valid);
            break;
        }
        case '"':
            ok = quotedname(s);
            break;
        case 'X':
        case 'x':
            s->frame.x = positionvalue(s->cursor, atoi(s->cursor), modeinuse()->width);
            break;
        case 'Y':
        case 'y':
            s->frame.y = positionvalue(s->cursor, atoi(s->cursor), modeinuse()->height);
            break;
        case 'G':
        case 'g':
            ok = setkind(s, mk_picture);
            break;
        case 'M':
        case 'm':
            skipm(s);
            break;
        case 'F':
        case 'f':
            if (s->cursor < s->end)
                s->cursor++;
            break;
        case 'I':
        case 'i':
            skipdelimited(s);
            break;
        case ',':
        case '/':
        case ':':
        case ';':
            ok = endframe(s);
            break;
        }
        if (!ok)
            return;
    }
}

void loadframemedia(const char *itemtext)
{
    if (!itemtext) {
        freeallmedia();
        return;
    }
    agemedia();
    mediascan s;
    s.cursor = itemtext;
    s.end = itemtext + strlen(itemtext);
    s.defaultmultipliers[0] = job.defaultbmpmultipliers[0];
    s.defaultmultipliers[1] = job.defaultbmpmultipliers[1];
    scan(&s);
    loaditemmedia();
}
