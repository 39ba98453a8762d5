/*
 * pixelprobe.cpp: reads the picture number that a test video shows (the
 * row of black and white blocks of tests/e2e/makevideo.py) off the
 * screen in a loop, with performance-counter stamps, for the end-to-end
 * tests and the benchmark of digital video.
 *
 *   pixelprobe LEFT TOP WIDTH HEIGHT MS
 *
 * LEFT TOP WIDTH HEIGHT is the video's rectangle on the screen; the probe
 * reads for MS milliseconds and prints "freq F", then "pic Q N" each time
 * the number read changes (Q the counter, N the number, -1 when no coded
 * row is there), and "end Q R" (R the screen reads made: their rate is
 * the probe's resolution).  Exit code 0, or 1 when the screen cannot be
 * read.  Single-threaded; no locks.
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#define BITS 8

/* The brightness of the pixel at x, y of a 32-bit top-down DIB. */
static int level(const BYTE *bits, int width, int x, int y)
{
    const BYTE *p = bits + ((size_t)y * (size_t)width + (size_t)x) * 4;
    return (p[0] + p[1] + p[2]) / 3;
}

/* The number the blocks code, or -1 when the marks row is not there. */
static int decode(const BYTE *bits, int width, int height)
{
    double block = (double)width / BITS;
    double rowh = height / 6.0;     /* a block is a sixth of the picture's height */
    int codey = (int)(rowh / 2), marky = (int)(rowh * 1.25);
    int number = 0;
    for (int b = 0; b < BITS; b++) {
        int x = (int)(block * b + block / 2);
        int mark = level(bits, width, x, marky);
        if ((b % 2 == 0) != (mark > 160) || (mark > 64 && mark < 160))
            return -1;
        int code = level(bits, width, x, codey);
        if (code > 64 && code < 160)
            return -1;
        number = number * 2 + (code >= 160);
    }
    return number;
}

int main(int argc, char **argv)
{
    if (argc < 6) {
        fprintf(stderr, "usage: pixelprobe LEFT TOP WIDTH HEIGHT MS\n");
        return 1;
    }
    int left = atoi(argv[1]), top = atoi(argv[2]), width = atoi(argv[3]),
        height = atoi(argv[4]), ms = atoi(argv[5]);
    if (width < BITS || height < 6) {
        fprintf(stderr, "pixelprobe: rectangle too small\n");
        return 1;
    }
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info;
    ZeroMemory(&info, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits = NULL;
    HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (!screen || !memory || !dib) {
        fprintf(stderr, "pixelprobe: cannot read the screen\n");
        return 1;
    }
    SelectObject(memory, dib);
    LARGE_INTEGER freq, now, end;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&now);
    end.QuadPart = now.QuadPart + freq.QuadPart * ms / 1000;
    printf("freq %lld\n", (long long)freq.QuadPart);
    int last = -2;
    long long reads = 0;
    /* Only the rows the code takes are read: a third of the picture. */
    int rows = height / 3 < height ? height / 3 + 1 : height;
    while (now.QuadPart < end.QuadPart) {
        if (!BitBlt(memory, 0, 0, width, rows, screen, left, top, SRCCOPY)) {
            fprintf(stderr, "pixelprobe: BitBlt failed\n");
            return 1;
        }
        GdiFlush();
        QueryPerformanceCounter(&now);
        reads++;
        int number = decode((const BYTE *)bits, width, height);
        if (number != last) {
            printf("pic %lld %d\n", (long long)now.QuadPart, number);
            fflush(stdout);
            last = number;
        }
    }
    printf("end %lld %lld\n", (long long)now.QuadPart, reads);
    return 0;
}
