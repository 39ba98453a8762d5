/*
 * pictures.cpp: picture files as device-dependent bitmaps in the
 * display's format.  A Windows bitmap's headers are checked first
 * (mediafile.h), and only a file that passes goes to LoadImage; one it
 * refuses, or a top-down one, is read directly.  JPEG files are decoded
 * with libjpeg.
 *
 * Main thread only (between items, from the media scan); no state kept
 * between calls, no locks.  Every file, info block, pixel buffer and
 * device context a call takes is given back before it returns, on every
 * path.
 */
#include "present/media.h"
#include "present/mediafile.h"
#include "present/render.h"
#include "common/utf8file.h"
#include "shell/diag.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

/* The texts that differ between the two callers of makeddb. */
struct ddbtexts {
    const char *created;        /* "... DIB creation failed! %s" (name) */
    const char *getdc;          /* the drawing surface's context */
    const char *releasedc;
};

static const ddbtexts bitmaptexts = {"Bitmap DIB creation failed! %s",
                                     "6th GetDC for memory surface failed!",
                                     "6th ReleaseDC for memory surface failed!"};
static const ddbtexts jpegtexts = {"JPEG Bitmap DIB creation failed! %s",
                                   "5th GetDC for memory surface failed!",
                                   "5th ReleaseDC for memory surface failed!"};

/* The bitmap on the display window's context during a syntax check (no
   drawing surface then), else on the drawing surface's.  Null after a
   report. */
static HBITMAP makeddb(const BITMAPINFO *info, const void *bits, const char *name,
                       const ddbtexts *texts)
{
    HDC dc;
    if (syntaxcheck) {
        dc = GetDC(displaywnd);
        if (!dc) {
            joberror("GetDC for desktop failed!");
            return NULL;
        }
    } else if (!getsurfacedc(&dc)) {
        joberror("%s", texts->getdc);
        return NULL;
    }
    HBITMAP bitmap = CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, bits, info, DIB_RGB_COLORS);
    if (syntaxcheck)
        ReleaseDC(displaywnd, dc);
    else if (!releasesurfacedc(dc))
        joberror("%s", texts->releasedc);
    if (!bitmap)
        diaglog(texts->created, name);
    return bitmap;
}

/* ---- bitmaps read directly ---- */

/* n bytes from offset; 0 when the file has fewer. */
static int readat(HANDLE file, uint64_t offset, void *into, DWORD n)
{
    LARGE_INTEGER to;
    to.QuadPart = (LONGLONG)offset;
    DWORD got = 0;
    return SetFilePointerEx(file, to, NULL, FILE_BEGIN) && ReadFile(file, into, n, &got, NULL)
           && got == n;
}

/* The pixels and colour table of an open bitmap file whose headers
   passed checkbmp, made into a bitmap.  The header given to GDI is
   always a 40-byte one whose colour count is exactly the table read, so
   GDI reads no further than the blocks allocated here. */
static HBITMAP readbitmapbody(HANDLE file, const unsigned char *headers,
                              const bmplayout *layout, const char *name)
{
    DWORD tablebytes = layout->compression == BI_BITFIELDS ? 12 : layout->colours * 4;
    HGLOBAL infoblock = GlobalAlloc(GPTR, sizeof(BITMAPINFOHEADER) + tablebytes + 4);
    if (!infoblock) {
        diaglog("Bitmap header GlobalAlloc failed! %s", name);
        return NULL;
    }
    BITMAPINFO *info = (BITMAPINFO *)infoblock;
    memcpy(&info->bmiHeader, headers + 14, sizeof(BITMAPINFOHEADER));
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biClrUsed = layout->colours;
    info->bmiHeader.biSizeImage = (DWORD)layout->imagesize;
    HBITMAP bitmap = NULL;
    if (tablebytes && !readat(file, layout->tableoffset, info->bmiColors, tablebytes)) {
        diaglog("Bitmap File color table Read failed! %s", name);
    } else {
        HGLOBAL pixels = GlobalAlloc(GMEM_FIXED, (SIZE_T)layout->imagesize);
        if (!pixels)
            diaglog("Bitmap bits GlobalAlloc failed! %s", name);
        else if (!readat(file, layout->dataoffset, pixels, (DWORD)layout->imagesize))
            diaglog("Bitmap File bits Read failed! %s", name);
        else
            bitmap = makeddb(info, pixels, name, &bitmaptexts);
        if (pixels)
            GlobalFree(pixels);
    }
    GlobalFree(infoblock);
    return bitmap;
}

/* How one place's file went. */
enum { place_none, place_unreadable, place_bad, place_loaded, place_failed };

/* Up to n bytes from the start; the count read, -1 on a failed read. */
static int64_t readhead(HANDLE file, void *into, DWORD n)
{
    DWORD got = 0;
    LARGE_INTEGER to;
    to.QuadPart = 0;
    if (!SetFilePointerEx(file, to, NULL, FILE_BEGIN) || !ReadFile(file, into, n, &got, NULL))
        return -1;
    return got;
}

/* The file at place, its headers checked before any call reads the
   pixels: LoadImage trusts the header's offsets and dimensions and reads
   past the file's end for a bad one (a crash inside the system), so it
   sees only files whose every offset and size lies inside them.  A
   top-down bitmap, or one LoadImage refuses, is read directly.  A bad
   file's problem (bmp_) goes to *problem. */
static int loadbitmapat(const char *place, const char *name, HBITMAP *bitmap, int *problem)
{
    HANDLE file = createfileutf8(place, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE)
        return place_none;
    /* Zero after a short file's end, as checkbmp expects. */
    unsigned char headers[BMPHEADERS] = {0};
    LARGE_INTEGER size;
    bmplayout layout;
    int result;
    if (!GetFileSizeEx(file, &size) || readhead(file, headers, sizeof headers) < 0) {
        result = place_unreadable;
    } else if ((*problem = checkbmp(headers, (uint64_t)size.QuadPart, &layout)) != bmp_ok) {
        result = *problem == bmp_headershort ? place_unreadable : place_bad;
    } else {
        /* Wine's LoadImage returns a top-down picture with wrong pixels,
           and systems differ there; the direct read takes either order. */
        *bitmap = layout.height > 0 ? loadimagecall(place) : NULL;
        if (!*bitmap)
            *bitmap = readbitmapbody(file, headers, &layout, name);
        result = *bitmap ? place_loaded : place_failed;
    }
    CloseHandle(file);
    return result;
}

HBITMAP (*loadimagecall)(const char *name) = loadimageutf8;

static int isjpegname(const char *name)
{
    const char *dot = strrchr(name, '.');
    return dot && (_stricmp(dot, ".jpg") == 0 || _stricmp(dot, ".jpeg") == 0);
}

/* The first place whose file loads wins; a bad file at one place does not
   hide a good one at the next.  When none loads, the first failure is the
   one reported (a direct read has reported its own); a bad file's line
   says what is wrong with it. */
HBITMAP loadbitmap(const char *name)
{
    if (isjpegname(name))
        return loadjpeg(name);
    const char *place;
    int first = place_none, firstproblem = bmp_ok;
    for (int i = 0; (place = mediaplace(i, name)) != NULL; i++) {
        HBITMAP bitmap = NULL;
        int problem = bmp_ok;
        int result = *place ? loadbitmapat(place, name, &bitmap, &problem) : place_none;
        if (result == place_loaded)
            return bitmap;
        if (first == place_none) {
            first = result;
            firstproblem = problem;
        }
    }
    if (first == place_none)
        diaglog("Bitmap File Open failed! %s", name);
    else if (first == place_unreadable)
        diaglog("Bitmap File Header Read failed! %s", name);
    else if (first == place_bad)
        diaglog("Bitmap File bits Read failed! %s: %s", name, bmpproblemtext(firstproblem));
    return NULL;
}

/* ---- JPEG ---- */

/* libjpeg's error manager with the way back out of the library. */
struct jpegfailure {
    jpeg_error_mgr manager;
    jmp_buf jump;
    const char *name;
};

static void jpegerrorexit(j_common_ptr cinfo)
{
    jpegfailure *failure = (jpegfailure *)cinfo->err;
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    diaglog("JPEG <%s> decompression failed! %s", failure->name, text);
    longjmp(failure->jump, 1);
}

/* Warnings are counted and reported once at the end, never printed. */
static void jpegquiet(j_common_ptr cinfo)
{
    (void)cinfo;
}

static FILE *openjpegfile(const char *name)
{
    const char *place;
    for (int i = 0; (place = mediaplace(i, name)) != NULL; i++) {
        FILE *file = *place ? fopenutf8(place, "rb") : NULL;
        if (file)
            return file;
    }
    return NULL;
}

/* One decoded row into its bitmap row, blue, green, red. */
static void storerow(unsigned char *to, const unsigned char *from, JDIMENSION width,
                     int components)
{
    if (components == 3) {
        memcpy(to, from, (size_t)width * 3);
        return;
    }
    for (JDIMENSION i = 0; i < width; i++)
        to[3 * i] = to[3 * i + 1] = to[3 * i + 2] = from[i];
}

/* The bytes the decoder holds for the whole picture, known once the
   header is read: a progressive file, or one whose first scan lacks some
   components, is decoded into an array of every component's coefficients
   (64 two-byte values a block, the blocks rounded up to whole sampling
   units) before any row comes out; a single sequential scan needs only a
   few rows.  A 1 KB file can claim half a gigabyte this way, which the
   pixel cap alone does not see; the library makes the arrays with no
   limit of its own when it has no backing store. */
static uint64_t jpegwholeimagebytes(const jpeg_decompress_struct *cinfo)
{
    if (!cinfo->progressive_mode && cinfo->comps_in_scan >= cinfo->num_components)
        return 0;
    uint64_t bytes = 0;
    for (int i = 0; i < cinfo->num_components; i++) {
        const jpeg_component_info *c = &cinfo->comp_info[i];
        uint64_t h = c->h_samp_factor > 0 ? (uint64_t)c->h_samp_factor : 1;
        uint64_t v = c->v_samp_factor > 0 ? (uint64_t)c->v_samp_factor : 1;
        uint64_t across = ((uint64_t)c->width_in_blocks + h - 1) / h * h;
        uint64_t down = ((uint64_t)c->height_in_blocks + v - 1) / v * v;
        bytes += across * down * sizeof(JBLOCK);
    }
    return bytes;
}

/* Left by a jump out of the library, so nothing here may need a
   destructor: only plain locals, those changed after setjmp volatile. */
HBITMAP loadjpeg(const char *name)
{
    FILE *volatile file = openjpegfile(name);
    if (!file) {
        diaglog("JPEG File Open failed! %s", name);
        return NULL;
    }
    jpeg_decompress_struct cinfo;
    jpegfailure failure;
    unsigned char *volatile pixels = NULL;
    memset(&cinfo, 0, sizeof cinfo);    /* destroyable whatever fails first */
    cinfo.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegerrorexit;
    failure.manager.output_message = jpegquiet;
    failure.name = name;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&cinfo);
        fclose(file);
        free(pixels);
        return NULL;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    /* The bitmap's byte order comes straight from the decoder. */
    if (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB)
        cinfo.out_color_space = JCS_EXT_BGR;
    uint64_t stride = ((uint64_t)cinfo.image_width * 3 + 3) & ~(uint64_t)3;
    uint64_t bytes = stride * cinfo.image_height;
    if (bytes > MEDIAPIXELCAP) {
        /* Refused before the decoder allocates for the whole picture. */
        diaglog("JPEG <%s> decompression failed! %s", name, "picture larger than 256 MiB");
        longjmp(failure.jump, 1);
    }
    bytes += jpegwholeimagebytes(&cinfo);
    if (bytes > MEDIAPIXELCAP) {
        diaglog("JPEG <%s> decompression failed! progressive or multi-scan picture needs "
                "%u MiB to decode, more than 256 MiB",
                name, (unsigned)((bytes + (1u << 20) - 1) >> 20));
        longjmp(failure.jump, 1);
    }
    jpeg_start_decompress(&cinfo);
    int components = cinfo.output_components;
    if (components != 3 && components != 1) {
        diaglog("JPEG color components not 3 or 1 (%d instead)! %s", components, name);
        longjmp(failure.jump, 1);
    }
    JDIMENSION width = cinfo.output_width, height = cinfo.output_height;
    stride = ((uint64_t)width * 3 + 3) & ~(uint64_t)3;
    pixels = (unsigned char *)malloc((size_t)(stride * height));
    if (!pixels) {
        joberror("JPEG Bitmap bits GlobalAlloc failed! %s", name);
        longjmp(failure.jump, 1);
    }
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)((j_common_ptr)&cinfo, JPOOL_IMAGE,
                                                (width * components + 3) & ~3u, 1);
    while (cinfo.output_scanline < height) {
        JDIMENSION y = cinfo.output_scanline;
        if (jpeg_read_scanlines(&cinfo, row, 1) != 1)
            break;
        storerow(pixels + (uint64_t)(height - 1 - y) * stride, row[0], width, components);
    }
    jpeg_finish_decompress(&cinfo);
    long corruptions = failure.manager.num_warnings;
    jpeg_destroy_decompress(&cinfo);
    fclose(file);
    if (corruptions)
        diaglog("JPEG <%s> had %d data corruptions", name, (int)corruptions);
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = (LONG)width;
    info.bmiHeader.biHeight = (LONG)height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    HBITMAP bitmap = makeddb(&info, pixels, name, &jpegtexts);
    free(pixels);
    return bitmap;
}
