/*
 * rtfconvert.cpp: the RTF converter, MINIMAL for now.  A plain-text item
 * file is used as it is, an RTF item file is refused with a diagnostics
 * line, and a built-in resource is written out unchanged as
 * "rtfparsed.itm" (the introduction is plain item text for now).  The RTF
 * parser itself, with its font and colour tables, comes with the RTF
 * issue.
 *
 * Main thread only; no locks.
 */
#include "itemlang/rtfconvert.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/utf8file.h"

#include <stdio.h>
#include <string.h>

#define RTFSIGNATURE "{\\rtf"
#define PARSEDNAME "rtfparsed.itm"

fontnode *fonttable;
colornode *colortable;
int defaultfont, feedbackfont, defaultfontsize;
int rtfhasunicode;
int ignorertf;

/* The mapped file's first bytes decide; returns the result of the whole
   conversion. */
static const char *convertmapped(const char *name, const char *text, size_t size)
{
    size_t n = sizeof RTFSIGNATURE - 1;
    if (size < n || memcmp(text, RTFSIGNATURE, n) != 0) {
        diaglog("<%s> is not an RTF file, first chars are not \"{\\rtf\"", name);
        return name;
    }
    diaglog("<%s> is an RTF file: RTF item files cannot be converted yet, save it as plain text",
            name);
    return NULL;
}

const char *rtfparsefile(const char *name)
{
    HANDLE file = createfileutf8(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE) {
        diaglog("Cannot open file <%s>", name);
        return NULL;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size))
        size.QuadPart = 0;
    HANDLE mapping = CreateFileMappingW(file, NULL, PAGE_READONLY, 0, 0, NULL);
    if (!mapping) {
        CloseHandle(file);
        diaglog("Cannot create file mapping object");
        return NULL;
    }
    const char *view = (const char *)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (!view) {
        CloseHandle(mapping);
        CloseHandle(file);
        diaglog("Cannot Map file <%s>, maybe too large", name);
        return NULL;
    }
    const char *result = convertmapped(name, view, (size_t)size.QuadPart);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
    return result;
}

/* The output goes to the current folder (the item folder), else under the
   same name to the temp folder, where its readers look next. */
static FILE *openparsedfile(void)
{
    FILE *out = fopenutf8(PARSEDNAME, "wb");
    if (out)
        return out;
    const char *fallback = temppath(PARSEDNAME);
    out = fallback[0] ? fopenutf8(fallback, "wb") : NULL;
    if (!out)
        diaglog("cannot open <%s> rtf parsed output file", fallback);
    return out;
}

const char *rtfparseresource(int number)
{
    HMODULE module = vorninstance ? (HMODULE)vorninstance : GetModuleHandleW(NULL);
    HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(number), (LPCWSTR)RT_RCDATA);
    HGLOBAL loaded = res ? LoadResource(module, res) : NULL;
    const void *bytes = loaded ? LockResource(loaded) : NULL;
    if (!bytes)
        return NULL;
    DWORD size = SizeofResource(module, res);
    FILE *out = openparsedfile();
    if (!out)
        return NULL;
    size_t written = fwrite(bytes, 1, size, out);
    if (fclose(out) != 0 || written != size) {
        diaglog("Error writing char to RTF parsed file");
        return NULL;
    }
    return PARSEDNAME;
}
