/*
 * args.cpp: the options, the usage and building the form from the command
 * line, with file values read through a mapping of the file.
 *
 * No state of its own beyond the identitytext seam (set once by tests).
 * Single-threaded, no locks.  Whatever goes into the request head (script
 * path, host, port, user agent) is checked here, before any connection, so
 * that no argument can add a line to the head.
 */
#include "utilities/command/poster/poster.h"

#include <ws2tcpip.h>
#include <stdlib.h>
#include <string.h>

#include "common/hostcache.h"

// Turns the command line into a settings record and the form data, or into a code telling the
// caller why it cannot. postarguments walks the arguments from left to right, handing options to
// applyoption and pairs to addpair, which adds a value through appendfile as file contents or,
// failing that, as typed. The -i option builds its pair in addidentity and joins the same path.
// The settings keep pointers into argv, so argv must outlive them; the form's buffer is freed by
// the caller.
const char posterbanner[] =
    "radiro " POSTERVERSION ", post to a CGI script as if it was a browser filling in a form "
    "with a POST command (IPv6 used if path is available).\n";

// A replacement must leave a terminated text within len, or return 0 to make addidentity use
// "localmachine".
int (*identitytext)(char *out, size_t len) = identitypair;

void postdefaults(postsettings *settings)
{
    // The null host, path and out count as "not given" in later tests, so this must run before
    // postarguments.
    memset(settings, 0, sizeof *settings);
    settings->port = DEFAULTPORT;
    settings->agent = POSTERAGENT;
    settings->retries = DEFAULTRETRIES;
}

void printusage(const postsettings *settings)
{
    printf("Usage: poster [options] scriptpathname [control=value] [...]\n\n");
    printf("Options are:\n");
    printf("    -hxxx set host (default is %s)\n", "none");
    printf("\t\t\t\tsuspect localhost will work on servers\n");
    printf("    -uxxx emit xxx in User-Agent string, usu. Mozilla for servers that want a "
           "recognized agent\n");
    printf("    -ixxx add the pair xxx=" POSTERAGENT "_" POSTERVERSION
           "@<this machine's domain name>\n");
    printf("    -pnnn set host port (default %s)\n", DEFAULTPORT);
    printf("    -rnnn set retry limit (default %d)\n", DEFAULTRETRIES);
    printf("    -b next file sent will be base64 encoded before URL encoding (for binary "
           "files)\n");
    printf("    -oxxx write receieved data to file xxx for GIFs etc\n");
    printf("\n");
    printf("control=value can be repeated multiple times and must be URL-encoded already, if "
           "missing POST becomes a GET.\n");
    printf("\tif value is an openable file name then the file contents will URL-encoded and "
           "then sent [text files only\n");
    printf("\tunless -b used immediately before this control].\n");
    printf("\nFile names can be UTF-8 if your batch file has used \"chcp 65001\"");
    (void)settings;
}

int headerfieldok(const char *text, int blankok)
{
    // Read as unsigned so that UTF-8 bytes from 128 up pass; as negative chars they would fall
    // below 32 and be refused.
    for (const unsigned char *p = (const unsigned char *)text; *p != '\0'; p++)
        if (*p < 32 || *p == 127 || (*p == ' ' && !blankok))
            return 0;
    return 1;
}

// Needs WinSock started. A failed lookup leaves the loopback address, so hostname is asked in
// either case.
int identitypair(char *out, size_t len)
{
    char name[256];
    if (gethostname(name, sizeof name) != 0)
        strcpy(name, "localmachine");
    unsigned long address = htonl(INADDR_LOOPBACK);
    struct addrinfo hints, *found = NULL;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    if (getaddrinfo(name, NULL, &hints, &found) == 0 && found != NULL)
        address = ((struct sockaddr_in *)found->ai_addr)->sin_addr.s_addr;
    if (found != NULL)
        freeaddrinfo(found);
    // snprintf returns the length it needed, so n >= len means the name was cut and counts as
    // failure.
    int n = snprintf(out, len, "%s", hostname(address));
    return n >= 0 && (size_t)n < len;
}

/* Appends a file's contents (base64 first when asked), mapped rather than
   read so that a large file is not copied twice.  False when the file
   cannot be opened: the value is then sent as it stands. */
static int appendfile(const wchar_t *name, const char *value, postsettings *settings,
                      formdata *form)
{
    HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    // -b is used up only once a file has opened, even an empty one. In "-b a=text b=pic.gif" it
    // passes over a when no file is called "text", and applies to pic.gif.
    int base64 = settings->base64next;
    settings->base64next = 0;
    LARGE_INTEGER size;
    // Windows refuses to map a file of length zero, so an empty one must leave before the mapping.
    if (!GetFileSizeEx(file, &size) || size.QuadPart == 0) {
        CloseHandle(file);
        return 1; /* an empty file gives an empty value */
    }
    HANDLE mapping = CreateFileMappingW(file, NULL, PAGE_READONLY, 0, 0, NULL);
    if (mapping == NULL) {
        printf("\nCannot create file mapping object");
        CloseHandle(file);
        return 1;
    }
    const unsigned char *view = NULL;
    // Where size_t has 32 bits, a larger size would be cut by the casts below; view then stays
    // null and the message follows.
    if ((uint64_t)size.QuadPart <= (uint64_t)SIZE_MAX)
        view = (const unsigned char *)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (view == NULL) {
        printf("\nCannot Map file <%s>, maybe too large", value);
    } else if (base64) {
        // Base64 text still needs URL-encoding: its '+' becomes %2b, '=' becomes %3d and each line
        // end %0d%0a.
        char *text = base64encode(view, view + (size_t)size.QuadPart);
        if (text != NULL && !urlencodeappend(form, (const unsigned char *)text, strlen(text)))
            printf("\nfile realloc error");
        free(text);
    } else if (!urlencodeappend(form, view, (uint64_t)size.QuadPart)) {
        printf("\nfile realloc error");
    }
    if (view != NULL)
        UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
    return 1;
}

/* One control=value pair; wide is the same pair as UTF-16 (for the file
   name).  False after the message when the program must end. */
static int addpair(const char *pair, const wchar_t *wide, postsettings *settings,
                   formdata *form)
{
    const char *equals = strchr(pair, '=');
    if (equals == NULL) {
        printf("\ncontrol=value missing = [%s]", pair);
        return 0;
    }
    // The name goes in with its '=' and is not encoded. "a=1" then "b=2" gives "a=", "a=1",
    // "a=1&b=", "a=1&b=2".
    if ((form->len > 0 && !formappend(form, "&", 1))
        || !formappend(form, pair, (uint64_t)(equals + 1 - pair))) {
        printf(form->text == NULL ? "\nmalloc error" : "\nrealloc error");
        return 0;
    }
    const wchar_t *wequals = wcschr(wide, L'=');
    const wchar_t *wvalue = wequals != NULL ? wequals + 1 : L"";
    if (appendfile(wvalue, equals + 1, settings, form))
        return 1;
    // Added without encoding, since a typed value is expected to be URL-encoded already; encoding
    // it here would turn %20 into %2520.
    if (!formappend(form, equals + 1, strlen(equals + 1))) {
        printf("\nvalue realloc error");
        return 0;
    }
    return 1;
}

static int addidentity(const char *text, postsettings *settings, formdata *form)
{
    char name[1100];
    if (!identitytext(name, sizeof name))
        strcpy(name, "localmachine");
    // sizeof counts the literal's NUL, which leaves room for the terminator: "id" and "pc" need 2
    // + 15 + 2 = 19 bytes for 18 characters.
    size_t len = strlen(text) + sizeof("=" POSTERAGENT "_" POSTERVERSION "@") + strlen(name);
    char *pair = (char *)malloc(len);
    wchar_t *wide = (wchar_t *)malloc(len * sizeof(wchar_t));
    if (pair == NULL || wide == NULL) {
        free(pair);
        free(wide);
        printf("\nmalloc error");
        return 0;
    }
    snprintf(pair, len, "%s=" POSTERAGENT "_" POSTERVERSION "@%s", text, name);
    // An empty wide text has no '=', so addpair finds no file name to open and sends the narrow
    // value.
    if (MultiByteToWideChar(CP_ACP, 0, pair, -1, wide, (int)len) == 0)
        wide[0] = L'\0';
    int ok = addpair(pair, wide, settings, form);
    free(pair);
    free(wide);
    return ok;
}

/* One option (arg begins with '-'); ARGSOK or why the program ends. */
static int applyoption(const char *arg, const wchar_t *warg, postsettings *settings,
                       formdata *form)
{
    // For a lone "-" this points past the terminator, but arg[1] is then zero and the default case
    // returns without reading it.
    const char *value = arg + 2;
    switch (arg[1]) {
    case 'b':
    case 'B':
        settings->base64next = 1;
        return ARGSOK;
    case 'h':
    case 'H':
        settings->host = value;
        return *value != '\0' && headerfieldok(value, 0) ? ARGSOK : ARGSUSAGE;
    case 'p':
    case 'P':
        settings->port = value;
        return *value != '\0' && headerfieldok(value, 0) ? ARGSOK : ARGSUSAGE;
    case 'u':
    case 'U':
        settings->agent = value;
        return headerfieldok(value, 1) ? ARGSOK : ARGSUSAGE;
    case 'r':
    case 'R':
        // The limit counts the first attempt too: 1 means a single try.
        settings->retries = atoi(value);
        return ARGSOK;
    case 'o':
    case 'O':
        if (settings->out != NULL)
            fclose(settings->out);
        // The UTF-16 name opens files whose names the code page cannot hold; outname serves only
        // for messages. After a failed open, out is null and the answer goes to the standard
        // output.
        settings->out = _wfopen(warg + 2, L"wb");
        settings->outname = value;
        if (settings->out == NULL)
            printf("\ncannot open output %s", value);
        return ARGSOK;
    case 'i':
    case 'I':
        return addidentity(value, settings, form) ? ARGSOK : ARGSFAILED;
    default:
        return ARGSUSAGE;
    }
}

// On a result other than ARGSOK the settings may already hold an open output file and the form
// some pairs, so the caller must release both in every case.
int postarguments(int argc, char **argv, wchar_t **wargv, postsettings *settings,
                  formdata *form)
{
    if (argc < 2)
        return ARGSUSAGE;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // Options may stand anywhere, even between pairs, so -b affects only later values and -i
        // puts its pair at its own place in the form. The first argument without '-' is the path.
        if (arg[0] == '-') {
            int result = applyoption(arg, wargv[i], settings, form);
            if (result != ARGSOK)
                return result;
        } else if (settings->path == NULL) {
            if (*arg == '\0' || !headerfieldok(arg, 0))
                return ARGSUSAGE;
            settings->path = arg;
        } else if (!addpair(arg, wargv[i], settings, form)) {
            return ARGSFAILED;
        }
    }
    // Tested after the loop because -h may follow the path, as in "/cgi/x a=1 -hserver".
    if (settings->path == NULL || settings->host == NULL)
        return ARGSUSAGE;
    return ARGSOK;
}
