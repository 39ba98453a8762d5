/*
 * video.cpp: digital video and streaming audio (see video.h).  Owns the
 * video block of video and streaming-audio medianodes (their DirectShow
 * objects and frame record) and the service's state: videoframe, the
 * display frame being served, and the DVCLOCKON watch.
 *
 * Invariants: a playing video counts 1 in framesoutstanding until it
 * stops; a stopped node is sought again before it plays; the frame record
 * of a node outlives every queued frame that lists it.
 *
 * Threads: the main thread, but startstreamingaudio and
 * stopstreamingaudio (the sound thread).  The renderer's thread sets the
 * published and stopping flags and the frame record's texture
 * (allocator.cpp).  queuelock guards the walk of the queue and each
 * present; it is never held while the service waits on the renderer,
 * which takes it after its own lock.
 */
#include "present/video.h"
#include "present/displayrecords.h"
#include "present/allocator.h"
#include "present/display.h"
#include "present/framequeue.h"
#include "present/media.h"
#include "present/render.h"
#include "present/retrace.h"
#include "present/retraceclock.h"
#include "present/scheduler.h"
#include "present/textures.h"
#include "shell/diag.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/vorn.h"
#include "common/errtext.h"
#include "common/msgbox.h"
#include "common/tables.h"

#include <amstream.h>
#include <control.h>
#include <ddstream.h>
#include <uuids.h>
#include <vmr9.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#define STOPWAIT 10000          /* ms for the presenter to confirm an abort */
#define WIDENAMELEN 520
#define LASTPICTUREWAIT 250.0   /* ms without a picture after the stop time: the end */
#define PICTURESLATE 4          /* or as many pictures' time, when longer */

/* The service's state: main thread only. */
static frameelem *videoframe;
static medianode *clockonvideonode;
static int clockonvideoframe;
static int clockonvideodue;
static double videotimeperframe;
/* A new picture waits until the retrace count reaches its target
   (pendingtarget), so that every picture is presented right after a
   retrace like the frames of retracetick and is shown for whole
   retraces.  The target comes from the picture's sample time
   (picturetarget), so that the renderer's or the stream's lateness does
   not move a picture to another retrace.  Under DirectDraw the waiting
   picture is already whole in the back buffer, and the stream is not
   asked for the next one until it went out.  pendingms is when it was
   taken. */
static int picturepending;
static LONG pendingtarget;
static double pendingms;
#define PENDINGAHEAD 3      /* retraces a picture may wait for its target */

template <class T> static void releasefield(T **field)
{
    if (*field)
        (*field)->Release();
    *field = NULL;
}

static IAMMultiMediaStream *streamof(medianode *node)
{
    return (IAMMultiMediaStream *)node->handle;
}

static void setflags(medianode *node, LONG bits)
{
    InterlockedOr((volatile LONG *)&node->flags, bits);
}

static void clearflags(medianode *node, LONG bits)
{
    InterlockedAnd((volatile LONG *)&node->flags, ~bits);
}

/* Clears bits; whether any of them was set. */
static int takeflags(medianode *node, LONG bits)
{
    return (InterlockedAnd((volatile LONG *)&node->flags, ~bits) & bits) != 0;
}

static int directshowvideo(const medianode *node)
{
    return node->kind == mk_video && used3d;
}

/* ---- arithmetic ---- */

double framepositions(int frame, double timeperframe)
{
    return (frame < 0 ? 0 : frame) * timeperframe / 10000000.0;
}

LONG picturenumberat(double start, double timeperframe)
{
    if (start < 0 || timeperframe <= 0)
        return -1;
    return (LONG)(start / timeperframe + 0.5);
}

double playtimems(int from, int to, int expiration, double timeperframe, double duration,
                  double period, const char *name)
{
    int frames = (int)(duration / timeperframe);
    if (to > frames) {
        diagprintf("\"to\" frame %d beyond end of %s, resetting to %d", to, name, frames);
        to = frames;
    }
    double end;
    if (expiration == -1) {
        end = to == -1 ? duration : to * timeperframe;
    } else if (to != -1 && to < expiration) {
        diagprintf("\"to\" frame %d before expiration %d in %s, resetting to %d", to, expiration,
                   name, to);
        end = to * timeperframe;
    } else {
        end = expiration * timeperframe;
    }
    if (from != -1)
        end -= from * timeperframe;
    return end / 10000.0 + period;
}

bool samerect(const RECT *rect, const RECT *other, int x, int y)
{
    RECT r = *rect;
    if (r.left == -1)
        r.left = x;
    if (r.top == -1)
        r.top = y;
    return EqualRect(&r, other) != 0;
}

/* ---- timing ---- */

/* Under Direct3D the graph tells the renderer's frame time (kept at
   opening); under DirectDraw the video stream does. */
static double timeperframe(medianode *node, int report)
{
    if (node->kind == mk_streamingaudio)
        return AUDIOTIMEPERFRAME;
    if (used3d)
        return node->timeperframe > 0 ? node->timeperframe : DEFAULTTIMEPERFRAME;
    STREAM_TIME t = 0;
    HRESULT hr = node->videostream ? node->videostream->GetTimePerFrame(&t) : E_POINTER;
    if (SUCCEEDED(hr) && t > 0)
        return (double)t;
    if (report)
        diagprintf("Failed to GetTimePerFrame for %s %s", node->name, dshowerror(hr));
    return DEFAULTTIMEPERFRAME;
}

/* The graph's average time per frame, 0 when it cannot tell. */
static double graphtimeperframe(IGraphBuilder *graph)
{
    IBasicVideo *basic = NULL;
    REFTIME seconds = 0;
    if (FAILED(graph->QueryInterface(IID_IBasicVideo, (void **)&basic)))
        return 0;
    if (FAILED(basic->get_AvgTimePerFrame(&seconds)))
        seconds = 0;
    basic->Release();
    return seconds > 0 ? seconds * 10000000.0 : 0;
}

int getvideotiming(double *tpf, double *duration, medianode *node)
{
    *tpf = timeperframe(node, 1);
    STREAM_TIME d = 0;
    HRESULT hr = streamof(node) ? streamof(node)->GetDuration(&d) : E_POINTER;
    if (FAILED(hr)) {
        diagprintf("Failed to GetDuration for %s %s", node->name, dshowerror(hr));
        return 0;
    }
    *duration = (double)d;
    return 1;
}

double dvplaytime(medianode *node, int expiration)
{
    double tpf, duration;
    if (!node || !getvideotiming(&tpf, &duration, node))
        return -1.0;
    return playtimems(node->playfrom, node->playto, expiration, tpf, duration, frameperiodms(),
                      node->name);
}

/* ---- seeking ---- */

static int seekfailed(IMediaPosition *position, const char *fmt, HRESULT hr)
{
    msgbox(boxowner, "Error", fmt, dshowerror(hr));
    if (position)
        position->Release();
    return 0;
}

int seekdigitalvideo(medianode *node)
{
    double tpf = timeperframe(node, 0);
    IMediaPosition *position = NULL;
    HRESULT hr = node->graph->QueryInterface(IID_IMediaPosition, (void **)&position);
    if (FAILED(hr))
        return seekfailed(NULL, "Failed to QueryInterface IID_IMediaPosition %s", hr);
    REFTIME start = framepositions(node->playfrom, tpf);
    hr = position->put_CurrentPosition(start);
    if (FAILED(hr))
        return seekfailed(position, "Failed to put_CurrentPosition start time %s", hr);
    if (node->playto != -1) {
        hr = position->put_StopTime(framepositions(node->playto, tpf));
        if (FAILED(hr))
            return seekfailed(position, "Failed to put_StopTime %s", hr);
    }
    REFTIME stop = 0;
    hr = position->get_StopTime(&stop);
    position->Release();
    if (FAILED(hr)) {
        /* The range cannot be checked: the stop is the file's own end. */
        msgbox(boxowner, "Error", "Failed to get_StopTime %s", dshowerror(hr));
        return 1;
    }
    if (start >= stop) {
        joberror("From time (%fs) must be before To time (%fs)", start, stop);
        return 0;
    }
    if (node->kind == mk_streamingaudio)
        node->lengthms = (int)(stop * 1000 - start * 1000);
    return 1;
}

/* ---- opening ---- */

/* Each place a media file is looked for, as UTF-16; 0 past the last. */
static int widename(int attempt, const char *name, WCHAR *wide)
{
    const char *place = mediaplace(attempt, name);
    if (!place)
        return 0;
    wide[0] = 0;
    if (*place && !MultiByteToWideChar(CP_UTF8, 0, place, -1, wide, WIDENAMELEN))
        wide[0] = 0;
    return 1;
}

enum { of_open, of_render, of_source };

/* OpenFile, RenderFile or AddSourceFilter under each name in turn. */
static HRESULT openfile(medianode *node, int how)
{
    WCHAR wide[WIDENAMELEN];
    HRESULT hr = E_FAIL;
    for (int i = 0; widename(i, node->name, wide); i++) {
        if (!wide[0])
            continue;
        IBaseFilter *source = NULL;
        if (how == of_render)
            hr = node->graph->RenderFile(wide, NULL);
        else if (how == of_source)
            hr = node->graph->AddSourceFilter(wide, L"Source", &source);
        else
            hr = streamof(node)->OpenFile(wide, 0);
        if (source)
            source->Release();
        if (SUCCEEDED(hr))
            return hr;
    }
    return hr;
}

/* The renderer's quality messages end here.  Passed upstream they make
   the decoder drop pictures that it thinks late, while the renderer waits
   for our presents on purpose; every picture is to be shown. */
struct qualitysink : IQualityControl {
    STDMETHODIMP QueryInterface(REFIID riid, void **out)
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IQualityControl)) {
            *out = this;
            return S_OK;
        }
        *out = NULL;
        return E_NOINTERFACE;
    }
    /* One static object: never freed. */
    STDMETHODIMP_(ULONG) AddRef() { return 2; }
    STDMETHODIMP_(ULONG) Release() { return 1; }
    STDMETHODIMP Notify(IBaseFilter *, Quality) { return S_OK; }
    STDMETHODIMP SetSink(IQualityControl *) { return S_OK; }
};
static qualitysink ignorequality;

/* Hands the renderer's quality messages to ignorequality, at the filter
   and at each of its pins (where they come from depends on the
   renderer); where it cannot be done the renderer keeps its own. */
static void keepeverypicture(IBaseFilter *filter)
{
    IQualityControl *quality = NULL;
    if (SUCCEEDED(filter->QueryInterface(IID_IQualityControl, (void **)&quality))) {
        quality->SetSink(&ignorequality);
        quality->Release();
    }
    IEnumPins *pins = NULL;
    if (FAILED(filter->EnumPins(&pins)))
        return;
    IPin *pin = NULL;
    while (pins->Next(1, &pin, NULL) == S_OK) {
        if (SUCCEEDED(pin->QueryInterface(IID_IQualityControl, (void **)&quality))) {
            quality->SetSink(&ignorequality);
            quality->Release();
        }
        pin->Release();
    }
    pins->Release();
}

static int vmr9failed(const char *step, HRESULT hr)
{
    joberror("VMR9 %s setup failed %s", step, dshowerror(hr));
    return 0;
}

/* Under Direct3D: the renderer in renderless mode with our allocator,
   then the file rendered into it. */
static int buildvmr9(medianode *node)
{
    /* A syntax check has no device to render into: the file need only
       open. */
    if (syntaxcheck) {
        HRESULT hr = openfile(node, of_source);
        return SUCCEEDED(hr) || vmr9failed("RenderFile", hr);
    }
    IBaseFilter *filter = NULL;
    IVMRFilterConfig9 *config = NULL;
    const char *step = "";
    HRESULT hr = CoCreateInstance(CLSID_VideoMixingRenderer9, NULL, CLSCTX_INPROC_SERVER,
                                  IID_IBaseFilter, (void **)&filter);
    if (SUCCEEDED(hr)) {
        step = "QueryInterface IID_IVMRFilterConfig9";
        hr = filter->QueryInterface(IID_IVMRFilterConfig9, (void **)&config);
    }
    if (SUCCEEDED(hr)) {
        step = "SetRenderingMode";
        hr = config->SetRenderingMode(VMR9Mode_Renderless);
    }
    if (SUCCEEDED(hr)) {
        /* One video stream is all we mix: a renderer without the mixer
           (which does not implement it) still plays it. */
        step = "SetNumberOfStreams";
        hr = config->SetNumberOfStreams(2);
        if (hr == E_NOTIMPL)
            hr = S_OK;
    }
    if (SUCCEEDED(hr)) {
        step = "SetAllocatorPresenter";
        hr = makeframerecord(node);
        if (SUCCEEDED(hr))
            hr = makeallocator(filter, node);
    }
    if (SUCCEEDED(hr)) {
        step = "AddFilter";
        hr = node->graph->AddFilter(filter, L"Video Mixing Renderer 9");
    }
    if (SUCCEEDED(hr)) {
        step = "QueryInterface IID_IMediaControl";
        hr = node->graph->QueryInterface(IID_IMediaControl, (void **)&node->mediacontrol);
    }
    if (SUCCEEDED(hr)) {
        step = "RenderFile";
        hr = openfile(node, of_render);
    }
    if (SUCCEEDED(hr))
        keepeverypicture(filter);
    releasefield(&config);
    releasefield(&filter);
    if (FAILED(hr))
        return vmr9failed(step, hr);
    hr = node->graph->QueryInterface(IID_IMediaPosition, (void **)&node->position);
    if (FAILED(hr)) {
        joberror("Failed to QueryInterface IID_IMediaPosition %s", dshowerror(hr));
        return 0;
    }
    node->timeperframe = graphtimeperframe(node->graph);
    return 1;
}

static int fail(const char *fmt, HRESULT hr)
{
    joberror(fmt, dshowerror(hr));
    return 0;
}

/* Under DirectDraw the video's sample surface; 0 after the error. */
static int buildsample(medianode *node)
{
    IMediaStream *stream = NULL;
    HRESULT hr = streamof(node)->GetMediaStream(MSPID_PrimaryVideo, &stream);
    if (FAILED(hr))
        return fail("Failed to GetMediaStream %s", hr);
    hr = stream->QueryInterface(IID_IDirectDrawMediaStream, (void **)&node->videostream);
    stream->Release();
    if (FAILED(hr))
        return fail("Failed to QueryInterface IID_IDirectDrawMediaStream %s", hr);
    hr = node->videostream->CreateSample(NULL, NULL, 0, &node->streamsample);
    if (FAILED(hr))
        return fail("Failed to CreateSample %s", hr);
    RECT r;
    hr = node->streamsample->GetSurface(&node->samplesurface, &r);
    if (FAILED(hr))
        return fail("Failed to GetSurface %s", hr);
    node->picturewidth = r.right;
    node->pictureheight = r.bottom;
    node->placedrect = node->requestedrect;
    justifyrect(job.defaultjustification, &node->placedrect, r.right, r.bottom,
                node->multipliers[0], node->multipliers[1]);
    return 1;
}

/* Video under DirectDraw and streaming audio: the streams and the file. */
static int buildstreams(medianode *node)
{
    IAMMultiMediaStream *stream = streamof(node);
    HRESULT hr;
    if (node->kind == mk_video) {
        hr = stream->AddMediaStream((IUnknown *)directdraw, &MSPID_PrimaryVideo, 0, NULL);
        if (FAILED(hr))
            return fail("Failed to AddMediaStream MSPID_PrimaryVideo %s", hr);
    }
    hr = stream->AddMediaStream(NULL, &MSPID_PrimaryAudio, AMMSF_ADDDEFAULTRENDERER, NULL);
    if (FAILED(hr))
        return fail("Failed to AddMediaStream MSPID_PrimaryAudio %s", hr);
    hr = openfile(node, of_open);
    if (FAILED(hr))
        return fail("Failed to OpenFile %s", hr);
    return node->kind != mk_video || buildsample(node);
}

static int buildgraph(medianode *node)
{
    IAMMultiMediaStream *stream = NULL;
    HRESULT hr = CoCreateInstance(CLSID_AMMultiMediaStream, NULL, CLSCTX_INPROC_SERVER,
                                  IID_IAMMultiMediaStream, (void **)&stream);
    if (FAILED(hr))
        return fail("Failed to create IID_IAMMultiMediaStream %s", hr);
    node->handle = stream;
    hr = CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                          (void **)&node->graph);
    if (FAILED(hr))
        return fail("Failed to create IID_IGraphBuilder %s", hr);
    hr = stream->Initialize(STREAMTYPE_READ, AMMSF_NOGRAPHTHREAD, node->graph);
    if (FAILED(hr))
        return fail("Failed to Initialize %s", hr);
    return directshowvideo(node) ? buildvmr9(node) : buildstreams(node);
}

int opendigitalvideo(medianode *node)
{
    node->handle = NULL;
    node->graph = NULL;
    node->samplesurface = NULL;
    node->streamsample = NULL;
    node->videostream = NULL;
    clearflags(node, vf_startrequested | vf_playing | vf_stopped | vf_reported | vf_published
                         | vf_stopping);
    /* A syntax check's Direct3D graph has only the file's source: no
       range to seek. */
    if (buildgraph(node) && ((syntaxcheck && used3d) || seekdigitalvideo(node)))
        return 1;
    releasevideo(node);
    return 0;
}

/* Sought back to its start: the service plays it again when its next
   frame comes due, and reports that play. */
static int rewound(medianode *node)
{
    if (!seekdigitalvideo(node))
        return 0;
    clearflags(node, vf_stopped | vf_stopping | vf_published | vf_reported);
    return 1;
}

int resetdigitalvideo(medianode *node)
{
    if (node->kind == mk_streamingaudio) {
        HRESULT hr = streamof(node)->SetState(STREAMSTATE_STOP);
        if (FAILED(hr))
            return fail("Failed to SetState STREAMSTATE_STOP %s", hr);
        return seekdigitalvideo(node);
    }
    int w = node->picturewidth, h = node->pictureheight;
    if (!used3d) {
        IDirectDrawSurface *surface = NULL;
        RECT r;
        HRESULT hr = node->streamsample->GetSurface(&surface, &r);
        if (FAILED(hr))
            return fail("Failed to GetSurface %s", hr);
        surface->Release();
        w = r.right;
        h = r.bottom;
    }
    /* Under Direct3D the size the renderer reported: its texture may be
       larger (powers of two) and may be gone after a stop. */
    node->placedrect = node->requestedrect;
    justifyrect(job.defaultjustification, &node->placedrect, w, h, node->multipliers[0],
                node->multipliers[1]);
    return rewound(node);
}

/* ---- releasing ---- */

/* The queued frames that still list the node's frame record let go of
   it: the record is freed next. */
static void detachframerecord(medianode *node)
{
    if (!node->framerecord)
        return;
    if (queuelockalive)
        EnterCriticalSection(&queuelock);
    frameelem *lists[] = {displayqueue, itemframes};
    for (int i = 0; i < 2; i++)
        for (frameelem *f = lists[i]; f; f = f->next)
            if (f->textures.texturelist == node->framerecord)
                f->textures.texturelist = NULL;
    if (videoframe && videoframe->variant2.pointer == node) {
        videoframe = NULL;
        picturepending = 0;
    }
    if (clockonvideonode == node)
        clockonvideonode = NULL;
    if (queuelockalive)
        LeaveCriticalSection(&queuelock);
}

void releasevideo(medianode *node)
{
    if (node->mediacontrol && (node->flags & vf_playing)) {
        /* A presenter waiting for a present would hold the stop. */
        stoppresenter(node, 0);
        node->mediacontrol->Stop();
    }
    if (node->allocator)
        node->allocator->Release();
    node->allocator = NULL;
    releasefield(&node->mediacontrol);
    releasefield(&node->position);
    releasefield(&node->samplesurface);
    releasefield(&node->streamsample);
    releasefield(&node->videostream);
    releasefield(&node->graph);
    IAMMultiMediaStream *stream = streamof(node);
    releasefield(&stream);
    node->handle = NULL;
    /* The graph is gone with the renderer: nothing publishes into the
       record any more. */
    detachframerecord(node);
    freetbl(&node->framerecord);
}

/* ---- streaming audio ---- */

int startstreamingaudio(medianode *node)
{
    HRESULT hr = streamof(node)->SetState(STREAMSTATE_RUN);
    if (FAILED(hr)) {
        posterror("Failed to SetState STREAMSTATE_RUN %s", dshowerror(hr));
        return 0;
    }
    return 1;
}

void stopstreamingaudio(medianode *node)
{
    IAMMultiMediaStream *stream = streamof(node);
    STREAM_STATE state;
    if (!stream || FAILED(stream->GetState(&state)) || state != STREAMSTATE_RUN)
        return;
    HRESULT hr = stream->SetState(STREAMSTATE_STOP);
    if (FAILED(hr))
        posterror("Failed to SetState STREAMSTATE_STOP %s", dshowerror(hr));
}

/* ---- reports ---- */

void reportplayedframes(void)
{
    for (medianode *node = medialist; node; node = node->next) {
        if (node->kind != mk_video || (node->flags & (vf_stopped | vf_reported)) != vf_stopped)
            continue;
        double tpf, duration;
        if (!getvideotiming(&tpf, &duration, node))
            continue;
        setflags(node, vf_reported);
        int to = node->playto != -1 ? node->playto : (int)(duration / tpf);
        int from = node->playfrom != -1 ? node->playfrom : 0;
        diagprintf("Played %d frames of %d in %s", (int)node->framesplayed, to - from,
                   node->name);
    }
}

/* ---- the service ---- */

static medianode *nodeof(const frameelem *f)
{
    return (f->flags & ff_digitalvideo) ? (medianode *)f->variant2.pointer : NULL;
}

/* A frame the service may show: not sound, not zero-duration, and not
   yet shown for good. */
static int servable(LONG f)
{
    if (f & (ff_sound | ff_zeroduration))
        return 0;
    if (used3d)
        return (f & (ff_done | ff_presented)) != (ff_done | ff_presented);
    return !(f & (ff_imageready | ff_done));
}

/* Arms the DVCLOCKON watch and picks the frame to serve; 1 when the pass
   works on the previous one (a stale pass). */
static int pickframe(void)
{
    EnterCriticalSection(&queuelock);
    LONG t = retracecount;
    if (job.framesoutstanding <= 0) {
        videoframe = NULL;
        picturepending = 0;
        clockonvideonode = NULL;
        clockonvideodue = 0;
    }
    frameelem *candidate = NULL;
    for (frameelem *e = displayqueue; e; e = e->next) {
        medianode *node = nodeof(e);
        if (node && e->variant3 != -1) {
            clockonvideonode = node;
            clockonvideoframe = e->variant3;
            e->variant3 = -1;
            videotimeperframe = timeperframe(node, 0);
        }
        if (servable(e->flags) && (!candidate || e->duetick < candidate->duetick))
            candidate = e;
    }
    int stale = 1;
    if (candidate && candidate->duetick - 1 <= t) {
        videoframe = candidate;
        stale = 0;
        /* A video that ran to its end stays stopped while its frame is
           still on the screen; only a reset plays it again. */
        medianode *node = nodeof(candidate);
        if (node && !(node->flags & (vf_playing | vf_stopped)))
            setflags(node, vf_startrequested);
    }
    LeaveCriticalSection(&queuelock);
    return stale;
}

static int startnode(medianode *node)
{
    if ((node->flags & vf_stopped) && !seekdigitalvideo(node))
        return 0;
    InterlockedExchange(&node->framesplayed, 0);
    /* The renderer's stop of an earlier play left its stopping mark. */
    clearflags(node, vf_stopped | vf_stopping | vf_published);
    HRESULT hr;
    if (used3d) {
        hr = node->mediacontrol->Run();
        if (FAILED(hr))
            return fail("Failed to mediaControl->Run %s", hr);
    } else {
        hr = streamof(node)->SetState(STREAMSTATE_RUN);
        if (FAILED(hr))
            return fail("Failed to SetState STREAMSTATE_RUN %s", hr);
    }
    node->lastpicturems = mstime();
    node->anchorms = -1;     /* the first picture anchors the play */
    InterlockedExchange(&node->picturenumber, -1);
    InterlockedIncrement(&job.framesoutstanding);
    clearflags(node, vf_startrequested);
    setflags(node, vf_playing);
    return 1;
}

/* What one pass found. */
struct servepass {
    int stale;
    int playing;        /* a video plays */
    int newpicture;     /* Direct3D: a picture was published */
    int updated;        /* DirectDraw: a picture was copied */
    int clockonpicture; /* Direct3D: the clock-on node published a picture */
    medianode *picturenode; /* the node of the new picture */
};

/* Starts the videos whose frames came due; 0 ends the pass. */
static int startdue(servepass *p)
{
    for (medianode *node = medialist; node; node = node->next) {
        if (node->kind != mk_video)
            continue;
        if ((node->flags & vf_startrequested) && !startnode(node))
            return 0;
        if (node->flags & vf_playing) {
            p->playing = 1;
            if (takeflags(node, vf_published)) {
                p->newpicture = 1;
                p->picturenode = node;
                node->lastpicturems = mstime();
                if (node == clockonvideonode)
                    p->clockonpicture = 1;
            }
        }
    }
    return 1;
}

/* The frame's image shows the background where the video was. */
static void blankvideo(medianode *node)
{
    IDirectDrawSurface *image = (IDirectDrawSurface *)videoframe->image;
    HDC dc;
    HRESULT hr = image ? image->GetDC(&dc) : E_POINTER;
    if (FAILED(hr)) {
        joberror("GetDC for frame memory surface failed! %s", dderror(hr));
        return;
    }
    HBRUSH brush = CreateSolidBrush(job.defaultbackgroundcolor);
    FillRect(dc, &node->placedrect, brush);
    DeleteObject(brush);
    image->ReleaseDC(dc);
}

static int stopnode(medianode *node, int aborted, int stale)
{
    HRESULT hr;
    if (used3d) {
        /* An aborted item's graph stops once no presenter is held in
           it any more; a video at its end has nothing pending. */
        if (stoppresenter(node, aborted ? STOPWAIT : 0) == WAIT_FAILED)
            joberror("%s", "Failed to WaitForSingleObject vmr9stopevent");
        hr = node->mediacontrol->Stop();
        if (FAILED(hr))
            return fail("Failed to mediaControl->Stop %s", hr);
    } else {
        hr = streamof(node)->SetState(STREAMSTATE_STOP);
        if (FAILED(hr))
            return fail("Failed to SetState STREAMSTATE_STOP %s", hr);
    }
    clearflags(node, vf_playing);
    setflags(node, vf_stopped);
    InterlockedDecrement(&job.framesoutstanding);
    if (!used3d && stale)
        blankvideo(node);
    return 1;
}

/* The clock-on picture is the first at or after the DVCLOCKON frame.
   Under Direct3D the renderer tells each picture's time, and the present
   of that very picture starts the clock; otherwise the stream's clock
   says when it is due. */
static int clockonreached(medianode *node, int newpicture)
{
    if (used3d && node->picturenumber >= 0) {
        if (newpicture && node->picturenumber >= clockonvideoframe) {
            clockonvideodue = 1;
            clockonvideonode = NULL;
        }
        return 1;
    }
    STREAM_TIME time = 0;
    HRESULT hr = streamof(node)->GetTime(&time);
    if (FAILED(hr))
        return fail("Failed to GetTime for clockon DV %s", hr);
    if (time / videotimeperframe >= clockonvideoframe) {
        clockonvideodue = 1;
        clockonvideonode = NULL;
    }
    return 1;
}

/* DirectDraw: the number of the picture just updated, from its sample
   time; -1 when the stream tells none.  Only differences between the
   pictures of one play count (picturetarget), so where the stream's
   times start does not matter. */
static LONG samplepicture(medianode *node)
{
    STREAM_TIME start = 0, end = 0, current = 0;
    HRESULT hr = node->streamsample->GetSampleTimes(&start, &end, &current);
    return SUCCEEDED(hr) ? picturenumberat((double)start, timeperframe(node, 0)) : -1;
}

/* One playing node: its end, its picture, the clock-on watch; 0 ends
   the pass. */
static int servenode(medianode *node, servepass *p)
{
    HRESULT result;
    if (used3d)
        result = takeflags(node, vf_stopping) ? MS_S_ENDOFSTREAM : S_OK;
    else
        result = node->streamsample->Update(0, NULL, NULL, 0);
    int aborted = job.abortitemfired != 0;
    if (aborted || result == MS_S_ENDOFSTREAM)
        return stopnode(node, aborted, p->stale);
    if (!used3d) {
        if (result != S_OK)
            return fail("Failed to Update DV %s", result);
        InterlockedIncrement(&node->framesplayed);
        IDirectDrawSurface *image = (IDirectDrawSurface *)videoframe->image;
        HRESULT hr = image ? image->Blt(&node->placedrect, node->samplesurface, NULL, DDBLT_WAIT,
                                        NULL)
                           : E_POINTER;
        if (FAILED(hr)) {
            joberror("Failed to Blt DV %s", dderror(hr));
            return 0;
        }
        InterlockedExchange(&node->picturenumber, samplepicture(node));
        p->updated = 1;
        p->picturenode = node;
    }
    if (node == clockonvideonode)
        return clockonreached(node, p->clockonpicture);
    return 1;
}

/* Direct3D: the frames shown with the video are drawn by its present,
   each record right behind the video frame's own. */
static void chainrecords(void)
{
    for (frameelem *e = displayqueue; e; e = e->next) {
        if (e == videoframe)
            continue;
        medianode *node = nodeof(e);
        int beforenoerase = e->next && (e->next->flags & ff_digitalvideo)
                            && (e->next->flags & ff_noerase);
        if (beforenoerase || (node && (node->flags & vf_playing))) {
            e->textures.link = videoframe->textures.link;
            videoframe->textures.link = &e->textures;
        }
    }
}

static void present(int newpicture)
{
    EnterCriticalSection(&queuelock);
    if (used3d) {
        videoframe->textures.link = NULL;
        if (newpicture)
            chainrecords();
    }
    InterlockedOr(&videoframe->flags, ff_imageready);
    videoframe->bandindex = 0;
    presentframenow(videoframe);
    if (clockonvideodue) {
        clockonvideodue = 0;
        job.clockonstamp = lastretracetime() + (freesyncticks() ? 1.0 : retracetiming.period);
        adddispatch(dc_clockon, job.clockonstamp, NULL);
    }
    LeaveCriticalSection(&queuelock);
    /* After this the presenter may deliver the next picture. */
    SetEvent(vmr9event);
}

/* DirectDraw: the next band of the frame's image into the first back
   buffer; 1 once the image is whole there. */
static int copynextband(servepass *p)
{
    if (p->stale && !p->updated && videoframe->bandindex <= 0)
        return 0;
    EnterCriticalSection(&queuelock);
    HRESULT hr = backbuffersurfaces[0] && videoframe->variant1.pointer
                     ? copyband(videoframe, 0)
                     : E_POINTER;
    int rows = retracetiming.bandrows > 0 ? retracetiming.bandrows
                                          : videoframe->bottom - videoframe->y;
    int whole = SUCCEEDED(hr) && videoframe->y + videoframe->bandindex * rows >= videoframe->bottom;
    LeaveCriticalSection(&queuelock);
    return whole;
}

/* Direct3D: a playing video is stopping once its position reached the
   stop time and no picture came for a while (the renderer reports no end
   of stream to the allocator, and the graph does not complete while the
   multimedia stream's own filter waits in it).  The position alone is not
   enough: on a busy machine the pictures lag the clock, and the last ones
   would be cut.  0 ends the pass. */
static int watchstoptimes(void)
{
    for (medianode *node = medialist; node; node = node->next) {
        if (node->kind != mk_video || !(node->flags & vf_playing) || !node->position)
            continue;
        REFTIME stop = 0, now = 0;
        HRESULT hr = node->position->get_StopTime(&stop);
        if (FAILED(hr))
            return fail("Failed to get_StopTime %s", hr);
        hr = node->position->get_CurrentPosition(&now);
        if (FAILED(hr))
            return fail("Failed to get_CurrentPosition %s", hr);
        double quiet = PICTURESLATE * timeperframe(node, 0) / 10000.0;
        if (quiet < LASTPICTUREWAIT)
            quiet = LASTPICTUREWAIT;
        if (now >= stop && mstime() - node->lastpicturems >= quiet)
            setflags(node, vf_stopping);
    }
    return 1;
}

/* The retrace count after which a picture taken at now goes out.  The
   pictures of a play keep the retraces that their sample times give from
   an anchor picture, counted in whole retraces (rounded), so that a
   picture stays 2 retraces at 30 a second and 2 or 3 by turns at 25
   whatever each delivery's lateness.  The anchor picture goes at the
   first retrace half a period after it came, so that the others may come
   up to half a period late.  A picture whose retrace has passed, or lies
   further ahead than PENDINGAHEAD, anchors anew: the first picture comes
   before the graph's clock runs, a stalled renderer does not catch up,
   and the renderer's clock and the display's drift apart.  Without a
   sample time: the next retrace. */
static LONG picturetarget(medianode *node, double now)
{
    LONG count = retracecount;
    LONG n = node ? node->picturenumber : -1;
    double period = retracetiming.period;
    if (n < 0 || period <= 0)
        return count + 1;
    double t = n * timeperframe(node, 0) / 10000.0;
    if (node->anchorms >= 0) {
        LONG target = node->anchortick + (LONG)floor((t - node->anchorms) / period + 0.5);
        if (target >= count && target <= count + PENDINGAHEAD)
            return target;
    }
    double ahead = now + period / 2 - lastretracetime();
    node->anchortick = count + (ahead > 0 ? (LONG)ceil(ahead / period) : 1);
    node->anchorms = t;
    return node->anchortick;
}

/* The pending picture's retrace has come (or it waited too long). */
static int presentdue(void)
{
    return picturepending
           && (retracecount - pendingtarget >= 0
               || mstime() - pendingms >= (PENDINGAHEAD + 1) * retracetiming.period);
}

/* A video has a picture that the service should take or present now. */
static int videowork(void)
{
    if (presentdue())
        return 1;
    for (medianode *node = medialist; node; node = node->next)
        if (node->kind == mk_video && (node->flags & (vf_playing | vf_published))
                                          == (vf_playing | vf_published))
            return 1;
    return 0;
}

void videowait(DWORD ms)
{
    if (!(job.displaydirty & dd_video)) {
        Sleep(ms);
        return;
    }
    double until = mstime() + ms;
    while (!videowork() && mstime() < until)
        Sleep(1);
}

void servicedigitalvideo(void)
{
    servepass p;
    memset(&p, 0, sizeof p);
    p.stale = pickframe();
    if (videoframe && !used3d && picturepending) {
        if (presentdue()) {
            picturepending = 0;
            present(0);
        } else {
            Sleep(1);
        }
        return;
    }
    if (videoframe) {
        if (videoframe->bandindex == 0 && !startdue(&p))
            return;
        for (medianode *node = medialist; node; node = node->next) {
            if (node->kind != mk_video || !(node->flags & vf_playing))
                continue;
            p.playing = 1;
            if (!servenode(node, &p))
                return;
        }
        if (job.jobstatus == js_finished)
            return;
        if (used3d) {
            if (p.newpicture && !picturepending) {
                picturepending = 1;
                pendingms = mstime();
                pendingtarget = picturetarget(p.picturenode, pendingms);
            }
            if (presentdue()) {
                picturepending = 0;
                present(1);
                return;
            }
            if (!picturepending && !(videoframe->flags & ff_presented) && !p.playing) {
                present(0);
                return;
            }
        } else if (copynextband(&p)) {
            picturepending = 1;
            pendingms = mstime();
            pendingtarget = picturetarget(p.updated ? p.picturenode : NULL, pendingms);
            return;
        } else if (videoframe->bandindex > 0) {
            return;
        }
    }
    if (used3d && p.playing && !watchstoptimes())
        return;
    if (!p.playing)
        idlesleep();
    else if (used3d)
        Sleep(1);   /* the next picture comes from the renderer's thread */
}
