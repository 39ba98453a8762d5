/*
 * media.cpp: frame media.  Owns medialist: before an item is compiled the
 * item's reader (itemlang/mediascan.cpp) hands over the medium each frame
 * names; media already held for their MEDIALIFE are taken again, the rest
 * are loaded (pictures.cpp, wave.cpp), and media no item used for their
 * life are released.  Also the looping background sound and the ZeriduzADE
 * beep (job.backgroundsound, job.voxbeep): their loading, the beep's play
 * on a voice-key response and their release at the job's end; the
 * compiler's look-up of a frame's medium, and the placing of picture and
 * video rectangles.
 *
 * Invariants: a node stays in medialist until the job ends; a released
 * node is a free slot (kind 0, no handle, no cue copies) and is taken
 * first.  A node with mf_copy holds the node it copies in its handle until
 * the copy is made, later in the same scan.
 *
 * Main thread only, between items, but for playvoxbeep, which the input
 * thread that took a voice-key response calls under responselock (the
 * beep's buffer is set between items and released after the input threads
 * stopped).  The sound thread reads wave nodes' buffers and their duplicate
 * tables (see sound.h), so freeallmedia stops it before it frees them; flag
 * words change by interlocked operations only.  No locks taken here.
 */
#include "present/media.h"
#include "present/display.h"
#include "present/draw.h"
#include "present/render.h"
#include "present/sound.h"
#include "present/textseg.h"
#include "present/video.h"
#include "itemlang/itemcompile.h"
#include "common/errtext.h"
#include "common/tables.h"
#include "common/utf8file.h"
#include "shell/diag.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"

#include <mmsystem.h>
#include <dsound.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>


medianode *medialist;

static void setflags(medianode *node, LONG bits)
{
    InterlockedOr((volatile LONG *)&node->flags, bits);
}

static void clearflags(medianode *node, LONG bits)
{
    InterlockedAnd((volatile LONG *)&node->flags, ~bits);
}

/* ---- places and positions ---- */

const char *mediaplace(int attempt, const char *name)
{
    switch (attempt) {
    case 0:
        return name;
    case 1:
        return mediapath_filepart(job.itemfolder, name);
    case 2:
        return mediapath_name(job.itemfolder, name);
    }
    return NULL;
}

HANDLE openmediafile(const char *name)
{
    const char *place;
    for (int i = 0; (place = mediaplace(i, name)) != NULL; i++) {
        if (!*place)
            continue;
        HANDLE file = createfileutf8(place, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL);
        if (file != INVALID_HANDLE_VALUE)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

/* ---- nodes ---- */

static void freecues(medianode *node)
{
    free(node->visualprobecue);
    free(node->startcue);
    free(node->endcue);
    node->visualprobecue = node->startcue = node->endcue = NULL;
}

void releasemedia(medianode *node)
{
    if (node->kind == mk_picture && node->handle) {
        DeleteObject((HBITMAP)node->handle);
    } else if (node->kind == mk_wave) {
        releaseduplicates(&node->duplicates);
        if (node->handle && !(node->flags & mf_copy))
            ((IDirectSoundBuffer *)node->handle)->Release();
        freecues(node);
    } else if (node->kind == mk_video || node->kind == mk_streamingaudio) {
        releasevideo(node);
    }
    /* A clean free slot: nothing of the old medium may match later. */
    medianode *next = node->next;
    memset(node, 0, sizeof *node);
    node->next = next;
}

void freeallmedia(void)
{
    /* The sound thread starts waves of these nodes: it ends first. */
    stopsoundthread();
    freetbl((tblnode **)&segmentlist);
    while (medialist) {
        medianode *node = medialist;
        medialist = node->next;
        releasemedia(node);
        free(node);
    }
    lastbackground[0] = lastbackground[1] = (COLORREF)-1;
    freedrawtext();
}

/* ---- finding or taking a node ---- */

static int samecue(const char *a, const char *b)
{
    return _stricmp(a ? a : "", b ? b : "") == 0;
}

/* Same kind, play range and cues; the name without case. */
static int samemedium(const medianode *node, const framemedium *f)
{
    if (node->kind != f->kind)
        return 0;
    if (node->kind == mk_video || node->kind == mk_streamingaudio) {
        if ((node->flags & mf_taken) || node->playfrom != f->playfrom
            || node->playto != f->playto)
            return 0;
        if (node->kind == mk_video && !samerect(&f->rect, &node->requestedrect, f->x, f->y))
            return 0;
    } else if (node->kind == mk_wave) {
        if (!samecue(node->visualprobecue, f->visualprobe) || !samecue(node->startcue, f->startcue)
            || !samecue(node->endcue, f->endcue))
            return 0;
    }
    return _stricmp(node->name, f->name) == 0;
}

/* The node to use again for the frame, or null; *source gets the first
   wave that differs only in pan or volume. */
static medianode *reusable(const framemedium *f, medianode **source)
{
    *source = NULL;
    for (medianode *node = medialist; node; node = node->next) {
        if (!samemedium(node, f))
            continue;
        if (node->kind != mk_wave || (node->pan == f->pan && node->volume == f->volume))
            return node;
        if (!*source && !(node->flags & mf_copy)) {
            *source = node;
            clearflags(node, mf_unused);
        }
    }
    return NULL;
}

/* 0 when a kept video cannot be played again (after the error). */
static int reuse(medianode *node, const framemedium *f)
{
    if ((node->kind == mk_video || node->kind == mk_streamingaudio) && !resetdigitalvideo(node))
        return 0;
    if (node->kind == mk_wave && !(node->flags & mf_unused) && !node->duplicates) {
        if (node->handle && !(node->flags & mf_copy))
            duplicatesound(node);
        else
            setflags(node, mf_duplicate);
    }
    clearflags(node, mf_unused);
    if (node->life <= 1)
        node->life = f->life;
    setflags(node, mf_taken);
    return 1;
}

static char *cuecopy(const char *text, const char *what)
{
    if (!*text)
        return NULL;
    char *copy = _strdup(text);
    if (!copy)
        joberror("Error allocating namespace for %s", what);
    return copy;
}

/* A free slot, else a new node at the head; null after the error. */
static medianode *freenode(void)
{
    for (medianode *node = medialist; node; node = node->next)
        if (node->kind == mk_free)
            return node;
    medianode *node = (medianode *)calloc(1, sizeof *node);
    if (!node) {
        joberror("Too Many mmGRAPHIC Files In Item");
        return NULL;
    }
    node->next = medialist;
    medialist = node;
    return node;
}

/* 0 after an error. */
static int takenode(const framemedium *f, medianode *source)
{
    medianode *node = freenode();
    if (!node)
        return 0;
    medianode *next = node->next;
    memset(node, 0, sizeof *node);
    node->next = next;
    node->kind = f->kind;
    strcpy(node->name, f->name);
    node->life = f->life;
    node->flags = mf_taken;
    if (f->kind == mk_video || f->kind == mk_streamingaudio) {
        node->playfrom = f->playfrom;
        node->playto = f->playto;
        node->requestedrect = f->rect;
        node->placedrect = f->rect;
        node->multipliers[0] = f->multipliers[0];
        node->multipliers[1] = f->multipliers[1];
        return 1;
    }
    if (f->kind != mk_wave)
        return 1;
    if (source) {
        node->handle = source;
        node->flags = mf_taken | mf_copy;
    }
    node->pan = f->pan;
    node->volume = f->volume;
    if ((*f->visualprobe && !(node->visualprobecue = cuecopy(f->visualprobe, "visualprobe")))
        || (*f->startcue && !(node->startcue = cuecopy(f->startcue, "startcue")))
        || (*f->endcue && !(node->endcue = cuecopy(f->endcue, "endcue")))) {
        releasemedia(node);
        return 0;
    }
    return 1;
}

/* ---- the end of a frame ---- */

static void stopbackground(void)
{
    if (job.backgroundsound) {
        job.backgroundsound->Stop();
        job.backgroundsound->Release();
        job.backgroundsound = NULL;
    }
}

static int backgroundsound(const framemedium *f)
{
    stopbackground();
    int probe;
    job.backgroundsound = loadwave(f->name, f->pan, f->volume, &probe, f->startcue, f->endcue,
                                   f->visualprobe);
    if (!job.backgroundsound) {
        joberror("Unable to create Background Sound");
        return 0;
    }
    if (FAILED(job.backgroundsound->Play(0, 0, DSBPLAY_LOOPING))) {
        joberror("Unable to play Background Sound");
        return 0;
    }
    return 1;
}

static void releasevoxbeep(void)
{
    if (job.voxbeep) {
        job.voxbeep->Release();
        job.voxbeep = NULL;
    }
}

static int voxbeep(const framemedium *f)
{
    releasevoxbeep();
    int probe;
    job.voxbeep = loadwave(f->name, f->pan, f->volume, &probe, f->startcue, f->endcue,
                           f->visualprobe);
    if (!job.voxbeep) {
        joberror("Unable to create Digital VOX Beep");
        return 0;
    }
    return 1;
}

HRESULT playvoxbeep(void)
{
    IDirectSoundBuffer *beep = job.voxbeep;
    beep->SetCurrentPosition(0);
    return beep->Play(0, 0, 0);
}

void releasejobsounds(void)
{
    releasevoxbeep();
    stopbackground();
}

int takeframemedium(framemedium *f)
{
    if (!*f->name) {
        if (f->background) {
            stopbackground();
            return 1;
        }
        joberror("No media File Name");
        return 0;
    }
    if (!strchr(f->name, '.'))
        strcat(f->name, f->extension);
    if (f->background)
        return backgroundsound(f);
    if (f->special)
        return voxbeep(f);
    if (f->life == 0) {
        f->life = 1;
        return takenode(f, NULL);
    }
    medianode *source;
    medianode *node = reusable(f, &source);
    if (node)
        return reuse(node, f);
    return takenode(f, source);
}

/* ---- an item's media ---- */

void agemedia(void)
{
    for (medianode *node = medialist; node; node = node->next) {
        if (node->kind == mk_wave)
            releaseduplicates(&node->duplicates);
        clearflags(node, mf_taken);
        setflags(node, mf_unused);
        node->life--;
    }
}

static void releaseexpired(void)
{
    for (medianode *node = medialist; node; node = node->next)
        if (node->kind != mk_free && (node->flags & mf_unused) && node->life <= 0)
            releasemedia(node);
}

/* 1 when the node's medium is loaded. */
static int loadnode(medianode *node)
{
    switch (node->kind) {
    case mk_picture:
        node->handle = loadbitmap(node->name);
        break;
    case mk_wave:
        node->handle = loadwave(node->name, node->pan, node->volume, &node->visualprobetime,
                                node->startcue, node->endcue, node->visualprobecue);
        if (node->handle && (node->flags & mf_duplicate))
            duplicatesound(node);
        break;
    case mk_video:
    case mk_streamingaudio:
        return opendigitalvideo(node);
    }
    return node->handle != NULL;
}

static void loadmissing(void)
{
    for (medianode *node = medialist; node; node = node->next) {
        if (node->kind == mk_free || node->handle)
            continue;
        if (!loadnode(node)) {
            releasemedia(node);
            setjobstatus(js_finished);
        }
    }
}

/* The copies with their own pan and volume; 0 after an error. */
static int makecopies(void)
{
    for (medianode *node = medialist; node; node = node->next) {
        if (node->kind != mk_wave || !(node->flags & mf_copy))
            continue;
        clearflags(node, mf_copy);
        medianode *source = (medianode *)node->handle;
        node->handle = NULL;
        if (source->kind != mk_wave || !source->handle || (source->flags & mf_copy)) {
            /* Its source failed to load: the job has stopped already. */
            releasemedia(node);
            continue;
        }
        IDirectSoundBuffer *copy = NULL;
        HRESULT hr = directsound->DuplicateSoundBuffer((IDirectSoundBuffer *)source->handle,
                                                       &copy);
        if (FAILED(hr)) {
            releasemedia(node);
            joberror("DuplicateSoundBuffer for volume/pan difference failed %s", dserror(hr));
            return 0;
        }
        node->handle = copy;
        node->visualprobetime = source->visualprobetime;
        hr = copy->SetPan(node->pan);
        if (FAILED(hr))
            diaglog("Set duplicate pan failed %s", dserror(hr));
        hr = copy->SetVolume(node->volume);
        if (FAILED(hr))
            diaglog("Set duplicate volume failed %s", dserror(hr));
        if (node->volume > 0)
            diaglog("Volume (%d) should be less than 0", node->volume);
        if (node->flags & mf_duplicate)
            duplicatesound(node);
    }
    return 1;
}

void loaditemmedia(void)
{
    releaseexpired();
    loadmissing();
    makecopies();
}

/* ---- the compiler's look-up ---- */

/* The node's file name begins with the frame's name, which either has an
   extension or meets the node's at a '.'. */
static int namesmatch(const char *nodename, const char *name)
{
    size_t n = strlen(name);
    if (_strnicmp(nodename, name, n) != 0)
        return 0;
    return strchr(name, '.') || nodename[n] == '.';
}

static int matches(const medianode *node, const mediarequest *rq)
{
    if (node->kind == mk_free || node->kind != rq->kind || !node->handle
        || (node->flags & mf_copy))
        return 0;
    if (node->kind == mk_wave
        && (node->pan != rq->pan || node->volume != rq->volume
            || !samecue(node->visualprobecue, rq->visualprobe)
            || !samecue(node->startcue, rq->startcue) || !samecue(node->endcue, rq->endcue)))
        return 0;
    if ((node->kind == mk_video || node->kind == mk_streamingaudio)
        && ((node->flags & mf_taken) || node->playfrom != rq->playfrom
            || node->playto != rq->playto))
        return 0;
    if (node->kind == mk_video
        && (!samerect(&rq->rect, &node->requestedrect, rq->x, rq->y)
            || node->multipliers[0] != rq->bmpmultipliers[0]
            || node->multipliers[1] != rq->bmpmultipliers[1]))
        return 0;
    return namesmatch(node->name, rq->name);
}

int findframemedia(const mediarequest *request, mediabinding *found)
{
    if (!request) {
        for (medianode *node = medialist; node; node = node->next)
            clearflags(node, mf_taken);
        return 0;
    }
    for (medianode *node = medialist; node; node = node->next) {
        if (!matches(node, request))
            continue;
        setflags(node, mf_taken);
        found->node = node;
        found->handle = node->handle;
        found->probeoffsetms = node->visualprobetime;
        found->onsetdelayms = onsetdelay;
        if (node->kind == mk_video) {
            found->playtimems = dvplaytime(node, request->dvframeduration);
            found->texturelist = node->framerecord;
        }
        return 1;
    }
    return 0;
}

/* ---- placing pictures and video ---- */

static LONG clampedge(LONG v, LONG limit)
{
    return v < 0 ? 0 : v > limit ? limit : v;
}

/* One axis of a picture placed without its start: the picture is
   centred, and a given end is then its extent. */
static void centreaxis(int startgiven, LONG *start, LONG *end, int extent, int screen)
{
    if (startgiven)
        return;
    if (*end < 0) {
        *start = (screen - extent) / 2;
    } else {
        *start = (screen - *end) / 2;
        *end = *start + *end;
    }
}

void justifyrect(int justification, RECT *rect, int width, int height, float xmultiplier,
                 float ymultiplier)
{
    int w = (int)(width * (xmultiplier != 0 ? xmultiplier : ymultiplier));
    int h = (int)(height * ymultiplier);
    /* Justifying may move a given edge below 0: given-ness is read first. */
    int leftgiven = rect->left >= 0, topgiven = rect->top >= 0;
    int rightgiven = rect->right >= 0, bottomgiven = rect->bottom >= 0;
    if (leftgiven && topgiven && !rightgiven && !bottomgiven) {
        switch (justification) {
        case 1:
            rect->left -= w / 2;
            rect->top -= h / 2;
            break;
        case 2:
            rect->left -= w;
            rect->top -= h;
            break;
        case 3:
            rect->top -= h;
            break;
        case 4:
            rect->left -= w;
            break;
        }
    }
    centreaxis(leftgiven, &rect->left, &rect->right, w, displaymode.width);
    centreaxis(topgiven, &rect->top, &rect->bottom, h, displaymode.height);
    if (!rightgiven)
        rect->right = rect->left + w;
    if (!bottomgiven)
        rect->bottom = rect->top + h;
    rect->left = clampedge(rect->left, displaymode.width);
    rect->right = clampedge(rect->right, displaymode.width);
    rect->top = clampedge(rect->top, displaymode.height);
    rect->bottom = clampedge(rect->bottom, displaymode.height);
}
