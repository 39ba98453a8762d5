/*
 * main.cpp: poster's entry: the banner, the command line in both forms,
 * WinSock, the form and the attempts to send it.
 *
 * Single-threaded, no locks.  The standard output is binary, so that a
 * server's answer printed there arrives byte for byte.
 */
#include "utilities/command/poster/poster.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include "common/hostcache.h"

static int run(int argc, char **argv, wchar_t **wargv)
{
    postsettings settings;
    formdata form = {NULL, 0, 0};
    postdefaults(&settings);
    int result = postarguments(argc, argv, wargv, &settings, &form);
    int code = 1;
    if (result == ARGSUSAGE)
        printusage(&settings);
    else if (result == ARGSOK)
        code = postform(&settings, &form);
    /* The file's last bytes reach the disk only here: a failed close is a
       lost answer. */
    if (settings.out != NULL && fclose(settings.out) != 0 && code == 0) {
        printf("\ncannot write output %s", settings.outname);
        code = 1;
    }
    formfree(&form);
    return code;
}

int main(int argc, char **argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    printf("%s", posterbanner);
    if (argc < 2) {
        postsettings settings;
        postdefaults(&settings);
        printusage(&settings);
        return 1;
    }
    int wargc = 0;
    wchar_t **wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
    if (wargv == NULL) {
        printf("\nCommandLineToArgvW failed");
        return 1;
    }
    if (wargc != argc) {
        printf("\nCommandLineToArgvW return different number of args (argc %d, "
               "nCommandLineToArgvW %d)",
               argc, wargc);
        return 1;
    }
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        printf("\nWSAStartup Fatal Error");
        return 1;
    }
    if (LOBYTE(wsa.wVersion) < 2 || (LOBYTE(wsa.wVersion) == 2 && HIBYTE(wsa.wVersion) < 2)) {
        printf("\nUnable to locate version 2.2 (or greater) Windows Sockets DLL");
        WSACleanup();
        return 1;
    }
    int code = run(argc, argv, wargv);
    freehostcache();
    WSACleanup();
    LocalFree(wargv);
    fflush(stdout);
    return code;
}
