/*
 * voicekey.h: the ZeriduzADE voice key: its settings, its thread (which
 * also takes the recording of a recordvocal device) and the calibration
 * dialog's callback.
 *
 * The thread watches the captured signal after each item's start mark and,
 * once per item, signals "+ZeriduzADE" stamped at the first sample that
 * crossed the threshold: the plain detector on a sample's magnitude, the
 * enhanced one on the sum of magnitudes or the count of local extrema in
 * a sliding window (input/voxwindow.h).
 */
#ifndef INPUT_VOICEKEY_H
#define INPUT_VOICEKEY_H

#include <windows.h>

struct inputdevice;
struct voxcounts;

/* The six settings, each the "%d" default value of a key under HKCU, in
   this order (the order the dialog writes them in is its own). */
enum {
    vk_threshold,
    vk_enhanced,
    vk_windowduration,
    vk_sibthreshold,
    vk_highfreqfilter,
    vk_zoom,
    vk_count
};
extern const char *const voxkeys[vk_count];
extern const int voxdefaults[vk_count];

/* Reads one setting: a key that parses with "%d" sets it, one that exists
   but does not parse (or a negative WindowDuration) resets it to its
   default, a missing one leaves it. */
void readvoxsetting(int index, int *value);

/* Window samples for ms at rate, 64-bit; 0 for ms of 0 or less. */
unsigned long long voxwindowsamples(DWORD rate, int ms);

/* The voice-key thread's own state. */
struct voxthread {
    int settings[vk_count];
    voxcounts *window;          /* the enhanced window's counts, or null */
    DWORD rate;                 /* samples per second of the capture */
    const char *pressname;      /* "+ZeriduzADE" of the device */
    unsigned long long itemsamples;  /* samples taken since the item's mark */
    LONG itemmark;              /* the mark of the item being taken */
    LONG donemark;              /* the mark of the last item finished */
    int flush;                  /* the item is over: record, do not analyse */
    double lasttake;            /* mstime of the item's last take (or clock on) */
};

/* Ready for the first wake, with the marks of the capture as it is. */
void initvoxthread(voxthread *s, const char *pressname);

/* One wake of the thread at time now; 0 when the thread must end (after
   its posterror or box). */
int voxstep(voxthread *s, double now);

/* The thread procedure; its argument is its inputdevice. */
unsigned __stdcall zeriduzade(void *device);

/* The voice-key part of a recordvocal or zeriduzade device's set-up: the
   times, the capture (made again for them) and, when the thread already
   runs, its new poll interval.  *running says the thread runs already (no
   second one is started).  1, or 0 after a box. */
int setupvoicekeycapture(const char *name, const int numbers[3], int given, int *running);

/* The device whose thread is the voice key's (set once it started). */
void setvoicekeydevice(inputdevice *device);

/* Stops the voice-key thread (at most 1000 ms, then it is terminated),
   leaving its device record for closeinputdevices.  Main thread. */
void stopvoicekey(void);

/* The calibration dialog (resource 3)'s callback. */
int zeriduzadeDlg_Proc(int code, WPARAM wparam, LPARAM lparam);

/* The dialog's scaling between settings and controls, 64-bit and clamped
   to 0-32767 (positions) or 0-INT_MAX (settings); s the window's samples
   (1 without the enhanced detector), z the zoom. */
int voxlevelposition(int threshold, unsigned z, unsigned long long s);
int voxlevelthreshold(int position, unsigned z, unsigned long long s);
int voxsibposition(int sibthreshold, unsigned z, unsigned long long s);
int voxsibthreshold(int position, unsigned z, unsigned long long s);
int voxlevelbar(unsigned long long peak, unsigned z, unsigned long long s);
int voxsibbar(unsigned long long peakcount, unsigned z, unsigned long long s);

#endif
