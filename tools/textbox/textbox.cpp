/*
 * textbox.cpp: where a one-line text frame lands on the screen, worked out
 * from the layout rules alone, as a yardstick for the screenshot test.
 * Builds the frame's font with GDI (height from the display height), measures
 * the text, places it by text row, X, Y and justification, then draws it in
 * white on black into a screen-sized DIB to find the pixels it inks.
 *
 *   textbox W H FACE SIZE HMULT WMULT ROW X Y JUST TEXT
 *
 * SIZE is in half-points; X and Y are -1 when not given; JUST is 0 left/top,
 * 1 centre, 2 right/bottom, 3 left/bottom, 4 right/top; FACE may be "".
 * Prints two lines, each "left top right bottom" (right and bottom
 * exclusive): "layout ..." the frame's rectangle before any margins,
 * "ink ..." the bounding box of the inked pixels ("ink none" when blank).
 * Exit codes: 0 measured, 1 bad arguments, 2 a GDI call failed.
 *
 * Single-threaded; no locks.
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct request {
    int width, height;
    const char *face;
    int size;
    double hmult, wmult;
    int row, x, y, just;
    const char *text;
};

struct placed {
    int left, top, right, bottom;
};

static int readrequest(int argc, char **argv, request *r)
{
    if (argc != 12)
        return 0;
    r->width = atoi(argv[1]);
    r->height = atoi(argv[2]);
    r->face = argv[3];
    r->size = atoi(argv[4]);
    r->hmult = atof(argv[5]);
    r->wmult = atof(argv[6]);
    r->row = atoi(argv[7]);
    r->x = atoi(argv[8]);
    r->y = atoi(argv[9]);
    r->just = atoi(argv[10]);
    r->text = argv[11];
    return r->width > 0 && r->height > 0 && r->size > 0 && r->hmult > 0;
}

/* The cell height scales with the screen: a point is an eighth of the
   display height over 72. */
static HFONT makefont(const request *r)
{
    int h = MulDiv((int)(r->size * r->hmult), r->height / 8, 72);
    int w = r->wmult == 0 ? 0 : (int)(h * r->wmult / r->hmult);
    return CreateFontA(-h, w, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DRAFT_QUALITY, 0, r->face);
}

static int horizontal(const request *r, int w, placed *p)
{
    if (r->x < 0) {
        p->left = r->width / 2 - w / 2;
        p->right = r->width / 2 + w / 2 + 1;
        return 1;
    }
    if (r->just == 1)
        p->left = r->x - w / 2;
    else if (r->just == 2 || r->just == 4)
        p->left = r->x - w;
    else
        p->left = r->x;
    p->right = p->left + w;
    return 1;
}

static int vertical(const request *r, int h, int leading)
{
    if (r->y < 0)
        return (r->row - 1) * (leading + h) + r->height / 2;
    if (r->just == 1)
        return r->y - h / 2;
    if (r->just == 2 || r->just == 3)
        return r->y - h;
    return r->y;
}

/* Bounding box of the pixels that are not black in a top-down 32-bit DIB. */
static int inkbox(const DWORD *bits, int width, int height, placed *ink)
{
    ink->left = width;
    ink->top = height;
    ink->right = ink->bottom = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (bits[(size_t)y * (size_t)width + (size_t)x] & 0xFFFFFF) {
                if (x < ink->left)
                    ink->left = x;
                if (x + 1 > ink->right)
                    ink->right = x + 1;
                if (y < ink->top)
                    ink->top = y;
                if (y + 1 > ink->bottom)
                    ink->bottom = y + 1;
            }
    return ink->right > 0;
}

int main(int argc, char **argv)
{
    request r;
    if (!readrequest(argc, argv, &r)) {
        fprintf(stderr, "usage: textbox W H FACE SIZE HMULT WMULT ROW X Y JUST TEXT\n");
        return 1;
    }
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = r.width;
    bi.bmiHeader.biHeight = -r.height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void *bits = NULL;
    HDC dc = CreateCompatibleDC(NULL);
    HBITMAP dib = dc ? CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, NULL, 0) : NULL;
    HFONT font = dib ? makefont(&r) : NULL;
    if (!font) {
        fprintf(stderr, "textbox: GDI set-up failed\n");
        return 2;
    }
    HGDIOBJ oldbitmap = SelectObject(dc, dib);
    SetMapperFlags(dc, 1);
    HGDIOBJ oldfont = SelectObject(dc, font);
    SIZE extent;
    TEXTMETRICA tm;
    int n = (int)strlen(r.text);
    if (!GetTextExtentPoint32A(dc, r.text, n, &extent) || !GetTextMetricsA(dc, &tm)) {
        fprintf(stderr, "textbox: measuring failed\n");
        return 2;
    }
    placed layout;
    horizontal(&r, extent.cx, &layout);
    int h = tm.tmAscent + tm.tmDescent;
    layout.top = vertical(&r, h, tm.tmExternalLeading);
    layout.bottom = layout.top + h;
    printf("layout %d %d %d %d\n", layout.left, layout.top, layout.right, layout.bottom);

    memset(bits, 0, (size_t)r.width * (size_t)r.height * 4);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    TextOutA(dc, layout.left, layout.top, r.text, n);
    GdiFlush();
    placed ink;
    if (inkbox((const DWORD *)bits, r.width, r.height, &ink))
        printf("ink %d %d %d %d\n", ink.left, ink.top, ink.right, ink.bottom);
    else
        printf("ink none\n");
    SelectObject(dc, oldfont);
    SelectObject(dc, oldbitmap);
    DeleteObject(font);
    DeleteObject(dib);
    DeleteDC(dc);
    return 0;
}
