/*
 * pixelprobe.c: watches one pixel of the X screen and stamps every change
 * of its colour on CLOCK_MONOTONIC_RAW, the clock Wine's performance
 * counter reads (in 100 ns units).  A native program, built by
 * bench/frame/displayerrors.sh; it is the independent witness of what the
 * screen showed and when.
 *
 *   pixelprobe X Y SECONDS OUT [PAUSE]
 *
 * Polls the pixel with XGetImage as fast as the X server answers (or
 * PAUSE microseconds apart), for
 * SECONDS or until SIGTERM, then writes one line per change to OUT:
 *   before after colour
 * where before is the counter (100 ns) just before the last request that
 * still read the old colour was sent, and after is the counter just after
 * the reply that first read the new one: the change lies between the two.
 * A last line "# polls N, longest gap G us" tells the probe's resolution.
 * One thread; no locks.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

struct change {
    long long before, after;
    unsigned long colour;
};

static volatile sig_atomic_t stopping;

static void stop(int sig)
{
    (void)sig;
    stopping = 1;
}

static long long counter(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC_RAW, &t);
    return (long long)t.tv_sec * 10000000LL + t.tv_nsec / 100;
}

int main(int argc, char **argv)
{
    if (argc != 5 && argc != 6) {
        fprintf(stderr, "usage: pixelprobe X Y SECONDS OUT [PAUSE]\n");
        return 2;
    }
    int x = atoi(argv[1]), y = atoi(argv[2]);
    long long end = counter() + (long long)(atof(argv[3]) * 1e7);
    struct timespec pause = {0, argc == 6 ? atol(argv[5]) * 1000L : 0};
    Display *dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "pixelprobe: no X display\n");
        return 1;
    }
    Window root = DefaultRootWindow(dpy);
    signal(SIGTERM, stop);
    signal(SIGINT, stop);
    size_t room = 1 << 16, used = 0;
    struct change *changes = malloc(room * sizeof *changes);
    if (!changes)
        return 1;
    unsigned long colour = ~0UL;
    long long lastsent = 0, polls = 0, gap = 0, previous = 0;
    for (;;) {
        long long sent = counter();
        if (sent >= end || stopping)
            break;
        XImage *img = XGetImage(dpy, root, x, y, 1, 1, AllPlanes, ZPixmap);
        long long got = counter();
        if (!img) {
            fprintf(stderr, "pixelprobe: XGetImage failed\n");
            return 1;
        }
        unsigned long c = XGetPixel(img, 0, 0) & 0xFFFFFF;
        XDestroyImage(img);
        polls++;
        if (previous && got - previous > gap)
            gap = got - previous;
        previous = got;
        if (c != colour) {
            if (used == room) {
                room *= 2;
                struct change *grown = realloc(changes, room * sizeof *changes);
                if (!grown)
                    return 1;
                changes = grown;
            }
            changes[used].before = lastsent;
            changes[used].after = got;
            changes[used].colour = c;
            used++;
            colour = c;
        }
        lastsent = sent;
        if (pause.tv_nsec > 0)
            nanosleep(&pause, NULL);
    }
    FILE *out = fopen(argv[4], "w");
    if (!out) {
        perror(argv[4]);
        return 1;
    }
    for (size_t i = 0; i < used; i++)
        fprintf(out, "%lld %lld %06lx\n", changes[i].before, changes[i].after, changes[i].colour);
    fprintf(out, "# polls %lld, longest gap %lld us\n", polls, gap / 10);
    fclose(out);
    XCloseDisplay(dpy);
    return 0;
}
