/*
 * voxdlg.cpp: the ZeriduzADE calibration dialog "Set ZeriduzADE Threshold"
 * (dialog resource 3, opened by the menu's "Test &Vox"): live meters of
 * the captured level and sibilance, trackbars that set the thresholds, and
 * OK, which stores the six settings.
 *
 * The dialog makes its own capture (no record buffer, 100 ms polling; no
 * job runs meanwhile), reads it on a 100 ms timer through the voice key's
 * window, and releases both when it closes.
 *
 * Main thread only (the control window routes the dialog's commands,
 * timer and trackbar moves here); no locks.
 */
#include "input/voicekey.h"
#include "input/capture.h"
#include "input/voxwindow.h"
#include "shell/dialogs.h"
#include "shell/job/jobblock.h"
#include "shell/registry.h"
#include "shell/vorn.h"
#include "shell/wndproc.h"
#include "common/errtext.h"
#include "common/msgbox.h"

#include <commctrl.h>
#include <mmsystem.h>
#include <dsound.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

// Control ids, the timer id and the DLG_ codes reach zeriduzadeDlg_Proc through one switch, so a
// new id must not collide with any of them.
enum {
    id_ok = 1,
    id_cancel = 2,
    id_help = 9,
    id_levelbar = 101,
    id_leveltrack = 102,
    id_trigger = 103,
    id_zoom = 104,
    id_nodata = 105,
    id_zoompercent = 106,
    id_sibbar = 107,
    id_sibtrack = 108,
    id_enhanced = 109,
    id_windowms = 110,
    id_filter = 111,
    id_zoomspin = 1001,
    id_timer = 2000,
};

// Full scale of both bars and both trackbars. It is also the largest value a signed 16-bit number
// holds, which trackbarmoved relies on when it takes the thumb position from HIWORD(wparam).
#define METERMAX 32767
#define METERPERIOD 100         /* ms between meter updates */

// The working copy that the controls edit; the registry sees it when OK runs storesettings, so
// closing in another way drops the changes.
static int settings[vk_count];
// Serves as the divisor or factor s in the scaling below, and changes together with
// settings[vk_enhanced] and the window.
static unsigned long long windowsize = 1;       /* samples; 1 without the enhanced detector */
static unsigned zoom = 1;
// Byte offset in the capture ring where the next timer tick starts reading.
static DWORD lastread;
static DWORD rate = CAPTURERATE;
static voxcounts *windowcounts;                 /* the window's, or null */

/* ---- scaling ---- */

static int clampposition(unsigned long long v)
{
    // The comparison is made in 64 bits, before the value is narrowed to int.
    return v > METERMAX ? METERMAX : (int)v;
}

static int clampsetting(unsigned long long v)
{
    return v > INT_MAX ? INT_MAX : (int)v;
}

static unsigned long long atleastone(unsigned long long v)
{
    return v ? v : 1;
}

/* Settings are taken as unsigned 32-bit numbers, as the detector compares
   them: a negative threshold sits at the top, where it never fires. */
int voxlevelposition(int threshold, unsigned z, unsigned long long s)
{
    // Example: threshold 10000 at zoom 2 without a window gives 20000; at zoom 1 with a window of
    // 100 samples it gives 100. A threshold of -1 becomes 4294967295 and lands on 32767.
    return clampposition((unsigned long long)(unsigned)threshold * z / atleastone(s));
}

int voxlevelthreshold(int position, unsigned z, unsigned long long s)
{
    // The inverse of voxlevelposition, less what its division dropped: with z 1 and s 100,
    // threshold 10001 gives position 100, which reads back as 10000.
    return clampsetting((unsigned long long)(unsigned)position * s / atleastone(z));
}

int voxsibposition(int sibthreshold, unsigned z, unsigned long long s)
{
    // Shows the threshold as a share of the window's samples: 50 extrema in 100 samples at zoom 1
    // gives 50 * 32767 / 100 = 16383.
    return clampposition((unsigned long long)(unsigned)sibthreshold * z * METERMAX
                         / atleastone(s));
}

int voxsibthreshold(int position, unsigned z, unsigned long long s)
{
    // Rounds down again: position 16383 with 100 samples at zoom 1 gives 49, although it was made
    // from 50.
    return clampsetting((unsigned long long)(unsigned)position * s
                        / atleastone((unsigned long long)z * METERMAX));
}

int voxlevelbar(unsigned long long peak, unsigned z, unsigned long long s)
{
    // The largest peak whose product with z still fits 64 bits; a larger one shows as full scale
    // instead of wrapping to a small number.
    unsigned long long limit = ULLONG_MAX / atleastone(z);
    return peak > limit ? METERMAX : clampposition(peak * z / atleastone(s));
}

int voxsibbar(unsigned long long peakcount, unsigned z, unsigned long long s)
{
    unsigned long long limit = ULLONG_MAX / atleastone((unsigned long long)z * METERMAX);
    return peakcount > limit ? METERMAX
                             : clampposition(peakcount * z * METERMAX / atleastone(s));
}

/* ---- controls ---- */

static LRESULT send(int id, UINT msg, WPARAM wparam, LPARAM lparam)
{
    HWND control = dlgitem(id);
    // A missing control answers 0, which callers read as unchecked or as position 0.
    return control ? SendMessageW(control, msg, wparam, lparam) : 0;
}

static void settext(int id, const char *text)
{
    HWND control = dlgitem(id);
    if (control)
        SetWindowTextA(control, text);
}

static long textnumber(int id)
{
    // Starts empty so that a missing control gives 0, as text without a leading number does.
    // Callers replace values that are not positive.
    char text[32] = "";
    HWND control = dlgitem(id);
    if (control)
        GetWindowTextA(control, text, sizeof text);
    return strtol(text, NULL, 10);
}

static int checked(int id)
{
    return send(id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

static void enablevoxcontrols(void)
{
    static const int ids[] = {id_sibbar, id_sibtrack, id_windowms, id_filter};
    for (size_t i = 0; i < sizeof ids / sizeof ids[0]; i++) {
        HWND control = dlgitem(ids[i]);
        if (control)
            EnableWindow(control, settings[vk_enhanced] != 0);
    }
    // showmeters leaves this bar alone while the enhanced detector is off, so an old reading would
    // otherwise stay on it.
    send(id_sibbar, PBM_SETPOS, 0, 0);
}

static void setvoxtrackbars(void)
{
    // Settings to trackbars: zoom and windowsize must already be current, since both positions are
    // scaled by them.
    send(id_leveltrack, TBM_SETPOS, TRUE,
         voxlevelposition(settings[vk_threshold], zoom, windowsize));
    send(id_sibtrack, TBM_SETPOS, TRUE,
         settings[vk_enhanced] ? voxsibposition(settings[vk_sibthreshold], zoom, windowsize) : 0);
}

static void readvoxtrackbars(void)
{
    // Trackbars to settings: the knob stays put and the threshold follows the new scale. Position
    // 1000 at zoom 1 means 1000 without a window, but 100000 with one of 100 samples.
    settings[vk_threshold] =
        voxlevelthreshold((int)send(id_leveltrack, TBM_GETPOS, 0, 0), zoom, windowsize);
    if (settings[vk_enhanced])
        settings[vk_sibthreshold] =
            voxsibthreshold((int)send(id_sibtrack, TBM_GETPOS, 0, 0), zoom, windowsize);
}

/* The window for the current duration; without it the enhanced detector
   goes off. */
static void makewindow(void)
{
    unsigned long long n = voxwindowsamples(rate, settings[vk_windowduration]);
    if (n && (windowcounts = allocvoxwindow(boxowner, n, settings[vk_highfreqfilter]))) {
        windowsize = n;
        return;
    }
    windowcounts = NULL;
    // With n of 0 allocvoxwindow was not called, so an earlier window is let go here.
    if (!n)
        freevoxwindow();
    // Setting, window size and check box change together; an OK after this stores the enhanced
    // detector as off. BM_SETCHECK sends no click notification, so enhancedchanged is not entered
    // again.
    settings[vk_enhanced] = 0;
    windowsize = 1;
    send(id_enhanced, BM_SETCHECK, BST_UNCHECKED, 0);
    enablevoxcontrols();
}

/* ---- the callback's events ---- */

static void closevoxdialog(void)
{
    // The order matters: the timer that reads the capture ends first, then the capture stops
    // before it is released.
    KillTimer(controlwnd, id_timer);
    if (capturebuffer)
        capturebuffer->Stop();
    closecapture();
    freevoxwindow();
    windowcounts = NULL;
    killdlg();
}

static void storesettings(void)
{
    // Each entry indexes both settings and voxkeys. A new setting must be added here too, or OK
    // will not store it.
    static const int order[] = {vk_threshold,   vk_enhanced,    vk_windowduration,
                                vk_zoom,        vk_sibthreshold, vk_highfreqfilter};
    for (size_t i = 0; i < sizeof order / sizeof order[0]; i++) {
        char text[16];
        snprintf(text, sizeof text, "%d", settings[order[i]]);
        setregstring(boxowner, voxkeys[order[i]], text);
    }
}

static void zoomchanged(void)
{
    // Unlike a change of window, a change of zoom keeps the thresholds and moves the trackbars:
    // threshold 10000 without a window goes from position 10000 to 20000 at zoom 2.
    long z = textnumber(id_zoom);
    zoom = z > 0 ? (unsigned)z : 1;
    settings[vk_zoom] = (int)zoom;
    setvoxtrackbars();
    char text[16];
    // Whole-number division: zoom 3 shows 33%, and a zoom above 100 shows 0%.
    snprintf(text, sizeof text, "%d%%", (int)(100 / zoom));
    settext(id_zoompercent, text);
}

static void enhancedchanged(void)
{
    settings[vk_enhanced] = checked(id_enhanced);
    enablevoxcontrols();
    if (settings[vk_enhanced]) {
        makewindow();
    } else {
        windowsize = 1;
        windowcounts = NULL;
        freevoxwindow();
    }
    // Comes last because makewindow may have switched the detector off again and set windowsize
    // back to 1; the thresholds must be read on the scale that finally holds.
    readvoxtrackbars();
}

static void windowchanged(void)
{
    long ms = textnumber(id_windowms);
    // Empty, non-numeric, zero or negative text counts as 1 ms.
    settings[vk_windowduration] = ms > 0 && ms <= INT_MAX ? (int)ms : 1;
    if (settings[vk_enhanced]) {
        makewindow();
        readvoxtrackbars();
    }
}

static void filterchanged(void)
{
    settings[vk_highfreqfilter] = checked(id_filter);
    // The filter choice is handed over when the window is allocated, so the window is made again
    // at its present capacity and windowsize stays valid.
    if (settings[vk_enhanced] && windowcounts)
        windowcounts = allocvoxwindow(boxowner, voxwindowcapacity(), settings[vk_highfreqfilter]);
}

static void trackbarmoved(WPARAM wparam, LPARAM lparam)
{
    int code = LOWORD(wparam), position;
    // The page codes carry no position in wparam, so the trackbar is asked; TB_THUMBTRACK brings
    // it in the high word.
    if (code == TB_PAGEUP || code == TB_PAGEDOWN)
        position = (int)SendMessageW((HWND)lparam, TBM_GETPOS, 0, 0);
    else if (code == TB_THUMBTRACK)
        position = (short)HIWORD(wparam);
    else
        return;
    if ((HWND)lparam == dlgitem(id_leveltrack))
        settings[vk_threshold] = voxlevelthreshold(position, zoom, windowsize);
    else if ((HWND)lparam == dlgitem(id_sibtrack))
        settings[vk_sibthreshold] = voxsibthreshold(position, zoom, windowsize);
}

/* A failed step of the meters: the timer stops, the dialog stays. */
static void stopmeters(const char *caption, const char *fmt, HRESULT hr)
{
    // The timer goes first, so that ticks arriving while the box is up cannot report the same
    // failure again.
    KillTimer(controlwnd, id_timer);
    msgbox(boxowner, caption, fmt, dserror(hr));
}

/* The peaks of the samples in the locked pieces. */
static void measure(const void *piece, DWORD bytes, unsigned long long *level,
                    unsigned long long *count)
{
    const short *samples = (const short *)piece;
    // A null piece is skipped: the second one is null when the locked range did not wrap round the
    // ring.
    for (DWORD i = 0; piece && i < bytes / CAPTUREBYTESPERSAMPLE; i++) {
        int x = samples[i];
        if (settings[vk_enhanced] && windowcounts) {
            // Updates the counts windowcounts points to. The window carries over between pieces
            // and ticks, so samples must come in capture order, and the peak is taken after each
            // one.
            voxwindowsample(x);
            if (windowcounts->sum > *level)
                *level = windowcounts->sum;
            if (windowcounts->extrema > *count)
                *count = windowcounts->extrema;
        } else {
            unsigned long long m = x < 0 ? (unsigned)-x : (unsigned)x;
            if (m > *level)
                *level = m;
        }
    }
}

static int isabove(unsigned long long value, int threshold)
{
    // The same test as above() in voicekey.cpp, so the icon follows the detector's rule: at
    // threshold 10000 a value of 10000 does not fire and 10001 does.
    return threshold >= 0 && value > (unsigned long long)threshold;
}

static void showmeters(void)
{
    if (!capturebuffer) {
        KillTimer(controlwnd, id_timer);
        msgbox(boxowner, failurecaption, "buffers not initialized");
        return;
    }
    DWORD status = 0;
    HRESULT hr = capturebuffer->GetStatus(&status);
    if (FAILED(hr)) {
        stopmeters(failurecaption, "GetStatus Failed %s", hr);
        return;
    }
    if (!(status & DSCBSTATUS_LOOPING)) {
        KillTimer(controlwnd, id_timer);
        msgbox(boxowner, failurecaption, "buffers not looping, status 0x%x", (unsigned)status);
        return;
    }
    DWORD capturepos = 0, readpos = 0;
    if (FAILED(hr = capturebuffer->GetCurrentPosition(&capturepos, &readpos))) {
        stopmeters(failurecaption, "GetCurrentPosition Failed %s", hr);
        return;
    }
    settext(id_nodata, readpos == lastread ? "WARNING:\nNo Data Recieved" : "");
    DSCBCAPS caps;
    memset(&caps, 0, sizeof caps);
    caps.dwSize = sizeof caps;
    DWORD size = SUCCEEDED(capturebuffer->GetCaps(&caps)) ? caps.dwBufferBytes : capturebuffersize;
    // Example: size 1000, lastread 900 and readpos 100 give 1000 - 900 + 100 + 2 = 202 bytes. The
    // added 2 keeps the count above 0 when nothing new arrived.
    DWORD bytes = (readpos >= lastread ? readpos - lastread : size - lastread + readpos) + 2;
    if (bytes > size)
        bytes = size;
    void *piece[2] = {NULL, NULL};
    DWORD length[2] = {0, 0};
    if (FAILED(hr = capturebuffer->Lock(lastread, bytes, &piece[0], &length[0], &piece[1],
                                        &length[1], 0))) {
        stopmeters(failurecaption, "Lock Failed %s", hr);
        return;
    }
    unsigned long long level = 0, count = 0;
    measure(piece[0], length[0], &level, &count);
    measure(piece[1], length[1], &level, &count);
    if (FAILED(hr = capturebuffer->Unlock(piece[0], length[0], piece[1], length[1]))) {
        stopmeters(errorcaption, "Capture Buffer Unlock failed %s", hr);
        return;
    }
    send(id_levelbar, PBM_SETPOS, voxlevelbar(level, zoom, windowsize), 0);
    if (settings[vk_enhanced])
        send(id_sibbar, PBM_SETPOS, voxsibbar(count, zoom, windowsize), 0);
    int trigger = isabove(level, settings[vk_threshold])
                  || (settings[vk_enhanced] && isabove(count, settings[vk_sibthreshold]));
    // LoadIconW with a null instance returns a shared system icon, which must not be destroyed; 0
    // clears the image.
    send(id_trigger, STM_SETICON, trigger ? (WPARAM)LoadIconW(NULL, (LPCWSTR)IDI_ERROR) : 0, 0);
    lastread = readpos;
}

static void setranges(void)
{
    // Ranges have to be set before setvoxtrackbars, because a trackbar limits a position to its
    // current range.
    send(id_levelbar, PBM_SETRANGE32, 0, METERMAX);
    send(id_sibbar, PBM_SETRANGE32, 0, METERMAX);
    send(id_leveltrack, TBM_SETRANGEMIN, FALSE, 0);
    send(id_leveltrack, TBM_SETRANGEMAX, TRUE, METERMAX);
    send(id_sibtrack, TBM_SETRANGEMIN, FALSE, 0);
    send(id_sibtrack, TBM_SETRANGEMAX, TRUE, METERMAX);
    send(id_zoomspin, UDM_SETRANGE32, 0, METERMAX);
}

static int initvoxdialog(void)
{
    // setupcapture takes no arguments, so what the dialog wants of the capture is put into the job
    // block first.
    job.timelimit = 0;
    job.recordtime = 0;
    job.capturepoll = METERPERIOD;
    if (!setupcapture()) {
        closecapture();
        killdlg();
        return 0;
    }
    WAVEFORMATEX format;
    // makewindow turns milliseconds into samples with this rate, so it is taken before any window
    // is made; if the query fails, the previous rate stays.
    if (SUCCEEDED(capturebuffer->GetFormat(&format, sizeof format, NULL)) && format.nSamplesPerSec)
        rate = format.nSamplesPerSec;
    // readvoxsetting leaves the value alone when a key is missing, so the defaults must be in
    // place first.
    for (int i = 0; i < vk_count; i++)
        settings[i] = voxdefaults[i];
    readvoxsetting(vk_enhanced, &settings[vk_enhanced]);
    send(id_enhanced, BM_SETCHECK, settings[vk_enhanced] ? BST_CHECKED : BST_UNCHECKED, 0);
    readvoxsetting(vk_highfreqfilter, &settings[vk_highfreqfilter]);
    send(id_filter, BM_SETCHECK, settings[vk_highfreqfilter] ? BST_CHECKED : BST_UNCHECKED, 0);
    enablevoxcontrols();
    send(id_trigger, STM_SETICON, 0, 0);
    readvoxsetting(vk_windowduration, &settings[vk_windowduration]);
    char text[16];
    snprintf(text, sizeof text, "%d", settings[vk_windowduration]);
    settext(id_windowms, text);
    windowsize = 1;
    // Needs the rate, the duration and the filter read above, and may turn the enhanced detector
    // off.
    if (settings[vk_enhanced])
        makewindow();
    readvoxsetting(vk_zoom, &settings[vk_zoom]);
    zoom = settings[vk_zoom] > 0 ? (unsigned)settings[vk_zoom] : 1;
    snprintf(text, sizeof text, "%d", settings[vk_zoom]);
    settext(id_zoom, text);
    setranges();
    readvoxsetting(vk_threshold, &settings[vk_threshold]);
    readvoxsetting(vk_sibthreshold, &settings[vk_sibthreshold]);
    // Waits until ranges, zoom, window size and both thresholds are known, since the positions
    // depend on them all.
    setvoxtrackbars();
    lastread = 0;
    HRESULT hr = capturebuffer->Start(DSCBSTART_LOOPING);
    if (FAILED(hr))
        msgbox(boxowner, failurecaption, "DSCB Start Failed %s", dserror(hr));
    // Started after the capture, because showmeters expects a looping buffer. If Start failed, the
    // first tick finds it not looping, ends the timer and says so.
    if (!SetTimer(controlwnd, id_timer, METERPERIOD, NULL))
        msgbox(boxowner, failurecaption, "SetTimer Failed");
    return 1;
}

int zeriduzadeDlg_Proc(int code, WPARAM wparam, LPARAM lparam)
{
    switch (code) {
    case DLG_INIT:
        // The one case that can return 0: the set-up failed and the dialog has already been
        // removed.
        return initvoxdialog();
    case id_ok:
        storesettings();
        closevoxdialog();
        break;
    case DLG_CLOSE:
        closevoxdialog();
        break;
    case id_help:
        openhelp(L"/html/vornhzeriduzadecalibration.htm", boxowner, 2);
        break;
    case id_zoom:
        zoomchanged();
        break;
    case id_enhanced:
        enhancedchanged();
        break;
    case id_windowms:
        windowchanged();
        break;
    case id_filter:
        filterchanged();
        break;
    case id_timer:
        showmeters();
        break;
    case DLG_HSCROLL:
        trackbarmoved(wparam, lparam);
        break;
    }
    return 1;
}
